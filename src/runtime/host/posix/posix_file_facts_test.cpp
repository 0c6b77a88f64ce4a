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
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

TEST(HostFileFacts, FoundMissingStoppedAndTwins) {
  TestFolder dir;
  dir.File("CHAT.BBS", "12345");
  dir.File("chat.bbs", "");
  dir.File("Chat.bbs", "");
  dir.File("chat.ans", "abc");
  dir.Directory("nodes");
  struct Case {
    std::string full_name;
    std::string path;
    bool stopped, exists, directory;
    uint64_t size;
    std::vector<std::string> twins;
  } cases[] = {
      {dir.Dos("CHAT.BBS"), dir.At("CHAT.BBS"), false, true, false, 5, {dir.At("Chat.bbs"), dir.At("chat.bbs")}},
      {dir.Dos("CHAT.ANS"), dir.At("chat.ans"), false, true, false, 3, {}},
      {dir.Dos("NEW.BBS"), dir.At("NEW.BBS"), false, false, false, 0, {}},
      {dir.Dos("NODES"), dir.At("nodes"), false, true, true, 0, {}},
      {dir.Dos("GONE\\DEEPER\\NODE.DAT"), dir.At("").substr(0, dir.At("").size() - 1), true, false, false, 0, {}},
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
  }
  EXPECT_FALSE(InspectHostFile("Q:\\X.DAT")) << "no such drive";
}

// The host's words travel in the result they explain.
TEST(HostRequestDetail, PathReachedOrWhereTheLookupStopped) {
  TestFolder dir;
  dir.Directory("Nodes");
  dir.File("Nodes/node.dat", std::string(256, '\0'));
  PosixFiles files;
  const DosResult opened = files.Open(dir.Dos("NODES\\NODE.DAT"), Access::kRead);
  ASSERT_TRUE(opened.ok());
  // Found by case: the host path is the entry found, and there is no message.
  ASSERT_NE(opened.detail, nullptr);
  EXPECT_EQ(opened.detail->path, dir.At("Nodes/node.dat"));
  EXPECT_EQ(opened.detail->message, "");
  files.Close(static_cast<uint16_t>(opened.value));

  // A missing folder: the lookup stopped in the last folder it found.
  DosResult failed = files.Open(dir.Dos("GONE\\NODE.DAT"), Access::kRead);
  EXPECT_EQ(failed.error, dos::kPathNotFound);
  ASSERT_NE(failed.detail, nullptr);
  EXPECT_TRUE(failed.detail->lookup_stopped);
  EXPECT_EQ(failed.detail->path + "/", dir.At(""));
  EXPECT_EQ(failed.detail->message, "No such file or directory");

  // A missing file in a folder that is there: where it would be.
  failed = files.Open(dir.Dos("NODES\\NEW.DAT"), Access::kRead);
  EXPECT_EQ(failed.error, dos::kFileNotFound);
  ASSERT_NE(failed.detail, nullptr);
  EXPECT_FALSE(failed.detail->lookup_stopped);
  EXPECT_EQ(failed.detail->path, dir.At("Nodes/NEW.DAT"));

  // A directory opened as a file: its errno text.
  failed = files.Open(dir.Dos("NODES"), Access::kWrite);
  EXPECT_EQ(failed.error, dos::kAccessDenied);
  ASSERT_NE(failed.detail, nullptr);
  EXPECT_EQ(failed.detail->message, "Is a directory");
}

}  // namespace
}  // namespace chtbcn::host
