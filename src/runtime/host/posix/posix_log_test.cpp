#include "runtime/host/posix/posix_log.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file-size limit that cuts the line short: the host's reason, and how much of
// the line went in, since a log a sysop reads then ends in a part line.
TEST(PosixLog, AWriteCutShortSaysWhyAndHowMuchWentIn) {
  TestFolder dir;
  dir.File("run.log", std::string(90, 'x'));
  std::optional<HostRequestDetail> refused;
  std::optional<HostRequestDetail> none;
  {
    const FileSizeLimit limit(100);
    refused = AppendPosixLog(dir.At("run.log"), std::string(40, 'y') + "\n");
    none = AppendPosixLog(dir.At("run.log"), "z\n");
  }
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->path, dir.At("run.log"));
  EXPECT_EQ(refused->message, std::string(std::strerror(EFBIG)) + " (10 of the line's 41 bytes went in)");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->message, std::strerror(EFBIG));
  EXPECT_EQ(Read(dir.At("run.log")), std::string(90, 'x') + std::string(10, 'y'));
}

// A FIFO that nobody reads would hold the run for ever: it is refused at once.
TEST(PosixLog, AFifoWithoutAReaderIsRefused) {
  TestFolder dir;
  ASSERT_EQ(::mkfifo(dir.At("fifo").c_str(), 0644), 0);
  const std::optional<HostRequestDetail> refused = AppendPosixLog(dir.At("fifo"), "line\n");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message, std::strerror(ENXIO));
}

}  // namespace
}  // namespace chtbcn::host
