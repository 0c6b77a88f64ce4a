/* A racer for shared_folder_test.sh: swaps two names in one step
 * (renameat2 RENAME_EXCHANGE), again and again, until the file STOP exists;
 * then prints how many swaps it made.
 *
 *   swap_names A B STOP */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long swaps = 0;
  while (access(argv[3], F_OK) != 0) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
    ++swaps;
  }
  printf("%ld swaps\n", swaps);
  return 0;
}
