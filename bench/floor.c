/* The floor: the same job written as plainly as C allows, for the benchmark to
 * measure chtbcn against. Host names are used as they stand (no DOS names), the
 * configuration is read in 512-byte blocks, the banner goes out in one write and
 * each bulletin in one, into a nameless new file renamed over the old one (the
 * bulletins are there already, as on a running BBS). Built with -DPRESCRIBED_IO
 * it writes as chtbcn must: the banner one byte per request (CR and LF as
 * requests of their own), the old bulletin opened for writing first, and each
 * bulletin in 512-byte blocks. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char entries[6][32767];
static size_t lengths[6];
static char buffer[6 * 32768 + 512];

/* Standard output that takes less than it is given ends the run, as a full one
 * ends chtbcn's. */
static void out(const void *bytes, size_t size) {
  if (write(1, bytes, size) != (ssize_t)size) _exit(1);
}

static void report(const char *text) {
  out("\r\n", 2);
  out(text, strlen(text));
  out(" in module FLOOR    at address 0000:0000\r\n", 42);
}

static int bulletin(const char *name, const char *const *parts, const size_t *sizes, int count) {
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    memcpy(buffer + used, parts[i], sizes[i]);
    used += sizes[i];
  }
  /* The bulletin is replaced whole, as the job asks: the new text in a nameless
   * file of its directory, named beside the old one and renamed over it. */
  struct stat info;
#ifdef PRESCRIBED_IO
  int old = open(name, O_WRONLY);
  if (old < 0 || fstat(old, &info) != 0) return -1;
  const size_t block_size = 512;
#else
  if (stat(name, &info) != 0) return -1;
  const size_t block_size = used;
#endif
  char directory[32767 + 16];
  const char *slash = strrchr(name, '/');
  snprintf(directory, sizeof directory, "%.*s", slash ? (int)(slash - name) : 1, slash ? name : ".");
  int fd = open(directory, O_TMPFILE | O_WRONLY, info.st_mode & 0777);
  if (fd < 0) return -1;
#ifdef PRESCRIBED_IO
  close(old);
#endif
  for (size_t at = 0; at < used; at += block_size) {
    size_t block = used - at < block_size ? used - at : block_size;
    if (write(fd, buffer + at, block) != (ssize_t)block) return -1;
  }
  char self[64], temporary[32767 + 64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  snprintf(temporary, sizeof temporary, "%s.floor-%d", name, (int)getpid());
  if (linkat(AT_FDCWD, self, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) return -1;
  if (rename(temporary, name) != 0) return -1;
  return close(fd);
}

int main(void) {
  static const char banner[] = "ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n";
#ifdef PRESCRIBED_IO
  for (size_t i = 0; i < sizeof banner - 1; ++i) out(banner + i, 1);
#else
  out(banner, sizeof banner - 1);
#endif

  int fd = open("CHTBCN.CFG", O_RDONLY);
  if (fd < 0) {
    report("File not found");
    return 0;
  }
  int entry = 0;
  ssize_t got;
  while (entry < 6 && (got = read(fd, buffer, 512)) > 0) {
    for (ssize_t i = 0; i < got && entry < 6; ++i) {
      if (buffer[i] == '\r') {
        ++entry;
      } else if (buffer[i] != '\n') {
        entries[entry][lengths[entry]++] = buffer[i];
      }
    }
  }
  close(fd);
  if (entry < 6) {
    report("Input past end of file");
    return 0;
  }

  char name[32767 + 16];
  size_t n = lengths[2];
  memcpy(name, entries[2], n);
  if (n == 0 || name[n - 1] != '/') name[n++] = '/';
  memcpy(name + n, "NODE.DAT", 9);
  unsigned char record[256] = {0};
  fd = open(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    report("Path not found");
    return 0;
  }
  /* A record shorter than 256 bytes (a new file) reads as zeros. */
  ssize_t record_size = read(fd, record, sizeof record);
  close(fd);
  if (record_size < 0) {
    report("Read fault");
    return 0;
  }
  const char *status = (record[115] | record[116]) ? "AVAILABLE for chat" : "NOT AVAILABLE for chat";

  const char *plain[] = {entries[4], "\r\n", entries[1], " is: ", status, "\r\n \r\n", entries[5], "\r\n"};
  size_t plain_sizes[] = {lengths[4], 2, lengths[1], 5, strlen(status), 5, lengths[5], 2};
  memcpy(name, entries[3], lengths[3]);
  memcpy(name + lengths[3], ".BBS", 5);
  if (bulletin(name, plain, plain_sizes, 8) != 0) report("Disk full");

  const char *colour[] = {"\033[37m", entries[4], "\r\n", entries[1], " is: ", "\033[36m", status,
                          "\r\n \r\n", "\033[37m", entries[5], "\r\n"};
  size_t colour_sizes[] = {5, lengths[4], 2, lengths[1], 5, 5, strlen(status), 5, 5, lengths[5], 2};
  memcpy(name + lengths[3], ".ANS", 5);
  if (bulletin(name, colour, colour_sizes, 11) != 0) report("Disk full");
  return 0;
}
