#include "runtime/host/posix/posix_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/host/posix/posix_access_list.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace chtbcn::host {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kTries = 4;           // for a name that other runs are taking and leaving at the same moment
constexpr int kOverflowNames = 16;  // the run's own names in the folder: attempts 0 to 15 of its process id
constexpr mode_t kOwnFolderMode = 0700;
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
    if (std::optional<ForeignLink> refused = RefusedLink(found.target, info.stx_uid)) {
      found.error = EACCES;
      found.refused = std::move(refused);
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

// Does `name` in `dir` still name the file `fd` has open?
bool Names(int fd, int dir, const std::string& name) {
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// The names in the folder open as `fd`, all of the program's own form: 0;
// ENOENT when the folder has been removed since it was opened; EEXIST when a
// name is not of that form (or the folder cannot be read).
[[gnu::noinline]] int OwnNames(int fd, std::vector<std::string>& names) {
  alignas(struct dirent64) char buffer[4096];
  for (;;) {
    const long size = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (size == 0) return 0;
    if (size < 0) return errno == ENOENT ? ENOENT : EEXIST;
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (!IsOverflowEntryName(name)) return EEXIST;
      names.emplace_back(name);
    }
  }
}

// The folder of taken names, as the run may use it: opened once, without
// following a link, and the run's own only when it is a folder of the run's
// user with bits 0700 (a set-group-ID bit aside), holding only names of the
// program's own form.
struct OwnFolder {
  int fd = -1;
  int error = 0;  // ENOENT: nothing at that name (any more); EEXIST: something that is not the run's folder
  std::vector<std::string> names;
};

// `user` gives the run's user id, asked only where there is a folder.
template <typename User>
OwnFolder OpenOwnFolder(const std::string& path, User user) {
  OwnFolder folder;
  folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (folder.fd < 0) {
    folder.error = errno == ENOENT ? ENOENT : EEXIST;
    return folder;
  }
  struct stat info;
  const bool own = ::fstat(folder.fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user() &&
                   (info.st_mode & 07777 & ~S_ISGID) == kOwnFolderMode;
  const int error = own ? OwnNames(folder.fd, folder.names) : EEXIST;
  if (error != 0) {
    ::close(folder.fd);
    folder = OwnFolder{-1, error, {}};
  }
  return folder;
}

// The ways of giving a new file a name: 0 or an errno.
//
// A nameless file, locked already, linked under `name` in `dir`.
int LinkNameless(int& fd, mode_t, int dir, const std::string& name) {
  std::string self = "/proc/self/fd/";
  AppendNumber(self, fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A new file under `name` in `dir`, locked. Between its creation and the lock
// another run may take it for a dead run's and remove it: then the name is tried again.
int CreateNamed(int& fd, mode_t mode, int dir, const std::string& name) {
  const int created =
      ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
  if (created < 0) return errno;
  if (::flock(created, LOCK_EX | LOCK_NB) != 0 || !Names(created, dir, name)) {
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

Occupant ClearLeftover(int dir, const std::string& name, uid_t user) {
  struct stat info;
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Occupant::kNothing : Occupant::kForeign;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_nlink != 1) return Occupant::kForeign;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::openat(dir, name.c_str(), O_WRONLY | kFlags);
  if (fd < 0) return errno == ENOENT ? Occupant::kNothing : Occupant::kForeign;
  Occupant found = Occupant::kForeign;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    found = errno == EWOULDBLOCK ? Occupant::kLive : Occupant::kForeign;
  } else if (!Names(fd, dir, name)) {
    found = Occupant::kNothing;  // its run renamed it away before the lock was had
  } else {
    found = ::unlinkat(dir, name.c_str(), 0) == 0 ? Occupant::kRemoved : Occupant::kForeign;
  }
  ::close(fd);
  return found;
}

const PosixReplacements::FolderFacts& PosixReplacements::FactsOf(const std::string& directory) {
  if (directory == folder_) return folder_facts_;
  struct statx info {};
  folder_ = directory;
  folder_facts_ = FolderFacts{};
  if (::statx(AT_FDCWD, directory.c_str(), 0, STATX_TYPE | STATX_MODE | STATX_UID, &info) == 0) {
    folder_facts_.known = true;
    folder_facts_.append_only = (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_APPEND) != 0;
    folder_facts_.owner = info.stx_uid;
    folder_facts_.mode = info.stx_mode;
  }
  return folder_facts_;
}

bool PosixReplacements::LeftoversAtFixedName(const FolderFacts& facts) {
  return facts.known && !OthersMayWrite(facts.owner, facts.mode, User());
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
  } else if (FactsOf(directory).append_only) {
    plan = OutputPlan::kInPlaceAppendOnly;
  } else if (foresee) {
    plan = NamesPlan(TemporaryNamesOf(found.target), LeftoversAtFixedName(FactsOf(directory)));
  }
  return decision;
}

OutputPlan PosixReplacements::NamesPlan(const TemporaryNames& names, bool leftovers_at_fixed) {
  const uid_t me = User();
  struct stat info;
  // The fixed name free: the run takes it. A file of the run's user there, in a
  // folder that is the run's alone, is a dead run's leftover, which the run
  // removes, or a live run's, beside which it takes a name of its own in the
  // folder, as it does beside anything else.
  if (::lstat(names.fixed.c_str(), &info) != 0) return OutputPlan::kReplacedWhole;
  const bool fixed_ours = leftovers_at_fixed && S_ISREG(info.st_mode) && info.st_uid == me && info.st_nlink == 1;
  OwnFolder folder = OpenOwnFolder(names.overflow, [me] { return me; });
  if (folder.error == ENOENT) return OutputPlan::kReplacedWhole;  // the run makes the folder
  if (folder.error != 0) return fixed_ours ? OutputPlan::kReplacedWhole : OutputPlan::kInPlaceNamesTaken;
  // Files of others among the run's own names: which one a run wants depends on its process id.
  OutputPlan plan = OutputPlan::kReplacedWhole;
  for (const std::string& name : folder.names) {
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(info.st_mode) || info.st_uid != me)) {
      plan = OutputPlan::kDependsOnProcessId;
    }
  }
  ::close(folder.fd);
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

int PosixReplacements::Claim(Pending& pending, Make make) {
  int error = EEXIST;
  for (int tries = 0; tries < kTries; ++tries) {
    error = make(pending.fd, pending.mode, AT_FDCWD, pending.names.fixed);
    if (error == 0) {
      pending.temporary = pending.names.fixed;
      return 0;
    }
    // Asked only now: a run whose fixed name is free never needs its user id.
    if (error != EEXIST || !LeftoversAtFixedName(FactsOf(DirectoryOf(pending.target)))) break;
    const Occupant occupant = ClearLeftover(AT_FDCWD, pending.names.fixed, User());
    if (occupant == Occupant::kLive || occupant == Occupant::kForeign) break;
  }
  if (error != EEXIST) return error;
  // Another run holds the fixed name (or, in a folder others may write, anyone
  // may have put anything there): one of this run's own, in the folder of taken names.
  for (int tries = 0; tries < kTries; ++tries) {
    if (::mkdir(pending.names.overflow.c_str(), kOwnFolderMode) != 0 && errno != EEXIST) return errno;
    const OwnFolder folder = OpenOwnFolder(pending.names.overflow, [this] { return User(); });
    if (folder.error == ENOENT) continue;  // another run emptied the folder and removed it: made again
    if (folder.error != 0) return EEXIST;  // not the run's: the bulletin is written in place
    error = ClaimInFolder(pending, make, folder.fd);
    if (error == 0) {
      pending.folder = folder.fd;
      return 0;
    }
    ::close(folder.fd);
    if (error != ENOENT) return error;  // ENOENT: removed since it was opened
  }
  return EAGAIN;
}

int PosixReplacements::ClaimInFolder(Pending& pending, Make make, int folder) {
  const long pid = static_cast<long>(::getpid());
  int error = EEXIST;
  for (int attempt = 0, taken = 0; attempt < kOverflowNames && taken < kOverflowNames + kTries;) {
    std::string name = OverflowEntryName(pid, attempt);
    error = make(pending.fd, pending.mode, folder, name);
    if (error == 0) {
      pending.temporary = std::move(name);
      return 0;
    }
    if (error != EEXIST) return error;
    ++taken;
    const Occupant occupant = ClearLeftover(folder, name, User());
    if (occupant == Occupant::kLive || occupant == Occupant::kForeign) ++attempt;
  }
  return EEXIST;
}

void PosixReplacements::ClearOverflow(const std::string& path) {
  // The one request of a run with nothing left behind by others.
  const OwnFolder folder = OpenOwnFolder(path, [this] { return User(); });
  if (folder.error != 0) return;
  for (const std::string& name : folder.names) (void)ClearLeftover(folder.fd, name, User());
  ::close(folder.fd);
  (void)::rmdir(path.c_str());  // only when it is empty: a live run's name stays
}

void PosixReplacements::Drop(Pending& pending) {
  if (!pending.temporary.empty()) ::unlinkat(pending.folder, pending.temporary.c_str(), 0);  // still locked: no other run took it
  if (pending.fd >= 0) ::close(pending.fd);
  pending.fd = -1;
  if (pending.folder != AT_FDCWD) {
    ::close(pending.folder);
    pending.folder = AT_FDCWD;
    (void)::rmdir(pending.names.overflow.c_str());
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
  pending.names = TemporaryNamesOf(found.target);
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
    if (error == EAGAIN) {  // other runs took the names and gave them up at the same moment, every time
      DosResult lost = files.Refuse(error, Operation::kCreate);
      lost.error = 0;
      lost.failure = DeviceFailure{DeviceFailureKind::kSharingViolation, true};
      return lost;
    }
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
  if (error == 0 && ::renameat(pending.folder, pending.temporary.c_str(), AT_FDCWD, pending.target.c_str()) != 0) {
    error = errno;
    ::unlinkat(pending.folder, pending.temporary.c_str(), 0);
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
  if (pending.folder != AT_FDCWD) ::close(pending.folder);
  ClearOverflow(pending.names.overflow);  // the name is given up
  // What runs of earlier versions left under their names, by the same rules.
  // The user is asked only where something stands there.
  const TemporaryNames earlier = EarlierTemporaryNamesOf(pending.target);
  struct stat info;
  if (::lstat(earlier.fixed.c_str(), &info) == 0 && LeftoversAtFixedName(FactsOf(DirectoryOf(pending.target)))) {
    (void)ClearLeftover(AT_FDCWD, earlier.fixed, User());
  }
  ClearOverflow(earlier.overflow);
  return result;
}

}  // namespace chtbcn::host
