#include "runtime/host/posix/posix_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/own_short_names.h"
#include "runtime/host/posix/posix_platform.h"
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

// The entries of a folder as the host lists them ("." and ".." too), in byte order.
// The folder's entries; `deep`: those of the folders in it too (as "folder/name").
std::vector<std::string> Entries(const TestFolder& folder, bool deep = false, const std::string& below = "") {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.At(below).c_str());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!below.empty() && (name == "." || name == "..")) continue;
    names.push_back(below.empty() ? name : below + "/" + name);
    if (deep && below.empty() && entry->d_type == DT_DIR && name != "." && name != "..") {
      const std::vector<std::string> inner = Entries(folder, false, name);
      names.insert(names.end(), inner.begin(), inner.end());
    }
  }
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
         ASSERT_EQ(::link(s.At("CHAT.BBS").c_str(), s.At("OTHER").c_str()), 0);
       },
       OutputPlan::kInPlaceHardLinks},
      {"a link to a file",
       [](const TestFolder& s) {
         s.File("real", "old");
         ASSERT_EQ(::symlink("real", s.At("CHAT.BBS").c_str()), 0);
       },
       OutputPlan::kReplacedWhole},
      {"a link to the null device", [](const TestFolder& s) { ASSERT_EQ(::symlink("/dev/null", s.At("CHAT.BBS").c_str()), 0); },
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
}

// Extended attributes a new file would not have: written in place.
TEST(PosixReplace, AFileWithExtendedAttributesIsWrittenInPlace) {
  TestFolder attributes;
  attributes.File("CHAT.BBS", "old");
  if (::setxattr(attributes.At("CHAT.BBS").c_str(), "user.chtbcn", "x", 1, 0) != 0) {
    GTEST_SKIP() << "the file system of " << attributes.path() << " takes no user attributes";
  }
  PosixPlatform host;
  EXPECT_EQ(host.PlanOutput(attributes.Dos("CHAT.BBS")), OutputPlan::kInPlaceAttributes);
  EXPECT_FALSE(host.CreateReplacement(attributes.Dos("CHAT.BBS")).ok());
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

// A replacement of CHAT.BBS, written and committed as the file access does it.
DosResult Replace(PosixPlatform& host, const TestFolder& scratch, const std::string& text = "new text") {
  const DosResult replacement = host.CreateReplacement(scratch.Dos("CHAT.BBS"));
  if (!replacement.ok()) return replacement;
  const auto handle = static_cast<uint16_t>(replacement.value);
  const auto size = static_cast<uint16_t>(text.size());
  EXPECT_EQ(host.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), size).value, size);
  return host.CloseReplacement(handle, OutputClose::kCommit);
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A file held by a live run: locked through a descriptor of its own.
struct Held {
  explicit Held(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) { EXPECT_EQ(::flock(fd, LOCK_EX), 0); }
  ~Held() { ::close(fd); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
};

// What stands under the temporary names: a dead run's leftover is removed by
// the next commit, anything else is left as it is. A run takes a name of its
// own in the folder while the fixed one is held, and falls back to writing in
// place when every name is taken.
TEST(PosixReplace, TemporaryNamesAndLeftovers) {
  const std::string fixed = OwnShortName("CHAT.BBS", OwnEntry::kNewFile);
  const std::string folder = OwnShortName("CHAT.BBS", OwnEntry::kTakenNames);
  const auto own = [&](int attempt) { return folder + "/" + OverflowEntryName(::getpid(), attempt); };
  const auto own_folder = [&](const TestFolder& s) {
    s.Directory(folder);
    ::chmod(s.At(folder).c_str(), 0700);
  };
  struct Case {
    const char* what;
    std::function<void(const TestFolder&)> setup;
    bool held;                       // the fixed name is a live run's
    std::vector<std::string> after;  // the entries beside the bulletin afterwards
    bool replaced;                   // a new file, else written in place
    // What the plan says: names held by live runs are taken to be given up in
    // time, as they are in any real folder; names that are not the run's, never.
    OutputPlan plan = OutputPlan::kReplacedWhole;
  } cases[] = {
      {"nothing there", [](const TestFolder&) {}, false, {}, true},
      {"a dead run's leftover", [&](const TestFolder& s) { s.File(fixed, "dead"); }, false, {}, true},
      {"a dead run's leftover, the folder's name another file's",
       [&](const TestFolder& s) {
         s.File(fixed, "dead");
         s.File(folder, "not a folder");
       },
       false, {folder}, true},
      {"a live run's file", [&](const TestFolder& s) { s.File(fixed, "live"); }, true, {fixed}, true},
      {"dead runs' leftovers in the folder",
       [&](const TestFolder& s) {
         own_folder(s);
         s.File(folder + "/17.chtbcn", "dead");
         s.File(folder + "/4242.3.chtbcn", "dead");
       },
       false, {}, true},
      {"a file of another form in the folder",
       [&](const TestFolder& s) {
         own_folder(s);
         s.File(folder + "/17.chtbcn", "kept");
         s.File(folder + "/notes", "kept");
       },
       false, {folder, folder + "/17.chtbcn", folder + "/notes"}, true},
      {"bare numbers in the folder",
       [&](const TestFolder& s) {
         own_folder(s);
         s.File(folder + "/17", "kept");
       },
       false, {folder, folder + "/17"}, true},
      {"the program's names in a folder of another mode",
       [&](const TestFolder& s) {
         s.Directory(folder);
         ::chmod(s.At(folder).c_str(), 0750);
         s.File(folder + "/17.chtbcn", "kept");
       },
       false, {folder, folder + "/17.chtbcn"}, true},
      {"a dead run's file at the fixed name of a folder others may write",
       [&](const TestFolder& s) {
         ::chmod(s.path().c_str(), 02775);
         s.File(fixed, "kept");
       },
       false, {fixed}, true},
      {"a link at the folder's name",
       [&](const TestFolder& s) {
         s.File(fixed, "live");
         s.Directory("private");
         ::chmod(s.At("private").c_str(), 0700);
         s.File("private/17.chtbcn", "kept");
         s.Link("private", folder);
       },
       true, {fixed, folder, "private", "private/17.chtbcn"}, false},
      {"a link under the fixed name", [&](const TestFolder& s) { s.Link("elsewhere", fixed); }, false, {fixed}, true},
      {"a folder under the fixed name", [&](const TestFolder& s) { s.Directory(fixed); }, false, {fixed}, true},
      {"a file with two names under the fixed name",
       [&](const TestFolder& s) {
         s.File(fixed, "two");
         ASSERT_EQ(::link(s.At(fixed).c_str(), s.At("SECOND").c_str()), 0);
       },
       false, {fixed, "SECOND"}, true},
      {"both names taken",
       [&](const TestFolder& s) {
         s.Directory(fixed);
         s.File(folder, "not a folder");
       },
       false, {fixed, folder}, false, OutputPlan::kInPlaceNamesTaken},
      {"another user's files in the folder",
       [&](const TestFolder& s) {
         s.File(fixed, "live");
         own_folder(s);
         s.File(folder + "/1.chtbcn", "another's");
         // Only root may give a file away; the plan is checked only then.
         ASSERT_TRUE(::chown(s.At(folder + "/1.chtbcn").c_str(), 65534, 65534) == 0 || ::geteuid() != 0);
       },
       true, {fixed, folder, folder + "/1.chtbcn"}, true, OutputPlan::kDependsOnProcessId},
      {"the run's own names in the folder held",
       [&](const TestFolder& s) {
         s.File(fixed, "live");
         own_folder(s);
         for (int i = 0; i < 16; ++i) s.File(own(i), "live");
       },
       true, {fixed, folder, own(0), own(1), own(2), own(3), own(4), own(5), own(6), own(7), own(8), own(9), own(10),
              own(11), own(12), own(13), own(14), own(15)},
       false},
  };
  for (const Case& c : cases) {
    TestFolder scratch;
    scratch.File("CHAT.BBS", "old text");
    c.setup(scratch);
    std::vector<std::unique_ptr<Held>> held;
    if (c.held) held.push_back(std::make_unique<Held>(scratch.At(fixed)));
    if (std::string(c.what) == "the run's own names in the folder held") {
      for (int i = 0; i < 16; ++i) held.push_back(std::make_unique<Held>(scratch.At(own(i))));
    }
    const ino_t fixed_before = InodeOf(scratch.At(fixed));
    const ino_t before = InodeOf(scratch.At("CHAT.BBS"));
    PosixPlatform host;
    if (std::string(c.what) != "another user's files in the folder" || ::geteuid() == 0) {
      EXPECT_EQ(host.PlanOutput(scratch.Dos("CHAT.BBS")), c.plan) << c.what;
    }
    const DosResult committed = Replace(host, scratch);
    EXPECT_TRUE(committed.ok()) << c.what << ": " << committed.error;
    EXPECT_EQ(scratch.Read("CHAT.BBS"), "new text") << c.what;
    EXPECT_EQ(InodeOf(scratch.At("CHAT.BBS")) != before, c.replaced) << c.what;
    std::vector<std::string> expected = {".", "..", "CHAT.BBS"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(scratch, true), expected) << c.what;
    if (c.held) {
      EXPECT_EQ(InodeOf(scratch.At(fixed)), fixed_before) << c.what << ": a live run's file is never touched";
      EXPECT_EQ(scratch.Read(fixed), "live") << c.what;
    }
  }
}

// Leftovers never pile up: once the run that held the name has ended, the next
// commit removes what it left, wherever it left it; under the names of earlier
// versions too.
TEST(PosixReplace, ALeftoverIsRemovedOnceItsRunHasEnded) {
  for (const TemporaryNames& names : {TemporaryNamesOf("CHAT.BBS"), EarlierTemporaryNamesOf("CHAT.BBS")}) {
    TestFolder scratch;
    scratch.File("CHAT.BBS", "old text");
    scratch.File(names.fixed, "was live");
    scratch.Directory(names.overflow);
    ::chmod(scratch.At(names.overflow).c_str(), 0700);
    scratch.File(names.overflow + "/99.chtbcn", "was live");
    {
      const Held fixed(scratch.At(names.fixed));
      const Held overflow(scratch.At(names.overflow + "/99.chtbcn"));
      PosixPlatform host;
      EXPECT_TRUE(Replace(host, scratch, "first").ok());
      EXPECT_EQ(scratch.Read(names.overflow + "/99.chtbcn"), "was live");
      EXPECT_EQ(scratch.Read(names.fixed), "was live");
    }
    PosixPlatform host;
    EXPECT_TRUE(Replace(host, scratch, "second").ok());
    EXPECT_EQ(scratch.Read("CHAT.BBS"), "second");
    EXPECT_EQ(Entries(scratch), (std::vector<std::string>{".", "..", "CHAT.BBS"})) << names.fixed;
  }
}

// The temporary names are DOS names of their own beside any name; those of
// earlier versions, still cleared, stay within NAME_MAX however long the name.
TEST(PosixReplace, TemporaryNamesFitTheLongestName) {
  for (const std::size_t length : {8u, 246u, 247u, 250u, 255u}) {
    const std::string name(length, 'n');
    const TemporaryNames names = TemporaryNamesOf("/some/folder/" + name);
    EXPECT_EQ(names.fixed, "/some/folder/" + OwnShortName(name, OwnEntry::kNewFile)) << length;
    EXPECT_EQ(names.overflow, "/some/folder/" + OwnShortName(name, OwnEntry::kTakenNames)) << length;
    const TemporaryNames earlier = EarlierTemporaryNamesOf("/some/folder/" + name);
    const std::size_t stem = std::min<std::size_t>(length, NAME_MAX - std::string_view(".chtbcn.d").size());
    EXPECT_EQ(earlier.fixed, "/some/folder/" + name.substr(0, stem) + ".chtbcn") << length;
    EXPECT_EQ(earlier.overflow, "/some/folder/" + name.substr(0, stem) + ".chtbcn.d") << length;
    EXPECT_LE(earlier.overflow.size() - 13, static_cast<std::size_t>(NAME_MAX)) << length;

    TestFolder scratch;
    scratch.File(name, "old text");
    scratch.Link(scratch.At(name), "CHAT.BBS");
    PosixPlatform host;
    EXPECT_EQ(host.PlanOutput(scratch.Dos("CHAT.BBS")), OutputPlan::kReplacedWhole) << length;
    const ino_t before = InodeOf(scratch.At(name));
    EXPECT_TRUE(Replace(host, scratch).ok()) << length;
    EXPECT_EQ(scratch.Read(name), "new text") << length;
    EXPECT_NE(InodeOf(scratch.At(name)), before) << length << ": replaced";
    EXPECT_EQ(Entries(scratch), (std::vector<std::string>{".", "..", "CHAT.BBS", name})) << length;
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
