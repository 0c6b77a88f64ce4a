/* Stress of the bulletins' replacement, for replace_test.sh: runs the program
 * many times in one BBS directory and checks what a reader of the bulletins
 * can see. Every bulletin seen must be byte for byte one of the texts a whole
 * run writes (the references, made by the script from real runs).
 *
 *   replace_stress kill BIN DIR REFS TRIALS
 *     each trial: a run killed with SIGKILL after a random delay, up to a
 *     quarter longer than a whole run takes; then the bulletins are checked.
 *     At the end one run completes and must leave nothing beside them.
 *   replace_stress storm BIN DIR REFS ROUNDS
 *     rounds of twenty runs at once, some killed, one stopped for all rounds;
 *     then one run completes and must leave nothing beside them.
 *   replace_stress read BIN DIR REFS RUNS
 *     a reader polls both bulletins while the program runs RUNS times.
 *   replace_stress crowd BIN DIR REFS ROUNDS COPIES
 *     rounds of COPIES runs at once, none killed, while a reader polls both
 *     bulletins; every run must succeed, and nothing be left beside them.
 *
 * REFS holds plain.0, plain.1, colour.0, colour.1: the bulletins with the
 * sysop away (0) and available (1). Between runs the node record flips, so a
 * bulletin of the old and the new text can be told apart.
 * Every count is reported; none is held to a share. Exits 1 when a check failed. */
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
    execl(bin, bin, "--exit-code", (char*)NULL);
    _exit(4);
  }
  return pid;
}

static void pause_us(long us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, NULL);
}

/* What runs left beside the bulletins: a file under a temporary name
 * ("6F3A09C2.~CN") and the folder of taken names ("6F3A09C2.~CD") with what is
 * in it, or the same under the names of earlier versions ("CHAT.BBS.chtbcn",
 * "CHAT.BBS.chtbcn.d"); each counts. */
static int ends_with(const char* name, const char* end) {
  size_t n = strlen(name), e = strlen(end);
  return n >= e && strcmp(name + n - e, end) == 0;
}

static int leftovers(const char* dir) {
  int count = 0;
  DIR* d = opendir(dir);
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (ends_with(e->d_name, ".~CN") || ends_with(e->d_name, ".chtbcn") || strstr(e->d_name, ".chtbcn-") != NULL) {
      ++count;
    }
    if (!ends_with(e->d_name, ".~CD") && !ends_with(e->d_name, ".chtbcn.d")) continue;
    ++count;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    DIR* inner = opendir(path);
    struct dirent* f;
    while (inner != NULL && (f = readdir(inner)) != NULL) count += strcmp(f->d_name, ".") != 0 && strcmp(f->d_name, "..") != 0;
    if (inner != NULL) closedir(inner);
  }
  closedir(d);
  return count;
}

/* One whole run: its exit status with --exit-code (0: no failure). */
static int whole_run(const char* bin, const char* dir) {
  int status = 0;
  waitpid(start(bin, dir), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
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

/* The end of a sweep that found `bad` bulletins not whole: one run let finish,
 * which must leave every bulletin whole and nothing of the others behind. Ends
 * the sweep's line of counts; 0 when all is well. */
static int last_run(const char* bin, const char* dir, int bad) {
  const int left = leftovers(dir);
  const int last = whole_run(bin, dir);
  bad += check_bulletins(dir);
  const int after = leftovers(dir);
  printf("%d bulletins not whole, %d files left before the last run, %d after it (its exit status %d)\n", bad, left,
         after, last);
  return bad == 0 && after == 0 && last == 0 ? 0 : 1;
}

/* Kills runs at random moments, `trials` times, and checks the bulletins after
 * each; then one run that is let finish must leave nothing of them behind. */
static int kill_sweep(const char* bin, const char* dir, int trials) {
  int landed = 0, bad = 0;
  /* How long a whole run takes here, in this build. */
  const int timed = 5;
  const long began = now_us();
  for (int r = 0; r < timed; ++r) whole_run(bin, dir);
  const long run_us = (now_us() - began) / timed;
  const long max_delay = run_us + run_us / 4;
  for (int trial = 0; trial < trials; ++trial) {
    set_node(dir, trial & 1);
    pid_t pid = start(bin, dir);
    pause_us(random() % (max_delay + 1));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++landed;
    bad += check_bulletins(dir);
  }
  printf("kill sweep: %d trials (a run takes %ld us), %d kills landed, ", trials, run_us, landed);
  return last_run(bin, dir, bad) == 0 ? 0 : 1;
}

/* Rounds of `copies` runs at once in one folder; in each, some are killed at
 * random moments, and one run of the first round is stopped (SIGSTOP) and let
 * go on only after the last round: what it holds stays its own, so it ends
 * without a failure. Every bulletin is whole after each round; one last run
 * leaves nothing behind. */
static int storm(const char* bin, const char* dir, int rounds) {
  enum { copies = 20 };
  int bad = 0, killed = 0, failed = 0;
  const long began = now_us();
  whole_run(bin, dir);
  const long run_us = now_us() - began;
  pid_t stopped = -1;
  for (int round = 0; round < rounds; ++round) {
    pid_t pids[copies];
    int doomed[copies];
    for (int i = 0; i < copies; ++i) {
      pids[i] = start(bin, dir);
      doomed[i] = random() % 2;
    }
    if (round == 0) {
      pause_us(random() % (run_us * 2 + 1));
      stopped = pids[0];
      kill(stopped, SIGSTOP);
      doomed[0] = 0;
    }
    for (int i = 0; i < copies; ++i) {
      if (!doomed[i]) continue;
      pause_us(random() % (run_us / 2 + 1));
      kill(pids[i], SIGKILL);
    }
    for (int i = 0; i < copies; ++i) {
      if (pids[i] == stopped) continue;
      int status = 0;
      waitpid(pids[i], &status, 0);
      if (WIFSIGNALED(status)) ++killed;
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) ++failed;
    }
    bad += check_bulletins(dir);
  }
  int status = 0;
  kill(stopped, SIGCONT);
  waitpid(stopped, &status, 0);
  const int resumed = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  printf("%d copies at once: %d rounds, %d runs killed, %d failed, the stopped run's exit status %d, ", copies,
         rounds, killed, failed, resumed);
  return last_run(bin, dir, bad) == 0 && failed == 0 && resumed == 0 ? 0 : 1;
}

struct shared {
  volatile int stop;
  volatile long reads; /* watched by the runs */
  long bad, empty;
};

/* A reader that polls both bulletins until s->stop, counting what it reads. */
static pid_t start_reader(const char* dir, struct shared* s) {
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
  return reader;
}

static int read_sweep(const char* bin, const char* dir, int runs) {
  struct shared* s = mmap(NULL, sizeof *s, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  memset(s, 0, sizeof *s);
  pid_t reader = start_reader(dir, s);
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

/* The reader beside rounds of runs at once that all complete. */
static int crowd(const char* bin, const char* dir, int rounds, int copies) {
  if (copies < 1 || copies > 1000) return 2;
  struct shared* s = mmap(NULL, sizeof *s, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  memset(s, 0, sizeof *s);
  pid_t reader = start_reader(dir, s);
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    set_node(dir, round & 1);
    pid_t pids[1000];
    for (int i = 0; i < copies; ++i) pids[i] = start(bin, dir);
    for (int i = 0; i < copies; ++i) {
      int status = 0;
      waitpid(pids[i], &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
  }
  s->stop = 1;
  waitpid(reader, NULL, 0);
  const int left = leftovers(dir);
  printf("%d runs at once: %d rounds, %d failed, %d files left; reader: %ld reads, %ld empty, %ld not whole\n", copies,
         rounds, failed, left, s->reads, s->empty, s->bad);
  return s->bad == 0 && failed == 0 && left == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  srandom((unsigned)getpid());
  load_refs(argv[4]);
  if (strcmp(argv[1], "kill") == 0) return kill_sweep(argv[2], argv[3], atoi(argv[5]));
  if (strcmp(argv[1], "read") == 0) return read_sweep(argv[2], argv[3], atoi(argv[5]));
  if (strcmp(argv[1], "storm") == 0) return storm(argv[2], argv[3], atoi(argv[5]));
  if (strcmp(argv[1], "crowd") == 0) return argc < 7 ? 2 : crowd(argv[2], argv[3], atoi(argv[5]), atoi(argv[6]));
  return 2;
}
