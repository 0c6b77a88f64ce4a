// Standard error as the journal, told by JOURNAL_STREAM, on real descriptors.
#include "runtime/host/posix/posix_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

TEST(JournalStream, NamedByDeviceAndInode) {
  TestFolder dir;
  dir.File("stream", "");
  dir.File("other", "");
  const int fd = ::open(dir.At("stream").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat info, other;
  ASSERT_EQ(::fstat(fd, &info), 0);
  ASSERT_EQ(::stat(dir.At("other").c_str(), &other), 0);
  const std::string own = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  struct Case {
    std::string value;
    bool journal;
  } cases[] = {
      {own, true},
      {std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino), false},  // the service's stream, not ours
      {std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1), false},
      {own + "x", false},
      {":" + std::to_string(info.st_ino), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsJournalStream(fd, c.value.c_str()), c.journal) << c.value;
  EXPECT_FALSE(IsJournalStream(fd, nullptr));
  ::close(fd);
}

TEST(JournalStream, EveryLineAtErrorPriority) {
  EXPECT_EQ(AtErrorPriority("chtbcn: opening CHTBCN.CFG: File not found\n"),
            "<3>chtbcn: opening CHTBCN.CFG: File not found\n");
  EXPECT_EQ(AtErrorPriority("one\ntwo\n"), "<3>one\n<3>two\n");
  EXPECT_EQ(AtErrorPriority(""), "");
}

}  // namespace
}  // namespace chtbcn::host
