// What the POSIX host tells of a file for the check, and of its last request for
// the diagnostics, on real files in a temporary directory.
#include "runtime/host/posix/posix_file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/host/posix/posix_files.h"

namespace chtbcn::host {
namespace {

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/chtbcn-facts-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Scratch() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  std::string Host(const std::string& rest) const { return path_ + "/" + rest; }
  std::string Dos(const std::string& rest) const { return "C:" + path_ + "\\" + rest; }
  void File(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    const int fd = ::open(Host(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void Directory(const std::string& name) const { ::mkdir(Host(name).c_str(), 0755); }

 private:
  std::string path_;
};

TEST(HostFileFacts, FoundMissingStoppedAndTwins) {
  Scratch dir;
  dir.File("CHAT.BBS", "12345");
  dir.File("chat.bbs", "");
  dir.File("Chat.bbs", "");
  dir.File("chat.ans", "abc");
  dir.Directory("nodes");
  const bool root = ::geteuid() == 0;  // root may write anything
  struct Case {
    std::string full_name;
    std::string path;
    bool stopped, exists, directory;
    uint64_t size;
    std::vector<std::string> twins;
  } cases[] = {
      {dir.Dos("CHAT.BBS"), dir.Host("CHAT.BBS"), false, true, false, 5, {dir.Host("Chat.bbs"), dir.Host("chat.bbs")}},
      {dir.Dos("CHAT.ANS"), dir.Host("chat.ans"), false, true, false, 3, {}},
      {dir.Dos("NEW.BBS"), dir.Host("NEW.BBS"), false, false, false, 0, {}},
      {dir.Dos("NODES"), dir.Host("nodes"), false, true, true, 0, {}},
      {dir.Dos("GONE\\DEEPER\\NODE.DAT"), dir.Host("").substr(0, dir.Host("").size() - 1), true, false, false, 0, {}},
  };
  for (const Case& c : cases) {
    const std::optional<HostFileFacts> facts = InspectHostFile(c.full_name);
    ASSERT_TRUE(facts) << c.full_name;
    EXPECT_EQ(facts->path, c.path) << c.full_name;
    EXPECT_EQ(facts->lookup_stopped, c.stopped) << c.full_name;
    EXPECT_EQ(facts->exists, c.exists) << c.full_name;
    EXPECT_EQ(facts->directory, c.directory) << c.full_name;
    if (!c.directory) {
      EXPECT_EQ(facts->size, c.size) << c.full_name;
    }
    EXPECT_EQ(facts->case_twins, c.twins) << c.full_name;
    if (!c.stopped && !c.directory) {
      EXPECT_TRUE(facts->writable) << c.full_name;
    }
  }
  dir.File("RO.BBS", "x", 0444);
  EXPECT_EQ(InspectHostFile(dir.Dos("RO.BBS"))->writable, root);
  EXPECT_FALSE(InspectHostFile("Q:\\X.DAT")) << "no such drive";
}

TEST(HostRequestDetail, PathReachedOrWhereTheLookupStopped) {
  Scratch dir;
  dir.Directory("Nodes");
  dir.File("Nodes/node.dat", std::string(256, '\0'));
  PosixFiles files;
  // Found by case: the host path is the entry found.
  const DosResult opened = files.Open(dir.Dos("NODES\\NODE.DAT"), Access::kRead);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(files.LastRequestDetail().path, dir.Host("Nodes/node.dat"));
  EXPECT_EQ(files.LastRequestDetail().message, "");
  files.Close(static_cast<uint16_t>(opened.value));

  // A missing folder: the lookup stopped in the last folder it found.
  EXPECT_EQ(files.Open(dir.Dos("GONE\\NODE.DAT"), Access::kRead).error, dos::kPathNotFound);
  HostRequestDetail detail = files.LastRequestDetail();
  EXPECT_TRUE(detail.lookup_stopped);
  EXPECT_EQ(detail.path + "/", dir.Host(""));
  EXPECT_EQ(detail.message, "No such file or directory");

  // A missing file in a folder that is there: where it would be.
  EXPECT_EQ(files.Open(dir.Dos("NODES\\NEW.DAT"), Access::kRead).error, dos::kFileNotFound);
  detail = files.LastRequestDetail();
  EXPECT_FALSE(detail.lookup_stopped);
  EXPECT_EQ(detail.path, dir.Host("Nodes/NEW.DAT"));

  // A directory opened as a file: its errno text.
  EXPECT_EQ(files.Open(dir.Dos("NODES"), Access::kWrite).error, dos::kAccessDenied);
  EXPECT_EQ(files.LastRequestDetail().message, "Is a directory");

  // A request that succeeds clears the message.
  const DosResult again = files.Open(dir.Dos("NODES\\NODE.DAT"), Access::kRead);
  ASSERT_TRUE(again.ok());
  uint8_t buffer[16];
  EXPECT_TRUE(files.Read(static_cast<uint16_t>(again.value), buffer, sizeof buffer).ok());
  EXPECT_EQ(files.LastRequestDetail().message, "");
  files.Close(static_cast<uint16_t>(again.value));
}

}  // namespace
}  // namespace chtbcn::host
