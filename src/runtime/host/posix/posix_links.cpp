#include "runtime/host/posix/posix_links.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace chtbcn::host {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr const char* kAccounts = "/etc/passwd";
constexpr std::size_t kAccountsLimit = 1 << 20;

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int OpenRoot(bool absolute) { return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The walk, a part at a time through the descriptor of the folder before it:
// with `open_last`, the last part opened (O_NOFOLLOW: a link put there since it
// was looked at is not followed either) and its descriptor returned; without
// it, 0. A failure: -1 and errno. (It is also the lookup of a kernel without
// openat2, so each part goes through a buffer of its own, not the heap.)
[[gnu::noinline, gnu::cold]] int Walk(const std::string& path, int flags, mode_t mode, bool open_last,
                                      std::optional<ForeignLink>* refused) {
  std::string rest = path;  // what is left to walk, from `at`
  std::size_t at = 0;
  const bool absolute = !rest.empty() && rest[0] == '/';
  int dir = OpenRoot(absolute);
  if (dir < 0) return -1;
  std::string walked = absolute ? "" : ".";  // the folder `dir`, as the walk reached it
  int hops = 0;
  int result = -1;
  int error = 0;
  for (;;) {
    while (at < rest.size() && rest[at] == '/') ++at;
    std::size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::size_t after = end;
    while (after < rest.size() && rest[after] == '/') ++after;
    const bool last = after == rest.size();
    char name[NAME_MAX + 1];
    if (end - at > NAME_MAX) {
      error = ENAMETOOLONG;
      break;
    }
    rest.copy(name, end - at, at);
    name[end - at] = '\0';
    at = after;
    if (name[0] == '\0' || (name[0] == '.' && name[1] == '\0')) {
      if (!last) continue;
      // The folder itself: the root, or what a link to a folder leads to.
      result = open_last ? ::openat(dir, ".", flags, mode) : 0;
      error = result < 0 ? errno : 0;
      break;
    }
    const int next = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      error = errno;
      if (last && open_last && error == ENOENT && (flags & O_CREAT) != 0) {
        result = ::openat(dir, name, flags | O_NOFOLLOW, mode);
        error = result < 0 ? errno : 0;
      }
      break;
    }
    struct stat found, folder;
    if (::fstat(next, &found) != 0) {
      error = errno;
      ::close(next);
      break;
    }
    if (S_ISLNK(found.st_mode)) {
      if (::fstat(dir, &folder) != 0 || !MayFollow(found.st_uid, folder.st_uid, folder.st_mode, ::geteuid())) {
        *refused = ForeignLink{walked + "/" + name, found.st_uid};
        error = EACCES;
        ::close(next);
        break;
      }
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(next, "", target, sizeof target);
      ::close(next);
      if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target || ++hops > kMaxLinkHops) {
        error = size < 0 ? errno : size == 0 ? ENOENT : ELOOP;
        break;
      }
      // The link's target takes its place in what is left of the path.
      rest = std::string(target, static_cast<std::size_t>(size)) + (last ? "" : "/") + rest.substr(at);
      at = 0;
      if (target[0] == '/') {
        ::close(dir);
        dir = OpenRoot(true);
        walked.clear();
        if (dir < 0) return -1;
      }
      continue;
    }
    if (last) {
      ::close(next);
      result = open_last ? ::openat(dir, name, flags | O_NOFOLLOW, mode) : 0;
      error = result < 0 ? errno : 0;
      break;
    }
    if (!S_ISDIR(found.st_mode)) {
      error = ENOTDIR;
      ::close(next);
      break;
    }
    ::close(dir);
    dir = next;
    walked.append(1, '/').append(name);
  }
  // The file takes the folder's descriptor, the lowest of the two, as open(2)
  // gives the lowest free one.
  if (result > dir && ::dup3(result, dir, flags & O_CLOEXEC) == dir) {
    ::close(result);
    result = dir;
  } else {
    ::close(dir);
  }
  errno = error;
  return error != 0 ? -1 : result;
}

// The account name of `uid` in the host's account list; empty for none.
[[gnu::cold]] std::string AccountName(uid_t uid) {
  const int fd = ::open(kAccounts, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  char block[4096];
  for (ssize_t got; text.size() < kAccountsLimit && (got = ::read(fd, block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, uid);
  const std::string_view number(digits, static_cast<std::size_t>(end.ptr - digits));
  for (std::size_t line = 0; line < text.size();) {
    std::size_t stop = text.find('\n', line);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view entry(text.data() + line, stop - line);
    // name:password:uid:...
    const std::size_t first = entry.find(':');
    const std::size_t second = first == entry.npos ? entry.npos : entry.find(':', first + 1);
    const std::size_t third = second == entry.npos ? entry.npos : entry.find(':', second + 1);
    if (third != entry.npos && entry.substr(second + 1, third - second - 1) == number) {
      return std::string(entry.substr(0, first));
    }
    line = stop + 1;
  }
  return {};
}

}  // namespace

bool OthersMayWrite(uid_t folder_owner, mode_t folder_mode, uid_t user) {
  return folder_owner != user || (folder_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool MayFollow(uid_t link_owner, uid_t folder_owner, mode_t folder_mode, uid_t user) {
  if (!OthersMayWrite(folder_owner, folder_mode, user) || link_owner == user) return true;
  return user != 0 && link_owner == folder_owner;
}

std::optional<ForeignLink> RefusedLink(const std::string& link, uid_t link_owner) {
  const uid_t me = ::geteuid();
  if (link_owner == me) return std::nullopt;  // the run's own: nothing to ask
  struct stat folder;
  if (::stat(FolderPart(link).c_str(), &folder) == 0 && MayFollow(link_owner, folder.st_uid, folder.st_mode, me)) {
    return std::nullopt;
  }
  return ForeignLink{link, link_owner};
}

int OpenFollowingAllowedLinks(const std::string& path, int flags, mode_t mode, std::optional<ForeignLink>* refused) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // ELOOP: a link on the way; ENOSYS: a kernel without openat2 (before 5.6).
  if (fd >= 0 || (errno != ELOOP && errno != ENOSYS)) return static_cast<int>(fd);
  return Walk(path, flags, mode, true, refused);
}

std::optional<ForeignLink> RefusedLinkOnWay(const std::string& path) {
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) ::close(static_cast<int>(fd));
  if (fd >= 0 || (errno != ELOOP && errno != ENOSYS)) return std::nullopt;  // no link on the way
  std::optional<ForeignLink> refused;
  (void)Walk(path, 0, 0, false, &refused);
  return refused;
}

std::string RefusalWords(const ForeignLink& link) {
  std::string words = "a symbolic link of user ";
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, link.owner);
  words.append(digits, end.ptr);
  const std::string name = AccountName(link.owner);
  if (!name.empty()) words.append(" (").append(name).append(")");
  return words.append(" in a folder others may write, which the run does not follow");
}

}  // namespace chtbcn::host
