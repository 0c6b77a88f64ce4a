/*
 * Tries the link rule and the walk that applies it. The rule is checked on plain owner and mode
 * numbers. The walk is then set beside open(2) in a folder where links may be followed, for the
 * file reached, the errno and the descriptor number. Last, links given to another user in a
 * group-writable folder must be refused and named, which takes a run as root to set up.
 */
#include "runtime/host/posix/posix_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

TEST(PosixLinks, WhoseLinksAreFollowed) {
  // MayFollow compares numbers, so these ids need no accounts on the host; 0 alone has a meaning,
  // as root. The member's link in the sysop's folder at 02775: the group bit lets others write,
  // and 1002 is neither the run's 1001 nor the folder's 1001, so it is refused.
  constexpr uid_t kRoot = 0, kSysop = 1001, kMember = 1002, kOther = 1003;
  struct Case {
    const char* what;
    uid_t link, folder;
    mode_t mode;
    uid_t run;
    bool followed;
  } cases[] = {
      {"the run's own folder: anyone's link", kMember, kSysop, 0755, kSysop, true},
      {"the run's own folder, group-writable: the member's link", kMember, kSysop, 02775, kSysop, false},
      {"the run's own folder, group-writable: its own link", kSysop, kSysop, 02775, kSysop, true},
      {"world-writable: the member's link", kMember, kSysop, 0777, kSysop, false},
      {"another user's folder: that user's link", kMember, kMember, 0755, kSysop, true},
      {"another user's folder: a third user's link", kOther, kMember, 0755, kSysop, false},
      {"root's run in the sysop's folder: the sysop's link", kSysop, kSysop, 0755, kRoot, false},
      {"root's run in the sysop's folder: root's link", kRoot, kSysop, 02775, kRoot, true},
      {"root's run in root's folder: anyone's link", kMember, kRoot, 0755, kRoot, true},
      {"root's run in root's group-writable folder: the member's link", kMember, kRoot, 0775, kRoot, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayFollow(c.link, c.folder, c.mode, c.run), c.followed) << c.what;
}

ino_t InodeOf(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// Where the rule lets every link be followed (a folder of the run's own that
// nobody else may write), the open reaches what open(2) reaches, links or not.
TEST(PosixLinks, TheWalkReachesWhatTheKernelReaches) {
  TestFolder scratch;
  ::chmod(scratch.path().c_str(), 0700);
  scratch.Directory("a");
  scratch.Directory("a/b");
  scratch.File("a/b/file", "x");
  scratch.Link("a/b", "to-b");
  scratch.Link(scratch.At("a"), "absolute-a");
  // A relative target counts from the link's own folder: this leads to a/b/../b/file, so the walk
  // must also pass through a `..` part.
  scratch.Link("../b/file", "a/b/up");
  // The target's own slash meets the one the walk puts in, giving to-b//file, and the doubled
  // slash must be skipped.
  scratch.Link("to-b/", "to-b-slash");
  // Leads to itself, so the limit of 40 hops is what ends the walk, with ELOOP.
  scratch.Link("loop", "loop");
  scratch.Link("nowhere/x", "dangling-folder");
  const char* paths[] = {"a/b/file", "to-b/file", "absolute-a/b/file", "to-b/up", "a/b/up", "to-b-slash/file",
                         "to-b/../b/file", "absolute-a/../a/./b/file", "to-b", "loop", "dangling-folder",
                         "a/nothing", "a/b/file/x"};
  for (const char* path : paths) {
    const std::string full = scratch.At(path);
    const int expected = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    // Kept at once, since the calls that follow may overwrite errno.
    const int expected_errno = errno;
    std::optional<ForeignLink> refused;
    const int fd = OpenFollowingAllowedLinks(full, O_RDONLY | O_CLOEXEC, 0, &refused);
    const int got_errno = errno;
    EXPECT_FALSE(refused) << path;
    EXPECT_EQ(fd >= 0, expected >= 0) << path;
    if (fd >= 0 && expected >= 0) {
      EXPECT_EQ(InodeOf(fd), InodeOf(expected)) << path;
    } else {
      EXPECT_EQ(got_errno, expected_errno) << path;
    }
    if (fd >= 0) ::close(fd);
    if (expected >= 0) ::close(expected);
  }
  // The walk leaves the descriptors as open(2) would: the file under the lowest
  // free one, and no hole below the next.
  std::optional<ForeignLink> none;
  // dup takes the lowest free number; closed again, it is the number the next open should get.
  const int lowest = ::dup(0);
  ::close(lowest);
  const int walked = OpenFollowingAllowedLinks(scratch.At("to-b/up"), O_RDONLY | O_CLOEXEC, 0, &none);
  // Taken while the walked file is still open: had that file stayed one higher, the number of the
  // closed folder would be free and turn up here.
  const int after_walk = ::dup(0);
  ::close(after_walk);
  ::close(walked);
  const int plain = ::open(scratch.At("a/b/file").c_str(), O_RDONLY | O_CLOEXEC);
  const int after_open = ::dup(0);
  ::close(after_open);
  ::close(plain);
  EXPECT_EQ(walked, lowest);
  EXPECT_EQ(plain, lowest);
  EXPECT_EQ(after_walk, after_open);
  // A create through a link makes the file it leads to.
  scratch.Link("a/b/new", "to-new");
  std::optional<ForeignLink> refused;
  // The link dangles, so the walk finds no last part in a/b and makes it there through O_CREAT.
  const int fd = OpenFollowingAllowedLinks(scratch.At("to-new"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644, &refused);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(scratch.Read("a/b/new"), "");
}

// A link that the rule refuses, as a folder part or as the last part: EACCES,
// and the link named with its owner; nothing is made where it leads.
TEST(PosixLinks, ARefusedLinkIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  TestFolder scratch;
  ::chmod(scratch.path().c_str(), 02775);
  scratch.Directory("private");
  scratch.File("private/secret", "secret");
  scratch.Link("private", "folder");
  scratch.Link("private/secret", "file");
  scratch.Link("private/new", "dangling");
  // lchown changes the links themselves, not what they lead to. For a run as root in a folder the
  // group may write, an owner of 1002 is enough for a refusal.
  for (const char* name : {"folder", "file", "dangling"}) ASSERT_EQ(::lchown(scratch.At(name).c_str(), 1002, 1002), 0);
  struct Case {
    const char* path;
    int flags;
    const char* link;
  } cases[] = {
      {"folder/secret", O_RDONLY, "folder"},
      {"file", O_WRONLY, "file"},
      {"dangling", O_WRONLY | O_CREAT, "dangling"},
  };
  for (const Case& c : cases) {
    std::optional<ForeignLink> refused;
    const int fd = OpenFollowingAllowedLinks(scratch.At(c.path), c.flags | O_CLOEXEC, 0644, &refused);
    EXPECT_EQ(fd, -1) << c.path;
    EXPECT_EQ(errno, EACCES) << c.path;
    ASSERT_TRUE(refused) << c.path;
    EXPECT_EQ(refused->path, scratch.At(c.link)) << c.path;
    EXPECT_EQ(refused->owner, 1002u) << c.path;
    EXPECT_EQ(RefusedLinkOnWay(scratch.At(c.path))->path, scratch.At(c.link)) << c.path;
  }
  EXPECT_EQ(scratch.Read("private/secret"), "secret");
  EXPECT_EQ(scratch.Read("private/new"), "<missing>");
  EXPECT_FALSE(RefusedLinkOnWay(scratch.At("private/secret")));
  // Just the start is compared: an account name follows in brackets where the host's list has
  // 1002.
  EXPECT_EQ(RefusalWords(ForeignLink{"/x", 1002}).rfind("a symbolic link of user 1002", 0), 0u);
}

}  // namespace
}  // namespace chtbcn::host
