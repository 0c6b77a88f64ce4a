#include "runtime/host/posix/posix_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/posix/posix_platform.h"
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

// The entries of a folder as the host lists them ("." and ".." too), in byte order.
std::vector<std::string> Entries(const TestFolder& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.path().c_str());
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixReplace, PlanTellsTheWayWithoutTouchingAnything) {
  struct Case {
    const char* what;
    std::function<void(const TestFolder&)> setup;
    OutputPlan plan;
  } cases[] = {
      {"a plain file", [](const TestFolder& s) { s.File("CHAT.BBS", "old"); }, OutputPlan::kReplacedWhole},
      {"a missing file", [](const TestFolder&) {}, OutputPlan::kReplacedWhole},
      {"a file of another case", [](const TestFolder& s) { s.File("chat.bbs", "old"); }, OutputPlan::kReplacedWhole},
      {"two names",
       [](const TestFolder& s) {
         s.File("CHAT.BBS", "old");
         ::link(s.At("CHAT.BBS").c_str(), s.At("OTHER").c_str());
       },
       OutputPlan::kInPlaceHardLinks},
      {"a link to a file",
       [](const TestFolder& s) {
         s.File("real", "old");
         ::symlink("real", s.At("CHAT.BBS").c_str());
       },
       OutputPlan::kReplacedWhole},
      {"a link to the null device", [](const TestFolder& s) { ::symlink("/dev/null", s.At("CHAT.BBS").c_str()); },
       OutputPlan::kInPlaceDevice},
      {"a FIFO", [](const TestFolder& s) { ::mkfifo(s.At("CHAT.BBS").c_str(), 0644); }, OutputPlan::kRefused},
      {"a directory", [](const TestFolder& s) { ::mkdir(s.At("CHAT.BBS").c_str(), 0755); }, OutputPlan::kRefused},
  };
  for (const Case& c : cases) {
    TestFolder scratch;
    c.setup(scratch);
    const std::vector<std::string> before = Entries(scratch);
    PosixPlatform host;
    EXPECT_EQ(host.PlanOutput(scratch.Dos("CHAT.BBS")), c.plan) << c.what;
    EXPECT_EQ(Entries(scratch), before) << c.what << ": nothing made";
    if (c.plan == OutputPlan::kRefused || c.plan == OutputPlan::kInPlaceDevice) continue;
    // The run does what the plan said.
    const DosResult replacement = host.CreateReplacement(scratch.Dos("CHAT.BBS"));
    EXPECT_EQ(replacement.ok(), c.plan == OutputPlan::kReplacedWhole) << c.what;
    if (replacement.ok()) host.CloseReplacement(static_cast<uint16_t>(replacement.value), OutputClose::kDiscard);
    EXPECT_EQ(Entries(scratch), before) << c.what << ": nothing left";
  }
  PosixPlatform host;
  EXPECT_EQ(host.PlanOutput("C:\\NO\\SUCH\\DIRECTORY\\CHAT.BBS"), OutputPlan::kRefused);

  TestFolder attributes;
  attributes.File("CHAT.BBS", "old");
  if (::setxattr(attributes.At("CHAT.BBS").c_str(), "user.chtbcn", "x", 1, 0) == 0) {
    EXPECT_EQ(host.PlanOutput(attributes.Dos("CHAT.BBS")), OutputPlan::kInPlaceAttributes);
    EXPECT_FALSE(host.CreateReplacement(attributes.Dos("CHAT.BBS")).ok());
  }
}

// A replacement, written and then committed or discarded: the old text is the
// file's until the commit; a discard or a failed commit leaves nothing else.
TEST(PosixReplace, CommitAndDiscard) {
  struct Case {
    const char* what;
    bool exists;
    OutputClose how;
    std::string after;
  } cases[] = {
      {"commit", true, OutputClose::kCommit, "new text"},
      {"discard", true, OutputClose::kDiscard, "old text"},
      {"commit, missing", false, OutputClose::kCommit, "new text"},
      {"discard, missing", false, OutputClose::kDiscard, "<missing>"},
  };
  for (const Case& c : cases) {
    TestFolder scratch;
    if (c.exists) scratch.File("CHAT.BBS", "old text");
    PosixPlatform host;
    const std::string name = scratch.Dos("CHAT.BBS");
    if (c.exists) {
      const DosResult checked = host.Open(name, Access::kWrite);  // as the file access opens it first
      ASSERT_TRUE(checked.ok()) << c.what;
      host.Close(static_cast<uint16_t>(checked.value));
    } else {
      EXPECT_EQ(host.Open(name, Access::kWrite).error, dos::kFileNotFound) << c.what;
    }
    const DosResult replacement = host.CreateReplacement(name);
    ASSERT_TRUE(replacement.ok()) << c.what;
    const auto handle = static_cast<uint16_t>(replacement.value);
    const std::string text = "new text";
    EXPECT_EQ(host.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), 8).value, 8u) << c.what;
    EXPECT_EQ(scratch.Read("CHAT.BBS"), c.exists ? "old text" : "<missing>") << c.what << ": before the close";
    EXPECT_TRUE(host.CloseReplacement(handle, c.how).ok()) << c.what;
    EXPECT_EQ(scratch.Read("CHAT.BBS"), c.after) << c.what;
    const std::vector<std::string> left = Entries(scratch);
    EXPECT_EQ(left.size(), c.after == "<missing>" ? 2u : 3u) << c.what << ": nothing beside the bulletin";
    EXPECT_FALSE(host.CloseReplacement(handle, OutputClose::kCommit).ok()) << c.what << ": closed once only";
  }
}

TEST(PosixReplace, AFailedCommitLeavesNothingBehind) {
  TestFolder scratch;
  scratch.File("CHAT.BBS", "old text");
  PosixPlatform host;
  const std::string name = scratch.Dos("CHAT.BBS");
  const DosResult checked = host.Open(name, Access::kWrite);
  ASSERT_TRUE(checked.ok());
  host.Close(static_cast<uint16_t>(checked.value));
  const DosResult replacement = host.CreateReplacement(name);
  ASSERT_TRUE(replacement.ok());
  // Another program puts a directory with a file in it where the bulletin was.
  ::unlink(scratch.At("CHAT.BBS").c_str());
  ::mkdir(scratch.At("CHAT.BBS").c_str(), 0755);
  scratch.File("CHAT.BBS/inside", "x");
  const DosResult committed = host.CloseReplacement(static_cast<uint16_t>(replacement.value), OutputClose::kCommit);
  EXPECT_FALSE(committed.ok());
  EXPECT_EQ(committed.error, dos::kAccessDenied);
  EXPECT_EQ(Entries(scratch), (std::vector<std::string>{".", "..", "CHAT.BBS"}));
}

// The temporary name is the bulletin's, the suffix and the process id, then
// ".1" to ".15" behind it while another file has the name: sixteen in all.
TEST(PosixReplace, TemporaryNamesTakenInTurn) {
  const std::string stem = "CHAT.BBS" + std::string(kReplacementSuffix) + std::to_string(::getpid());
  for (const int taken : {0, 1, 15, 16}) {
    TestFolder scratch;
    scratch.File("CHAT.BBS", "old text");
    for (int attempt = 0; attempt < taken; ++attempt) {
      scratch.File(attempt == 0 ? stem : stem + "." + std::to_string(attempt), "another's");
    }
    const std::vector<std::string> before = Entries(scratch);
    PosixPlatform host;
    const DosResult replacement = host.CreateReplacement(scratch.Dos("CHAT.BBS"));
    ASSERT_TRUE(replacement.ok()) << taken;
    const auto handle = static_cast<uint16_t>(replacement.value);
    EXPECT_EQ(host.Write(handle, reinterpret_cast<const uint8_t*>("new text"), 8).value, 8u) << taken;
    const DosResult committed = host.CloseReplacement(handle, OutputClose::kCommit);
    EXPECT_EQ(committed.ok(), taken < 16) << taken;
    EXPECT_EQ(scratch.Read("CHAT.BBS"), taken < 16 ? "new text" : "old text") << taken;
    EXPECT_EQ(Entries(scratch), before) << taken << ": the other files' names are left to them";
    if (taken > 0) {
      EXPECT_EQ(scratch.Read(stem), "another's") << taken;
    }
  }
}

TEST(PosixReplace, NoRoomAtTheCommitIsADiskFull) {
  for (const int error : {ENOSPC, EDQUOT}) {
    const HostError translated = TranslateErrno(error, ErrorContext{Operation::kCommit, FileKind::kDisk, true});
    EXPECT_EQ(translated.result.error, dos::kHandleDiskFull) << error;
    EXPECT_EQ(translated.result.failure.kind, DeviceFailureKind::kNone) << error;
  }
  EXPECT_EQ(TranslateErrno(EACCES, ErrorContext{Operation::kCommit, FileKind::kDisk, true}).result.error, dos::kAccessDenied);
}

}  // namespace
}  // namespace chtbcn::host
