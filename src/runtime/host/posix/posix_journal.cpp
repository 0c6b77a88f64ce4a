#include "runtime/host/posix/posix_journal.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace chtbcn::host {

bool IsJournalStream(int fd, const char* journal_stream) {
  if (journal_stream == nullptr) return false;
  uintmax_t device = 0, inode = 0;
  int end = 0;
  if (std::sscanf(journal_stream, "%ju:%ju%n", &device, &inode, &end) != 2 || journal_stream[end] != '\0') return false;
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::string AtErrorPriority(std::string_view text) {
  static constexpr std::string_view kError = "<3>";
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start) out.append(kError);
    out.push_back(c);
    line_start = c == '\n';
  }
  return out;
}

}  // namespace chtbcn::host
