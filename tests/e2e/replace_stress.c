/* Stress of the bulletins' replacement, for replace_test.sh: runs the program
 * many times in one BBS directory and checks what a reader of the bulletins
 * can see. Every bulletin seen must be byte for byte one of the texts a whole
 * run writes (the references, made by the script from real runs).
 *
 *   replace_stress kill BIN DIR REFS KILLS
 *     each trial: a run killed with SIGKILL after a random delay, up to a
 *     quarter longer than a whole run takes; then the bulletins are checked
 *     and files left beside them counted (and removed); trials go on until
 *     KILLS kills have landed.
 *   replace_stress read BIN DIR REFS RUNS
 *     a reader polls both bulletins while the program runs RUNS times.
 *
 * REFS holds plain.0, plain.1, colour.0, colour.1: the bulletins with the
 * sysop away (0) and available (1). Between runs the node record flips, so a
 * bulletin of the old and the new text can be told apart.
 * Prints one line of counts; exits 1 when a check failed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMax = 65536 };

struct text {
  char bytes[kMax];
  ssize_t size;
};

static struct text refs[2][2]; /* [plain, colour][away, available] */
static const char* names[2] = {"CHAT.BBS", "CHAT.ANS"};

static ssize_t slurp(const char* path, char* buffer) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t total = 0, got;
  while ((got = read(fd, buffer + total, kMax - total)) > 0) total += got;
  close(fd);
  return total;
}

static void load_refs(const char* dir) {
  const char* kinds[2] = {"plain", "colour"};
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a < 2; ++a) {
      char path[4096];
      snprintf(path, sizeof path, "%s/%s.%d", dir, kinds[k], a);
      refs[k][a].size = slurp(path, refs[k][a].bytes);
      if (refs[k][a].size <= 0) {
        fprintf(stderr, "no reference %s\n", path);
        exit(2);
      }
    }
  }
}

/* 1: the file is one of the whole texts of its kind; 0: empty, partial or other. */
static int whole(int kind, const char* bytes, ssize_t size) {
  for (int a = 0; a < 2; ++a) {
    if (size == refs[kind][a].size && memcmp(bytes, refs[kind][a].bytes, (size_t)size) == 0) return 1;
  }
  return 0;
}

static void set_node(const char* dir, int available) {
  char path[4096], record[256];
  memset(record, 0, sizeof record);
  record[115] = (char)available;
  snprintf(path, sizeof path, "%s/nodes/NODE.DAT", dir);
  int fd = open(path, O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, record, sizeof record) != (ssize_t)sizeof record) exit(2);
  close(fd);
}

static pid_t start(const char* bin, const char* dir) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir) != 0) _exit(3);
    execl(bin, bin, (char*)NULL);
    _exit(4);
  }
  return pid;
}

static void pause_us(long us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, NULL);
}

/* Files beside the bulletins that a run left: counted and removed. Each must be
 * named after its bulletin: the name, ".chtbcn-" and the process id. */
static int strays(const char* dir, int* bad) {
  int count = 0;
  DIR* d = opendir(dir);
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    const char* mark = strstr(e->d_name, ".chtbcn-");
    if (mark == NULL) continue;
    ++count;
    const size_t stem = (size_t)(mark - e->d_name);
    const int named = (stem == strlen(names[0]) && strncmp(e->d_name, names[0], stem) == 0) ||
                      (stem == strlen(names[1]) && strncmp(e->d_name, names[1], stem) == 0);
    const char* digits = mark + strlen(".chtbcn-");
    if (!named || strspn(digits, "0123456789.") != strlen(digits) || *digits == '\0') {
      fprintf(stderr, "a file of no bulletin: %s\n", e->d_name);
      ++*bad;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    unlink(path);
  }
  closedir(d);
  return count;
}

static int check_bulletins(const char* dir) {
  int bad = 0;
  static char bytes[kMax];
  for (int k = 0; k < 2; ++k) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, names[k]);
    ssize_t size = slurp(path, bytes);
    if (!whole(k, bytes, size)) {
      fprintf(stderr, "%s: %zd bytes, not a whole bulletin\n", names[k], size);
      ++bad;
    }
  }
  return bad;
}

static long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

/* Kills runs at random moments until `wanted` kills have landed (at most four
 * times as many trials: on a loaded machine more runs end before their kill). */
static int kill_sweep(const char* bin, const char* dir, int wanted) {
  int trials = 0, landed = 0, bad = 0, left = 0, stray_bad = 0;
  /* How long a whole run takes here, in this build. */
  const int timed = 5;
  const long began = now_us();
  for (int r = 0; r < timed; ++r) waitpid(start(bin, dir), NULL, 0);
  const long run_us = (now_us() - began) / timed;
  const long max_delay = run_us + run_us / 4;
  for (; landed < wanted && trials < 4 * wanted; ++trials) {
    set_node(dir, trials & 1);
    pid_t pid = start(bin, dir);
    pause_us(random() % (max_delay + 1));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++landed;
    bad += check_bulletins(dir);
    left += strays(dir, &stray_bad);
  }
  printf("kill sweep: %d trials (a run takes %ld us), %d kills landed, %d bulletins not whole, %d files left beside them\n",
         trials, run_us, landed, bad, left);
  return bad == 0 && stray_bad == 0 ? 0 : 1;
}

struct shared {
  volatile int stop;
  volatile long reads; /* watched by the runs */
  long bad, empty;
};

static int read_sweep(const char* bin, const char* dir, int runs) {
  struct shared* s = mmap(NULL, sizeof *s, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  memset(s, 0, sizeof *s);
  pid_t reader = fork();
  if (reader == 0) {
    static char bytes[kMax];
    while (!s->stop) {
      for (int k = 0; k < 2; ++k) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", dir, names[k]);
        ssize_t size = slurp(path, bytes);
        ++s->reads;
        if (size == 0) ++s->empty;
        if (!whole(k, bytes, size)) ++s->bad;
      }
    }
    _exit(0);
  }
  int failed_runs = 0;
  for (int r = 0; r < runs; ++r) {
    /* Each run starts once the reader has read again since the last one began,
       so that every run has a reader beside it, however the machine shares out
       its time. */
    const long seen = s->reads;
    while (s->reads == seen) {
      if (waitpid(reader, NULL, WNOHANG) != 0) return 1;
      sched_yield();
    }
    set_node(dir, r & 1);
    int status = 0;
    waitpid(start(bin, dir), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_runs;
  }
  s->stop = 1;
  waitpid(reader, NULL, 0);
  printf("reader: %d runs, %ld reads, %ld empty, %ld not whole\n", runs, s->reads, s->empty, s->bad);
  return s->bad == 0 && failed_runs == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  srandom((unsigned)getpid());
  load_refs(argv[4]);
  if (strcmp(argv[1], "kill") == 0) return kill_sweep(argv[2], argv[3], atoi(argv[5]));
  if (strcmp(argv[1], "read") == 0) return read_sweep(argv[2], argv[3], atoi(argv[5]));
  return 2;
}
