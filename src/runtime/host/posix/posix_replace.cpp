#include "runtime/host/posix/posix_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/host/own_short_names.h"
#include "runtime/host/posix/posix_access_list.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace chtbcn::host {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kTries = 4;           // for a name that other runs are taking and leaving at the same moment
constexpr int kOverflowNames = 16;  // the run's own names in the folder: its process id, then ".1" to ".15"
constexpr std::size_t kInPlaceBlock = 512;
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
    struct statx info {};
    if (::statx(AT_FDCWD, found.target.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID, &info) != 0) {
      found.error = errno;
      return found;
    }
    if (!S_ISLNK(info.stx_mode)) {
      found.exists = true;
      found.mode = info.stx_mode;
      found.uid = info.stx_uid;
      found.gid = info.stx_gid;
      found.links = info.stx_nlink;
      found.mount_root = (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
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

long FreeEntries(const std::string& directory) {
  struct statvfs room;
  // A file system that counts no inodes (f_files 0) makes them as it needs them.
  if (::statvfs(directory.c_str(), &room) != 0 || room.f_files == 0) return -1;
  return static_cast<long>(room.f_favail);
}

namespace {

// The extended attributes of a file that a new file would not simply get: a
// security label (which a new file in the same directory gets from the policy,
// and which is compared), an access-control list (compared with what the
// directory gives a new file), and any other.
struct Attributes {
  bool label = false;
  bool access_list = false;
  bool others = false;
};

Attributes AttributesOf(const std::string& path) {
  Attributes found;
  char names[1024];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  if (size < 0) {
    found.others = errno != ENOTSUP && errno != ENOSYS;
    return found;
  }
  for (ssize_t at = 0; at < size;) {
    const std::string_view name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name == kSecurityLabel) {
      found.label = true;
    } else if (name == kAccessListAttribute) {
      found.access_list = true;
    } else {
      found.others = true;
    }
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
bool KeepOwnerAndMode(int fd, const Examined& old) {
  struct stat fresh;
  if (::fstat(fd, &fresh) != 0) return false;
  const bool owner_differs = fresh.st_uid != old.uid || fresh.st_gid != old.gid;
  if (owner_differs && ::fchown(fd, old.uid, old.gid) != 0) return false;
  if (owner_differs || (fresh.st_mode & 07777) != (old.mode & 07777)) return ::fchmod(fd, old.mode & 07777) == 0;
  return true;
}

// Does `name` still name the file `fd` has open?
bool Names(int fd, const std::string& name) {
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::lstat(name.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

bool OwnFolder(const std::string& folder, uid_t user) {
  struct stat info;
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user;
}

// A name of the folder of taken names: a process id, and a number after a dot.
bool IsOverflowName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view pid = name.substr(0, dot);
  const std::string_view attempt = dot == std::string_view::npos ? std::string_view("0") : name.substr(dot + 1);
  auto digits = [](std::string_view part) { return !part.empty() && part.find_first_not_of("0123456789") == part.npos; };
  return digits(pid) && digits(attempt);
}

// The ways of giving a new file a name: 0 or an errno.
//
// A nameless file, locked already, linked under `name`.
int LinkNameless(int& fd, mode_t, const std::string& name) {
  std::string self = "/proc/self/fd/";
  AppendNumber(self, fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A new file under `name`, locked. Between its creation and the lock another run
// may take it for a dead run's and remove it: then the name is tried again.
int CreateNamed(int& fd, mode_t mode, const std::string& name) {
  const int created = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
  if (created < 0) return errno;
  if (::flock(created, LOCK_EX | LOCK_NB) != 0 || !Names(created, name)) {
    ::close(created);
    return EEXIST;
  }
  fd = created;
  return 0;
}

// The failures of a link or rename that writing the file in place survives
// (and of the lock, on a file system that has none).
bool InPlaceSurvives(int error) {
  switch (error) {
    case ENOLCK:
    case ENOENT:  // the descriptor's name under /proc, where it has none
    case EBUSY:
    case EPERM:
    case EACCES:
    case EEXIST:
    case ENAMETOOLONG:
    case EXDEV:
    case EMLINK:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

TemporaryNames TemporaryNamesOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(target).substr(start);
  const std::string folder = target.substr(0, start);
  return TemporaryNames{folder + OwnShortName(name, OwnEntry::kNewFile),
                        folder + OwnShortName(name, OwnEntry::kTakenNames)};
}

TemporaryNames EarlierTemporaryNamesOf(const std::string& target) {
  constexpr std::string_view kTemporarySuffix = ".chtbcn";
  constexpr std::string_view kOverflowSuffix = ".d";  // behind the temporary name: the folder
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - kTemporarySuffix.size() - kOverflowSuffix.size();
  const std::size_t stem = start + std::min(target.size() - start, room);
  TemporaryNames names;
  names.fixed.append(target, 0, stem).append(kTemporarySuffix);
  names.overflow = names.fixed + std::string(kOverflowSuffix);
  return names;
}

Occupant ClearLeftover(const std::string& name, uid_t user) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? Occupant::kNothing : Occupant::kForeign;
  if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_nlink != 1) return Occupant::kForeign;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_WRONLY | kFlags);
  if (fd < 0) return errno == ENOENT ? Occupant::kNothing : Occupant::kForeign;
  Occupant found = Occupant::kForeign;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    found = errno == EWOULDBLOCK ? Occupant::kLive : Occupant::kForeign;
  } else if (!Names(fd, name)) {
    found = Occupant::kNothing;  // its run renamed it away before the lock was had
  } else {
    found = ::unlink(name.c_str()) == 0 ? Occupant::kRemoved : Occupant::kForeign;
  }
  ::close(fd);
  return found;
}

bool PosixReplacements::AppendOnlyFolder(const std::string& directory) {
  if (directory == folder_) return folder_append_only_;
  struct statx info {};
  folder_ = directory;
  folder_append_only_ = ::statx(AT_FDCWD, directory.c_str(), 0, STATX_TYPE, &info) == 0 &&
                        (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_APPEND) != 0;
  return folder_append_only_;
}

struct PosixReplacements::Decision {
  OutputPlan plan = OutputPlan::kReplacedWhole;
  Examined found;
  std::string directory;  // of the file replaced
  Attributes attributes;
};

PosixReplacements::Decision PosixReplacements::Decide(const HostLookup& where, bool foresee) {
  Decision decision;
  decision.found = Examine(where.path);
  const Examined& found = decision.found;
  OutputPlan& plan = decision.plan;
  if (!found.exists && found.error != ENOENT) {
    plan = OutputPlan::kRefused;
    return decision;
  }
  decision.directory = DirectoryOf(found.target);
  const std::string& directory = decision.directory;
  if (found.exists) {
    if (S_ISCHR(found.mode)) {
      plan = OutputPlan::kInPlaceDevice;
    } else if (!S_ISREG(found.mode) || (foresee && !Writable(found.target, W_OK))) {
      plan = OutputPlan::kRefused;
    } else if (found.mount_root) {
      plan = OutputPlan::kInPlaceMountPoint;
    } else if (found.links > 1) {
      plan = OutputPlan::kInPlaceHardLinks;
    } else if (foresee && !CanOwn(found.uid, found.gid)) {  // the run finds it out by trying to give them
      plan = OutputPlan::kInPlaceOwner;
    } else {
      decision.attributes = AttributesOf(found.target);
      if (decision.attributes.others) {
        plan = OutputPlan::kInPlaceAttributes;
      } else if (decision.attributes.access_list && !AccessListForNewFile(found.target, directory, found.mode)) {
        plan = OutputPlan::kInPlaceAccessList;
      }
    }
    if (plan != OutputPlan::kReplacedWhole) return decision;
  }
  // A folder on a file system without a free inode takes no new entry either.
  if (foresee && (!Writable(directory, W_OK | X_OK) || FreeEntries(directory) == 0)) {
    plan = found.exists ? OutputPlan::kInPlaceDirectory : OutputPlan::kRefused;
  } else if (AppendOnlyFolder(directory)) {
    plan = OutputPlan::kInPlaceAppendOnly;
  } else if (foresee) {
    plan = NamesPlan(TemporaryNamesOf(found.target));
  }
  return decision;
}

OutputPlan PosixReplacements::NamesPlan(const TemporaryNames& names) {
  const uid_t me = User();
  struct stat info;
  // The fixed name free: the run takes it. A file of the run's user there is a
  // dead run's leftover, which the run removes, or a live run's, beside which it
  // takes a name of its own in the folder, as it does beside anything else.
  if (::lstat(names.fixed.c_str(), &info) != 0) return OutputPlan::kReplacedWhole;
  const bool fixed_ours = S_ISREG(info.st_mode) && info.st_uid == me;
  if (::lstat(names.overflow.c_str(), &info) != 0) return OutputPlan::kReplacedWhole;  // the run makes the folder
  if (!S_ISDIR(info.st_mode) || info.st_uid != me) {
    return fixed_ours ? OutputPlan::kReplacedWhole : OutputPlan::kInPlaceNamesTaken;
  }
  // Files of others among the run's own names: which one a run wants depends on its process id.
  OutputPlan plan = OutputPlan::kReplacedWhole;
  if (DIR* dir = ::opendir(names.overflow.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = names.overflow + "/" + entry->d_name;
      if (IsOverflowName(entry->d_name) && ::lstat(name.c_str(), &info) == 0 &&
          (!S_ISREG(info.st_mode) || info.st_uid != me)) {
        plan = OutputPlan::kDependsOnProcessId;
      }
    }
    ::closedir(dir);
  }
  return plan;
}

uid_t PosixReplacements::User() {
  if (!user_known_) {
    user_ = ::geteuid();
    user_known_ = true;
  }
  return user_;
}

OutputPlan PosixReplacements::Plan(const HostLookup& where) { return Decide(where, true).plan; }

bool PosixReplacements::CanLinkNameless() {
  if (proc_fd_ < 0) proc_fd_ = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return proc_fd_ == 1;
}

int PosixReplacements::Claim(Pending& pending, int (*make)(int& fd, mode_t mode, const std::string& name)) {
  int error = EEXIST;
  for (int tries = 0; tries < kTries && error == EEXIST; ++tries) {
    error = make(pending.fd, pending.mode, pending.fixed);
    if (error == 0) {
      pending.temporary = pending.fixed;
      return 0;
    }
    if (error == EEXIST) {
      const Occupant occupant = ClearLeftover(pending.fixed, User());
      if (occupant == Occupant::kLive || occupant == Occupant::kForeign) break;
    }
  }
  if (error != EEXIST) return error;
  // Another run holds the fixed name: one of this run's own, in the folder of taken names.
  const std::string& folder = pending.overflow;
  std::string own = folder + "/";
  AppendNumber(own, static_cast<long>(::getpid()));
  for (int tries = 0; tries < kTries; ++tries) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (!OwnFolder(folder, User())) return EEXIST;
    int taken = 0;
    for (int attempt = 0; attempt < kOverflowNames && taken < kOverflowNames + kTries;) {
      std::string name = own;
      if (attempt != 0) AppendNumber(name.append(1, '.'), attempt);
      error = make(pending.fd, pending.mode, name);
      if (error == 0) {
        pending.temporary = std::move(name);
        return 0;
      }
      if (error == ENOENT) break;  // another run emptied the folder and removed it: made again
      if (error != EEXIST) return error;
      ++taken;
      const Occupant occupant = ClearLeftover(name, User());
      if (occupant == Occupant::kLive || occupant == Occupant::kForeign) ++attempt;
    }
    if (error != ENOENT) return EEXIST;
  }
  return EEXIST;
}

void PosixReplacements::ClearOverflow(const std::string& folder) {
  struct stat info;
  // The one request of a run with nothing left behind by others.
  if (::lstat(folder.c_str(), &info) != 0) return;
  const uid_t me = User();
  if (!S_ISDIR(info.st_mode) || info.st_uid != me) return;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (IsOverflowName(entry->d_name)) (void)ClearLeftover(folder + "/" + entry->d_name, me);
    }
    ::closedir(dir);
  }
  (void)::rmdir(folder.c_str());  // only when it is empty: a live run's name stays
}

void PosixReplacements::Drop(Pending& pending) {
  if (!pending.temporary.empty()) ::unlink(pending.temporary.c_str());  // still locked: no other run took it
  if (pending.fd >= 0) ::close(pending.fd);
  pending.fd = -1;
  if (!pending.temporary.empty() && pending.temporary != pending.fixed) {  // a name in the folder
    (void)::rmdir(pending.overflow.c_str());
  }
  pending.temporary.clear();
}

DosResult PosixReplacements::Create(const HostLookup& where, PosixFiles& files) {
  Decision decision = Decide(where, false);
  const Examined& found = decision.found;
  if (decision.plan != OutputPlan::kReplacedWhole) {
    return found.exists || found.error == ENOENT ? DosResult::Error(dos::kInvalidFunction)
                                                 : files.Refuse(found.error, Operation::kCreate);
  }
  Pending pending;
  pending.target = found.target;
  TemporaryNames names = TemporaryNamesOf(found.target);
  pending.fixed = std::move(names.fixed);
  pending.overflow = std::move(names.overflow);
  pending.mode = found.exists ? (found.mode & 0777) : 0666;
  if (CanLinkNameless()) {
    pending.fd = ::open(decision.directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, pending.mode);
    // A file system without nameless files says so in one of these ways.
    if (pending.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return files.Refuse(errno, Operation::kCreate);
    }
    pending.nameless = pending.fd >= 0;
  }
  if (!pending.nameless) {
    const int error = Claim(pending, CreateNamed);
    if (error != 0) return files.Refuse(error, Operation::kCreate);
  }

  if (found.exists) {
    const bool kept = KeepOwnerAndMode(pending.fd, found) &&
                      (!decision.attributes.label || SameLabel(found.target, pending.fd)) &&
                      (!decision.attributes.access_list || SameAccessList(found.target, pending.fd));
    if (!kept) {
      Drop(pending);
      return DosResult::Error(dos::kInvalidFunction);
    }
  }
  // Under a handle of the run's own, which Read, Write and Seek serve.
  const DosResult adopted = files.AdoptDiskFile(pending.fd);
  if (!adopted.ok()) {
    pending.fd = -1;  // closed by the adoption
    Drop(pending);
    return adopted;
  }
  pending_[static_cast<uint16_t>(adopted.value)] = std::move(pending);
  return adopted;
}

DosResult PosixReplacements::InPlace(Pending& pending, PosixFiles& files) {
  const int fd = ::open(pending.target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, pending.mode);
  int error = fd < 0 ? errno : ::ftruncate(fd, 0) != 0 ? errno : 0;
  char block[kInPlaceBlock];
  for (off_t at = 0; error == 0;) {
    const ssize_t got = ::pread(pending.fd, block, sizeof block, at);
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    if (!WriteAll(fd, block, static_cast<std::size_t>(got))) error = errno != 0 ? errno : ENOSPC;
    at += got;
  }
  if (fd >= 0 && ::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  ::close(pending.fd);
  return error == 0 ? DosResult::Success() : files.Refuse(error, Operation::kCommit);
}

DosResult PosixReplacements::Close(uint16_t handle, OutputClose how, PosixFiles& files) {
  const auto it = pending_.find(handle);
  if (it == pending_.end()) return files.Refuse(EBADF, Operation::kClose);
  Pending pending = std::move(it->second);
  pending_.erase(it);
  files.Release(handle);

  if (how == OutputClose::kDiscard) {
    Drop(pending);
    return DosResult::Success();
  }
  // A nameless file is locked and named only now, whole, and moved over the old
  // one at once: only a kill in between leaves it behind, under its temporary name.
  int error = 0;
  if (pending.nameless) {
    error = ::flock(pending.fd, LOCK_EX | LOCK_NB) != 0 ? errno : Claim(pending, LinkNameless);
  }
  if (error == 0 && ::rename(pending.temporary.c_str(), pending.target.c_str()) != 0) {
    error = errno;
    ::unlink(pending.temporary.c_str());
  }
  DosResult result = DosResult::Success();
  if (error == 0) {
    ::close(pending.fd);  // the new text is in place: a failure the close reports comes too late to keep the old
  } else if (InPlaceSurvives(error)) {
    result = InPlace(pending, files);
  } else {
    ::close(pending.fd);
    result = files.Refuse(error, Operation::kCommit);
  }
  ClearOverflow(pending.overflow);  // the name is given up: its room holds the folder's
  // What runs of earlier versions left, by the same rules.
  const TemporaryNames earlier = EarlierTemporaryNamesOf(pending.target);
  (void)ClearLeftover(earlier.fixed, User());
  ClearOverflow(earlier.overflow);
  return result;
}

}  // namespace chtbcn::host
