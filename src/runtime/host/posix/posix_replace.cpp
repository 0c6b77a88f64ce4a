#include "runtime/host/posix/posix_replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace chtbcn::host {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kTemporaryNameTries = 16;
constexpr const char* kSecurityLabel = "security.selinux";

// `number` in decimal at the end of `text`.
void AppendNumber(std::string& text, long number) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  text.append(digits, end.ptr);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

Examined Examine(const std::string& path) {
  Examined found;
  found.target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (::lstat(found.target.c_str(), &found.info) != 0) {
      found.error = errno;
      return found;
    }
    if (!S_ISLNK(found.info.st_mode)) {
      found.exists = true;
      return found;
    }
    char link[PATH_MAX];
    const ssize_t size = ::readlink(found.target.c_str(), link, sizeof link);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof link) {
      found.error = size < 0 ? errno : ENAMETOOLONG;
      return found;
    }
    const std::string to(link, static_cast<std::size_t>(size));
    found.target = !to.empty() && to[0] == '/' ? to : DirectoryOf(found.target) + "/" + to;
  }
  found.error = ELOOP;
  return found;
}

namespace {

// The extended attributes of a file: none, only a security label (which a new
// file in the same directory gets from the policy, and which is compared), or
// others that a new file would lack.
enum class Attributes { kNone, kLabelOnly, kOthers };

Attributes AttributesOf(const std::string& path) {
  char names[1024];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  if (size < 0) return (errno == ENOTSUP || errno == ENOSYS) ? Attributes::kNone : Attributes::kOthers;
  Attributes found = Attributes::kNone;
  for (ssize_t at = 0; at < size;) {
    const std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name != kSecurityLabel) return Attributes::kOthers;
    found = Attributes::kLabelOnly;
  }
  return found;
}

bool SameLabel(const std::string& path, int fd) {
  char old_label[256], new_label[256];
  const ssize_t old_size = ::lgetxattr(path.c_str(), kSecurityLabel, old_label, sizeof old_label);
  const ssize_t new_size = ::fgetxattr(fd, kSecurityLabel, new_label, sizeof new_label);
  return old_size >= 0 && old_size == new_size &&
         std::string_view(old_label, static_cast<std::size_t>(old_size)) ==
             std::string_view(new_label, static_cast<std::size_t>(new_size));
}

bool Writable(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// A folder on a file system that has no free inode takes no new entry.
bool TakesNewEntry(const std::string& directory) { return FreeEntries(directory) != 0; }

// Can a file of this run be given `uid` and `gid`? (Root is taken to have the
// right; the run itself finds out by trying.)
bool CanOwn(uid_t uid, gid_t gid) {
  const uid_t me = ::geteuid();
  if (me == 0) return true;
  if (uid != me) return false;
  if (gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr) + 1));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// The old file's owner, group and permission bits on the new file `fd` (the
// owner first: a change of owner clears the set-id bits). Only what differs is set.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  struct stat fresh;
  if (::fstat(fd, &fresh) != 0) return false;
  if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid || (fresh.st_mode & 07777) != (old.st_mode & 07777)) {
    return ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  return true;
}

}  // namespace

long FreeEntries(const std::string& directory) {
  struct statvfs room;
  // A file system that counts no inodes (f_files 0) makes them as it needs them.
  if (::statvfs(directory.c_str(), &room) != 0 || room.f_files == 0) return -1;
  return static_cast<long>(room.f_favail);
}

OutputPlan PosixReplacements::Plan(const HostLookup& where) {
  const Examined found = Examine(where.path);
  if (!found.exists && found.error != ENOENT) return OutputPlan::kRefused;
  const std::string directory = DirectoryOf(found.target);
  if (!found.exists) {
    return Writable(directory, W_OK | X_OK) && TakesNewEntry(directory) ? OutputPlan::kReplacedWhole
                                                                         : OutputPlan::kRefused;
  }
  if (S_ISCHR(found.info.st_mode)) return OutputPlan::kInPlaceDevice;
  if (!S_ISREG(found.info.st_mode) || !Writable(found.target, W_OK)) return OutputPlan::kRefused;
  if (found.info.st_nlink > 1) return OutputPlan::kInPlaceHardLinks;
  if (!CanOwn(found.info.st_uid, found.info.st_gid)) return OutputPlan::kInPlaceOwner;
  if (AttributesOf(found.target) == Attributes::kOthers) return OutputPlan::kInPlaceAttributes;
  if (!Writable(directory, W_OK | X_OK) || !TakesNewEntry(directory)) return OutputPlan::kInPlaceDirectory;
  return OutputPlan::kReplacedWhole;
}

namespace {

// The file system's flags of `path` (append-only, immutable), read without
// writing; 0 when they cannot be read.
int FlagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  ::close(fd);
  return flags;
}

// Is `path` where a file system, or a bind mount of a file, is mounted?
bool MountPoint(const std::string& path) {
  struct statx info;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
  return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Why a rename over `target` in `directory` would be refused: 0, or its errno.
int RenameRefusal(const Examined& target, const std::string& directory) {
  struct stat folder;
  if (::stat(directory.c_str(), &folder) != 0) return errno;
  if (target.exists && (target.info.st_dev != folder.st_dev || MountPoint(target.target))) return EBUSY;
  constexpr int kFixed = FS_APPEND_FL | FS_IMMUTABLE_FL;
  if ((FlagsOf(directory) & kFixed) != 0) return EPERM;
  if (target.exists && (FlagsOf(target.target) & kFixed) != 0) return EPERM;
  // A sticky folder keeps another user's file from being replaced.
  const uid_t me = ::geteuid();
  if (target.exists && (folder.st_mode & S_ISVTX) != 0 && me != 0 && target.info.st_uid != me &&
      folder.st_uid != me) {
    return EPERM;
  }
  return 0;
}

}  // namespace

WritePrediction PosixReplacements::PredictCommit(const HostLookup& where, PosixFiles& files) {
  const Examined found = Examine(where.path);
  return files.Predicted(RenameRefusal(found, DirectoryOf(found.target)),
                         ErrorContext{Operation::kCommit, FileKind::kDisk, true});
}

std::string PosixReplacements::TemporaryName(const std::string& target, int attempt) {
  if (pid_ == 0) pid_ = static_cast<long>(::getpid());
  std::string name;
  name.reserve(target.size() + kReplacementSuffix.size() + 24);
  name.append(target).append(kReplacementSuffix);
  AppendNumber(name, pid_);
  if (attempt != 0) AppendNumber(name.append(1, '.'), attempt);
  return name;
}

bool PosixReplacements::CanLinkNameless() {
  if (proc_fd_ < 0) proc_fd_ = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return proc_fd_ == 1;
}

DosResult PosixReplacements::Create(const HostLookup& where, PosixFiles& files) {
  const Examined found = Examine(where.path);
  if (!found.exists && found.error != ENOENT) return files.Refuse(found.error, Operation::kCreate);
  Attributes attributes = Attributes::kNone;
  if (found.exists) {
    // What a new file could not keep: the file is written in place.
    if (!S_ISREG(found.info.st_mode) || found.info.st_nlink > 1) return DosResult::Error(dos::kInvalidFunction);
    attributes = AttributesOf(found.target);
    if (attributes == Attributes::kOthers) return DosResult::Error(dos::kInvalidFunction);
  }
  const mode_t mode = found.exists ? (found.info.st_mode & 0777) : 0666;

  Pending pending;
  pending.target = found.target;
  int fd = -1;
  if (CanLinkNameless()) {
    fd = ::open(DirectoryOf(found.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // A file system without nameless files says so in one of these ways.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return files.Refuse(errno, Operation::kCreate);
    }
    pending.nameless = fd >= 0;
  }
  for (int attempt = 0; fd < 0 && attempt < kTemporaryNameTries; ++attempt) {
    pending.temporary = TemporaryName(found.target, attempt);
    fd = ::open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return files.Refuse(errno, Operation::kCreate);
  }
  if (fd < 0) return files.Refuse(EEXIST, Operation::kCreate);

  if (found.exists) {
    const bool kept =
        KeepOwnerAndMode(fd, found.info) && (attributes != Attributes::kLabelOnly || SameLabel(found.target, fd));
    if (!kept) {
      ::close(fd);
      if (!pending.nameless) ::unlink(pending.temporary.c_str());
      return DosResult::Error(dos::kInvalidFunction);
    }
  }
  // Under a handle of the run's own, which Read, Write and Seek serve.
  const DosResult adopted = files.AdoptDiskFile(fd);
  if (!adopted.ok()) {
    if (!pending.nameless) ::unlink(pending.temporary.c_str());
    return adopted;
  }
  pending.fd = fd;
  pending_[static_cast<uint16_t>(adopted.value)] = std::move(pending);
  return adopted;
}

int PosixReplacements::NameIt(int fd, Pending& pending) {
  std::string self = "/proc/self/fd/";
  AppendNumber(self, fd);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    pending.temporary = TemporaryName(pending.target, attempt);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pending.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, pending.temporary.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

DosResult PosixReplacements::Close(uint16_t handle, OutputClose how, PosixFiles& files) {
  const auto it = pending_.find(handle);
  if (it == pending_.end()) return files.Refuse(EBADF, Operation::kClose);
  Pending pending = std::move(it->second);
  pending_.erase(it);
  const int fd = pending.fd;
  files.Release(handle);

  if (how == OutputClose::kDiscard) {
    ::close(fd);
    if (!pending.nameless) ::unlink(pending.temporary.c_str());
    return DosResult::Success();
  }
  // A nameless file gets its temporary name only now, whole, and is moved over
  // the old one at once: only a kill in between leaves it behind. A named one is
  // closed first, so that a failure that the close reports still keeps the old file.
  if (pending.nameless) {
    const int error = NameIt(fd, pending);
    if (error != 0) {
      ::close(fd);
      return files.Refuse(error, Operation::kCommit);
    }
  } else if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(pending.temporary.c_str());
    return files.Refuse(error, Operation::kCommit);
  }
  if (::rename(pending.temporary.c_str(), pending.target.c_str()) != 0) {
    const int error = errno;
    ::unlink(pending.temporary.c_str());
    if (pending.nameless) ::close(fd);
    return files.Refuse(error, Operation::kCommit);
  }
  // The new text is in place; a failure that the close reports now comes too late to keep the old.
  if (pending.nameless) ::close(fd);
  return DosResult::Success();
}

}  // namespace chtbcn::host
