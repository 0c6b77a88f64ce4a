/* Paired wall-time runs: starts program A and program B in turn, N times each,
 * in the current directory with standard input, output and error on /dev/null, and
 * prints the median time of each and the median of the per-pair ratios B/A. The
 * pairs take turns at which of the two goes first, so that neither gains by its
 * place in the pair. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double run_once(const char *program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char *argv[] = {(char *)program, NULL};
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0) exit(2);
  int status;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  return (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double median(double *values, int n) {
  qsort(values, n, sizeof *values, compare);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: spawn_pair RUNS PROGRAM_A PROGRAM_B\n");
    return 2;
  }
  int n = atoi(argv[1]);
  double *a = malloc(n * sizeof *a), *b = malloc(n * sizeof *b), *ratio = malloc(n * sizeof *ratio);
  for (int i = 0; i < 5; ++i) run_once(argv[2]), run_once(argv[3]); /* warm the caches */
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      a[i] = run_once(argv[2]);
      b[i] = run_once(argv[3]);
    } else {
      b[i] = run_once(argv[3]);
      a[i] = run_once(argv[2]);
    }
    ratio[i] = b[i] / a[i];
  }
  printf("%.1f %.1f %.3f\n", median(a, n), median(b, n), median(ratio, n));
  return 0;
}
