#include "runtime/host/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "runtime/host/dosbox_short_names.h"
#include "runtime/host/posix/posix_errors.h"
#include "runtime/host/posix/posix_replace.h"
#include "runtime/name_part.h"

namespace chtbcn::host {
namespace {

constexpr int64_t kNanoseconds = 1000 * 1000 * 1000;
constexpr int64_t kCoarsestStampStep = 2 * kNanoseconds;

// A file whose last change, by the later of its two time stamps, is at least
// the coarsest step of any host file system's stamps (FAT's two seconds) before
// now: a change from now on gets a stamp of its own.
bool Settled(const std::array<int64_t, 7>& stamp) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t last_change = std::max(stamp[3] * kNanoseconds + stamp[4], stamp[5] * kNanoseconds + stamp[6]);
  return last_change + kCoarsestStampStep <= now.tv_sec * kNanoseconds + now.tv_nsec;
}

// What a file is and when it last changed: device, inode, size, and the
// modification and status-change times.
std::array<int64_t, 7> StampOf(const struct stat& info) {
  return {static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec),
          static_cast<int64_t>(info.st_ctim.tv_sec), static_cast<int64_t>(info.st_ctim.tv_nsec)};
}

// Every open: never the controlling terminal, never inherited, and never a wait
// for a peer (a FIFO without a writer, a lease held by another program).
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

enum class State { kMissing, kDirectory, kOther };

State Probe(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return State::kMissing;
  return S_ISDIR(info.st_mode) ? State::kDirectory : State::kOther;
}

bool IsPeer(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// `root` and the first `count` parts.
std::string JoinFirst(const std::string& root, const std::vector<std::string>& parts, std::size_t count) {
  std::string path = root;
  for (std::size_t i = 0; i < count; ++i) path = JoinPath(path, parts[i]);
  return path;
}

struct Entry {
  std::string name;
  State state = State::kMissing;  // kMissing: not known yet
  bool dosbox_short_name = false;  // found as the name DOSBox shows for it
};

bool IsDirectoryEntry(const std::string& directory, Entry& entry) {
  if (entry.state == State::kMissing) entry.state = Probe(JoinPath(directory, entry.name));
  return entry.state == State::kDirectory;
}

// A folder's entries in the order the host lists them, and where in that order
// "." and ".." came, which only DOSBox's names count.
struct Listing {
  std::vector<Entry> entries;
  std::size_t dot_at[2] = {0, 0};
};

Listing List(const std::string& directory) {
  Listing listing;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return listing;
  while (const dirent* found = ::readdir(dir)) {
    const char* name = found->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      listing.dot_at[name[1] == '\0' ? 0 : 1] = listing.entries.size();
      continue;
    }
    Entry entry{name, State::kMissing};
    if (found->d_type == DT_DIR) entry.state = State::kDirectory;
    if (found->d_type != DT_DIR && found->d_type != DT_LNK && found->d_type != DT_UNKNOWN) entry.state = State::kOther;
    listing.entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return listing;
}

// A folder as DOSBox numbers it: the whole listing, "." and ".." too, in the
// order the host lists it.
struct DosboxListing {
  DosboxFolder folder;
  std::vector<std::size_t> entry_of;  // of each name, its entry; entries.size() for "." and ".."
};

DosboxListing DosboxNames(const Listing& listing) {
  const std::vector<Entry>& entries = listing.entries;
  std::vector<std::string> names;
  std::vector<std::size_t> entry_of;
  names.reserve(entries.size() + 2);
  entry_of.reserve(entries.size() + 2);
  for (std::size_t i = 0; i <= entries.size(); ++i) {
    for (int dots = 0; dots < 2; ++dots) {
      if (listing.dot_at[dots] != i) continue;
      names.push_back(dots == 0 ? "." : "..");
      entry_of.push_back(entries.size());
    }
    if (i == entries.size()) break;
    names.push_back(entries[i].name);
    entry_of.push_back(i);
  }
  return DosboxListing{DosboxFolder(std::move(names)), std::move(entry_of)};
}

// The entry of a folder that DOSBox calls `part`, if any.
Entry DosboxEntry(const Listing& listing, const std::string& part) {
  const DosboxListing dosbox = DosboxNames(listing);
  const std::optional<std::size_t> found = dosbox.folder.Find(part);
  if (!found || dosbox.entry_of[*found] == listing.entries.size()) return Entry{};
  Entry entry = listing.entries[dosbox.entry_of[*found]];
  entry.dosbox_short_name = true;
  return entry;
}

// Why a new entry `part` in `directory` must not be made: a short name that
// DOSBox would then give another entry than now (the new one's own included),
// with both host files; empty when every name stays.
std::string MovedShortName(const Listing& listing, const std::string& directory, const std::string& part) {
  const DosboxListing dosbox = DosboxNames(listing);
  const std::optional<MovedName> moved = dosbox.folder.MovedByCreating(part);
  if (!moved) return std::string();
  auto host = [&](const std::optional<std::size_t>& index) -> std::string {
    if (!index) return "no file";
    if (*index == dosbox.entry_of.size()) return "the new file";
    const std::size_t entry = dosbox.entry_of[*index];
    return entry == listing.entries.size() ? "the folder itself" : JoinPath(directory, listing.entries[entry].name);
  };
  if (!moved->before) {
    return "a new file " + part + " in " + directory + " would not be DOSBox's " + part + ", which would be " +
           host(moved->after);
  }
  return "a new file " + part + " in " + directory + " would change DOSBox's " + moved->short_name + " from " +
         host(moved->before) + " to " + host(moved->after);
}

// Does the name of a host entry, whose DOS form `form` is, stand for the
// directory part `part`? A name that ends in a '.' is the name without it, as
// DOSBox shows it ("nodes." is NODES).
bool DosFormNames(const std::string& form, const std::string& part) {
  if (form == part) return true;
  return form.size() == part.size() + 1 && form.back() == '.' && form.compare(0, part.size(), part) == 0;
}

// The entry of `directory` (listed as `listing`) that stands for `part` when no
// entry is named exactly so; its name is empty when there is none. On a drive
// of DOSBox's (`dosbox_first`), a part with a `~` is first the entry to which
// DOSBox gives that name, then the one of that exact name.
Entry FindEntry(Listing& listing, const std::string& directory, const std::string& part, bool directory_part,
                bool dosbox_first) {
  std::vector<Entry>& entries = listing.entries;
  if (dosbox_first) {
    Entry entry = DosboxEntry(listing, part);
    if (!entry.name.empty()) return entry;
    for (const Entry& exact : entries) {
      if (exact.name == part) return exact;
    }
  }
  // The same name without regard to case: the first in byte order.
  Entry* best = nullptr;
  for (Entry& entry : entries) {
    if (EqualsIgnoringCase(entry.name, part) && (best == nullptr || entry.name < best->name)) best = &entry;
  }
  if (best != nullptr) return *best;
  if (directory_part) {
    // The one directory whose DOS form is the part; of two or more, none.
    Entry* only = nullptr;
    for (Entry& entry : entries) {
      if (!DosFormNames(DosFormOf(entry.name), part) || !IsDirectoryEntry(directory, entry)) continue;
      if (only != nullptr) return Entry{};
      only = &entry;
    }
    if (only != nullptr) return *only;
  }
  if (dosbox_first || !MayBeDosboxShortName(part)) return Entry{};
  return DosboxEntry(listing, part);
}

// Is `full_name` on a drive of DOSBox's, with a part of the form of DOSBox's
// short names? Then DOSBox's listing decides before the name as written.
bool DosboxNamesFirst(const std::string& full_name, const PosixDrives& drives) {
  const PosixDrive* drive = drives.Find(full_name[0]);
  if (drive == nullptr || !drive->dosbox_names) return false;
  std::size_t start = 2;
  while (start < full_name.size()) {
    std::size_t end = start;
    while (end < full_name.size() && !IsSeparator(full_name[end])) ++end;
    if (MayBeDosboxShortName(std::string_view(full_name).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

int OpenFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// What the host would make of an open of `path` for writing (with reading too
// when `read`), found without it: 0 or the errno the open would give; `peer`
// for a FIFO or a socket, which the open refuses whatever; what a character
// device is.
int WouldOpenForWriting(const std::string& path, bool read, bool* peer, DeviceKind* device) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno;  // a dangling link: ENOENT
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    // Refused either way; the words are those of a FIFO without a reader, or of a socket.
    *peer = true;
    return S_ISSOCK(info.st_mode) || !read ? ENXIO : 0;
  }
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (::faccessat(AT_FDCWD, path.c_str(), read ? R_OK | W_OK : W_OK, AT_EACCESS) != 0) return errno;
  if (S_ISCHR(info.st_mode)) {
    constexpr unsigned kMemoryDevices = 1, kNull = 3, kFull = 7;
    const bool memory = major(info.st_rdev) == kMemoryDevices;
    *device = memory && minor(info.st_rdev) == kNull   ? DeviceKind::kNull
              : memory && minor(info.st_rdev) == kFull ? DeviceKind::kFull
                                                       : DeviceKind::kOther;
    return 0;
  }
  // An immutable or append-only file refuses an open for writing (EPERM), even to root.
  const int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return 0;  // the flags cannot be read: nothing more is known
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0 ? EPERM : 0;
}

}  // namespace

std::optional<DrivePath> PartsOf(const std::string& full_name, const PosixDrives& drives) {
  if (full_name.size() < 2 || full_name[1] != ':') return std::nullopt;
  const PosixDrive* drive = drives.Find(full_name[0]);
  if (drive == nullptr) return std::nullopt;
  DrivePath path{drive->root, {}};
  std::vector<std::string>& parts = path.parts;
  std::string part;
  for (std::size_t i = 2; i < full_name.size(); ++i) {
    const char c = full_name[i];
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return path;
}

std::optional<std::string> PathAsWritten(const std::string& full_name, const PosixDrives& drives) {
  if (full_name.size() < 2 || full_name[1] != ':') return std::nullopt;
  const PosixDrive* drive = drives.Find(full_name[0]);
  if (drive == nullptr) return std::nullopt;
  std::string path;
  path.reserve(drive->root.size() + full_name.size());
  path = drive->root;
  std::size_t i = 2;
  for (;;) {
    while (i < full_name.size() && IsSeparator(full_name[i])) ++i;
    if (i == full_name.size()) return path;
    std::size_t end = i;
    while (end < full_name.size() && !IsSeparator(full_name[end])) ++end;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(full_name, i, end - i);
    i = end;
  }
}

std::string_view LastPart(std::string_view full_name) {
  std::size_t end = full_name.size();
  while (end > 0 && IsSeparator(full_name[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsSeparator(full_name[start - 1])) --start;
  // The drive of a name with no part is no part.
  if (start == 0 && end >= 2 && full_name[1] == ':') start = 2;
  return full_name.substr(start, end - start);
}

HostLookup LookUp(const std::string& root, const std::vector<std::string>& parts, bool dosbox_names) {
  if (parts.empty()) return HostLookup{root, true, true, DosDevice::kNone};
  const std::size_t last = parts.size() - 1;
  auto dosbox_first = [&](std::size_t i) { return dosbox_names && MayBeDosboxShortName(parts[i]); };

  // Walk from the deepest directory that exists as written: as a rule the
  // parent of the last part, at least the root; on a drive of DOSBox's no
  // deeper than the first part with a `~`. What was learnt of the path one
  // part deeper on the way is kept for the walk's first step.
  std::size_t start = last;
  for (std::size_t i = 0; i < last; ++i) {
    if (dosbox_first(i)) {
      start = i;
      break;
    }
  }
  std::string path;
  State below = State::kMissing;
  for (;;) {
    path = JoinFirst(root, parts, start);
    if (start == 0) break;
    const State state = Probe(path);
    if (state == State::kDirectory) break;
    below = state;
    --start;
  }
  State state = State::kDirectory;  // of `path`; the root is taken to be there
  bool by_dosbox = false;           // a part was found by the name DOSBox shows
  for (std::size_t i = start; i < last; ++i) {
    std::string next = JoinPath(path, parts[i]);
    state = dosbox_first(i) ? State::kMissing : i == start ? below : Probe(next);
    if (state == State::kMissing) {
      Listing listing = List(path);
      Entry entry = FindEntry(listing, path, parts[i], true, dosbox_first(i));
      if (entry.name.empty()) return HostLookup{next, false, false, DosDevice::kNone, by_dosbox};
      by_dosbox = by_dosbox || entry.dosbox_short_name;
      next = JoinPath(path, entry.name);
      state = IsDirectoryEntry(path, entry) ? State::kDirectory : State::kOther;
    }
    path = std::move(next);
  }
  if (state != State::kDirectory) {
    return HostLookup{JoinPath(path, parts[last]), false, false, DosDevice::kNone, by_dosbox};
  }

  if (const DosDevice device = DosDeviceOf(parts[last]); device != DosDevice::kNone) {
    return HostLookup{device == DosDevice::kConsole ? "/dev/tty" : "", true, true, device, by_dosbox};
  }
  std::string file = JoinPath(path, parts[last]);
  if (!dosbox_first(last) && Probe(file) != State::kMissing) {
    return HostLookup{file, true, true, DosDevice::kNone, by_dosbox};
  }
  Listing listing = List(path);
  const Entry entry = FindEntry(listing, path, parts[last], false, dosbox_first(last));
  if (!entry.name.empty()) {
    return HostLookup{JoinPath(path, entry.name), true, true, DosDevice::kNone, by_dosbox || entry.dosbox_short_name};
  }
  // A new entry: on a drive of DOSBox's, and for a name of DOSBox's form on any
  // drive, it must leave DOSBox's short names where they are.
  HostLookup missing{file, false, true, DosDevice::kNone, by_dosbox};
  if (dosbox_names || MayBeDosboxShortName(parts[last])) missing.moves_short_name = MovedShortName(listing, path, parts[last]);
  return missing;
}

std::optional<HostLookup> LookUp(const std::string& full_name, const PosixDrives& drives) {
  const std::optional<DrivePath> found = PartsOf(full_name, drives);
  if (!found) return std::nullopt;  // no such drive
  const PosixDrive* drive = drives.Find(full_name[0]);
  return LookUp(found->root, found->parts, drive != nullptr && drive->dosbox_names);
}

PosixFiles::PosixFiles() : handles_(kFirstFileHandle) {
  for (int fd = 0; fd <= 2; ++fd) handles_[fd] = Handle{fd, Kind::kStandard, 0, {}, {}};
}

DosResult PosixFiles::Report(const HostError& error) {
  extended_ = error.extended;
  return Detailed(error.result);
}

DosResult PosixFiles::Fail(int error, const ErrorContext& context) {
  last_errno_ = error;
  return Report(TranslateErrno(error, context));
}

DosResult PosixFiles::Detailed(DosResult result) {
  if (!last_message_.empty()) {
    detail_.message = last_message_;
  } else if (last_errno_ != 0) {
    detail_.message = std::strerror(last_errno_);
  } else {
    detail_.message.clear();
  }
  result.detail = &detail_;
  return result;
}
void PosixFiles::NewRequest() {
  last_errno_ = 0;
  last_message_.clear();
}

void PosixFiles::Reached(const std::string& path, bool stopped) {
  detail_.path = stopped ? FolderOf(path) : path;
  detail_.lookup_stopped = stopped;
}

FileKind PosixFiles::KindOf(const Handle& handle) {
  return handle.kind == Kind::kCharacterDevice || handle.kind == Kind::kNullDevice ? FileKind::kCharacterDevice
                                                                                  : FileKind::kDisk;
}

PosixFiles::Handle* PosixFiles::Find(uint16_t handle) {
  if (handle >= handles_.size() || handles_[handle].kind == Kind::kFree) return nullptr;
  return &handles_[handle];
}

int PosixFiles::HostDescriptor(uint16_t handle) {
  const Handle* const entry = Find(handle);
  return entry == nullptr ? -1 : entry->fd;
}

void PosixFiles::Release(uint16_t handle) {
  if (Handle* const entry = Find(handle)) *entry = Handle{};
}

DosResult PosixFiles::Adopt(int fd, Kind kind, Operation operation) {
  for (uint16_t handle = kFirstFileHandle; handle < kHandles; ++handle) {
    if (handle == handles_.size()) {
      try {
        handles_.emplace_back();
      } catch (const std::bad_alloc&) {
        break;  // no room for one more handle: as when all are taken
      }
    }
    if (handles_[handle].kind == Kind::kFree) {
      handles_[handle] = Handle{fd, kind, 0, {}, {}};
      return DosResult::Success(handle);
    }
  }
  if (fd >= 0) ::close(fd);
  return Fail(EMFILE, ErrorContext{operation, FileKind::kDisk, true});
}

DosResult PosixFiles::Opened(int fd, int flags, Operation operation) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error, ErrorContext{operation, FileKind::kDisk, true});
  }
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {  // opened without a wait: refused all the same
    ::close(fd);
    return Fail(0, ErrorContext{operation, FileKind::kPeer, true});
  }
  if (S_ISDIR(info.st_mode)) {  // a directory opened for reading
    ::close(fd);
    return Fail(EISDIR, ErrorContext{operation, FileKind::kDisk, true});
  }
  if (!S_ISCHR(info.st_mode)) {
    const DosResult adopted = Adopt(fd, Kind::kDiskFile, operation);
    if (adopted.ok()) handles_[adopted.value].stamp = StampOf(info);
    return adopted;
  }
  // A device reads and writes as it always does: waiting for its data.
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error, ErrorContext{operation, FileKind::kCharacterDevice, true});
  }
  return Adopt(fd, Kind::kCharacterDevice, operation);
}

DosResult PosixFiles::OpenDevice(const HostLookup& found, int flags, Operation operation) {
  if (!found.exists) return Fail(ENOENT, ErrorContext{operation, FileKind::kDisk, false});
  // The null device is the run's own: it needs no /dev/null, and nothing can
  // ever create a file in its place.
  if (found.device == DosDevice::kNull) return Adopt(-1, Kind::kNullDevice, operation);
  const int fd = ::open(found.path.c_str(), flags);
  if (fd < 0) return Fail(errno, ErrorContext{operation, FileKind::kCharacterDevice, true});
  return Opened(fd, flags, operation);
}

int PosixFiles::OpenByLinkRule(const std::string& path, int flags, mode_t mode) {
  std::optional<ForeignLink> refused;
  const int fd = OpenFollowingAllowedLinks(path, flags, mode, &refused);
  if (refused) RefuseLink(*refused);
  return fd;
}

void PosixFiles::RefuseLink(const ForeignLink& link) {
  last_message_ = RefusalWords(link);
  Reached(link.path, false);
}

template <typename Attempt>
PosixFiles::Route PosixFiles::RouteOpen(const std::string& full_name, bool writing, Attempt attempt) {
  NewRequest();
  Reached(std::string(), false);
  Route route;
  if (const int refused = drives_.Refusal(full_name, writing, &last_message_)) {
    route.error = refused;
    return route;
  }
  // The name as written first: one request when the names on the host are the
  // DOS ones, and the name is taken apart only when that finds nothing.
  std::optional<std::string> as_written = PathAsWritten(full_name, drives_);
  if (!as_written) {
    last_message_ = drives_.Absent(full_name[0]);
    route.error = ENOTDIR;
    route.parent_exists = false;
    return route;
  }
  if (DosDeviceOf(LastPart(full_name)) != DosDevice::kNone) {
    route.device = *LookUp(full_name, drives_);
    Reached(route.device.path, !route.device.exists);
    route.kind = Route::kDevice;
    return route;
  }
  route.kind = Route::kTried;
  route.path = std::move(*as_written);
  Reached(route.path, false);
  route.error = DosboxNamesFirst(full_name, drives_) ? ENOENT : attempt(route.path);
  if (route.error == ENOENT || route.error == ENOTDIR) {
    HostLookup found = *LookUp(full_name, drives_);
    Reached(found.path, !found.exists && !found.parent_exists);
    if (!found.exists) {
      route.error = ENOENT;
      route.parent_exists = found.parent_exists;
      missing_name_ = full_name;
      missing_ = std::move(found);
      route.kind = Route::kRefused;
      return route;
    }
    route.path = std::move(found.path);
    route.error = attempt(route.path);
  }
  return route;
}

DosResult PosixFiles::Open(const std::string& full_name, Access access) {
  const int flags = OpenFlags(access) | kOpenFlags;
  opened_name_.clear();
  int fd = -1;
  Route route = RouteOpen(full_name, access != Access::kRead, [&](const std::string& path) {
    fd = OpenByLinkRule(path, flags, 0);
    return fd < 0 ? errno : 0;
  });
  if (route.kind == Route::kRefused) {
    return Fail(route.error, ErrorContext{Operation::kOpen, FileKind::kDisk, route.parent_exists});
  }
  if (route.kind == Route::kDevice) return OpenDevice(route.device, flags, Operation::kOpen);
  if (fd < 0) {
    const FileKind kind = route.error == ENXIO && IsPeer(route.path) ? FileKind::kPeer : FileKind::kDisk;
    return Fail(route.error, ErrorContext{Operation::kOpen, kind, true});
  }
  const DosResult opened = Opened(fd, flags, Operation::kOpen);
  if (!opened.ok()) return opened;
  handles_[opened.value].path = route.path;
  opened_name_ = full_name;
  opened_path_ = std::move(route.path);
  return Detailed(opened);  // the host path it reached
}

std::optional<FileMark> PosixFiles::Mark(uint16_t handle) {
  const Handle* const entry = Find(handle);
  if (entry == nullptr || entry->kind != Kind::kDiskFile || entry->path.empty()) return std::nullopt;
  FileMark mark;
  mark.path = entry->path;
  mark.stamp = entry->stamp;
  mark.settled = Settled(mark.stamp);
  return mark;
}

std::optional<FileMark> PosixFiles::ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length) {
  const int fd = OpenByLinkRule(mark.path, O_RDONLY | kOpenFlags, 0);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::size_t got = 0;
  bool read_whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  while (read_whole && got < length) {
    const ssize_t part = ::read(fd, destination + got, length - got);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) {
      read_whole = part == 0;
      break;
    }
    got += static_cast<std::size_t>(part);
  }
  ::close(fd);
  if (!read_whole) return std::nullopt;
  std::memset(destination + got, 0, length - got);
  FileMark again;
  again.path = mark.path;
  again.stamp = StampOf(info);
  again.settled = Settled(again.stamp);
  return again;
}

FileChange PosixFiles::ChangeSince(const FileMark& mark) {
  struct stat info;
  if (::stat(mark.path.c_str(), &info) != 0 || StampOf(info) != mark.stamp) return FileChange::kChanged;
  return mark.settled ? FileChange::kUnchanged : FileChange::kUnsure;
}

std::optional<HostLookup> PosixFiles::HostPathOf(const std::string& full_name) const {
  if (full_name == opened_name_) return HostLookup{opened_path_, true, true};
  if (full_name == missing_name_) return missing_;
  return LookUp(full_name, drives_);
}

int PosixFiles::WhereToCreate(const std::string& full_name, HostLookup& found, bool& parent_exists) {
  NewRequest();
  Reached(std::string(), false);
  parent_exists = true;
  if (const int refused = drives_.Refusal(full_name, true, &last_message_)) return refused;
  if (full_name == missing_name_) {
    found = missing_;
  } else {
    const std::optional<HostLookup> looked_up = LookUp(full_name, drives_);
    if (!looked_up) {
      last_message_ = drives_.Absent(full_name[0]);
      parent_exists = false;
      return ENOTDIR;
    }
    found = *looked_up;
  }
  missing_name_.clear();
  Reached(found.path, !found.parent_exists);
  if (!found.exists && !found.moves_short_name.empty()) {
    last_message_ = found.moves_short_name;
    return EACCES;
  }
  return 0;
}

DosResult PosixFiles::Create(const std::string& full_name) {
  HostLookup found;
  bool parent_exists = true;
  if (const int refused = WhereToCreate(full_name, found, parent_exists)) {
    return Fail(refused, ErrorContext{Operation::kCreate, FileKind::kDisk, parent_exists});
  }
  if (found.device != DosDevice::kNone) return OpenDevice(found, O_WRONLY | kOpenFlags, Operation::kCreate);
  if (!found.parent_exists) return Fail(ENOENT, ErrorContext{Operation::kCreate, FileKind::kDisk, false});
  constexpr int kFlags = O_WRONLY | O_CREAT | kOpenFlags;
  const int fd = OpenByLinkRule(found.path, kFlags, 0666);
  if (fd < 0) {
    const int error = errno;
    const FileKind kind = error == ENXIO && IsPeer(found.path) ? FileKind::kPeer : FileKind::kDisk;
    return Fail(error, ErrorContext{Operation::kCreate, kind, true});
  }
  // What another program put there since the open found nothing may be a FIFO.
  return Opened(fd, kFlags, Operation::kCreate);
}

WritePrediction PosixFiles::Predicted(int error, const ErrorContext& context) {
  WritePrediction prediction;
  if (error == 0 && context.kind != FileKind::kPeer) return prediction;
  prediction.result = Fail(error, context);
  prediction.extended = extended_;
  prediction.detail = *prediction.result.detail;
  prediction.result.detail = nullptr;
  return prediction;
}

WritePrediction PosixFiles::PredictDevice(const HostLookup& found, Operation operation) {
  if (!found.exists) return Predicted(ENOENT, ErrorContext{operation, FileKind::kDisk, false});
  WritePrediction prediction;
  prediction.device = DeviceKind::kNull;
  if (found.device == DosDevice::kNull) return prediction;  // the run's own
  bool peer = false;
  const int error = WouldOpenForWriting(found.path, false, &peer, &prediction.device);
  if (error != 0) return Predicted(error, ErrorContext{operation, FileKind::kCharacterDevice, true});
  return prediction;
}

WritePrediction PosixFiles::PredictOpen(const std::string& full_name, Access access) {
  bool peer = false;
  WritePrediction prediction;
  const Route route = RouteOpen(full_name, true, [&](const std::string& path) {
    if (const std::optional<ForeignLink> refused = RefusedLinkOnWay(path)) {
      RefuseLink(*refused);
      return EACCES;
    }
    return WouldOpenForWriting(path, access == Access::kReadWrite, &peer, &prediction.device);
  });
  if (route.kind == Route::kRefused) {
    return Predicted(route.error, ErrorContext{Operation::kOpen, FileKind::kDisk, route.parent_exists});
  }
  if (route.kind == Route::kDevice) return PredictDevice(route.device, Operation::kOpen);
  if (peer) return Predicted(route.error, ErrorContext{Operation::kOpen, FileKind::kPeer, true});
  if (route.error != 0) return Predicted(route.error, ErrorContext{Operation::kOpen, FileKind::kDisk, true});
  if (prediction.device == DeviceKind::kFull) {
    last_errno_ = ENOSPC;
    const HostError full = TranslateErrno(ENOSPC, ErrorContext{Operation::kWrite, FileKind::kCharacterDevice, true});
    prediction.write = full.result;
    prediction.write_detail = *Detailed(full.result).detail;
  }
  return prediction;
}

WritePrediction PosixFiles::PredictCreate(const std::string& full_name) {
  HostLookup found;
  bool parent_exists = true;
  if (const int refused = WhereToCreate(full_name, found, parent_exists)) {
    return Predicted(refused, ErrorContext{Operation::kCreate, FileKind::kDisk, parent_exists});
  }
  if (found.device != DosDevice::kNone) return PredictDevice(found, Operation::kCreate);
  if (!found.parent_exists) return Predicted(ENOENT, ErrorContext{Operation::kCreate, FileKind::kDisk, false});
  // The create follows a symbolic link (where the link rule lets it) and makes the file it names.
  if (const std::optional<ForeignLink> refused = RefusedLinkOnWay(found.path)) {
    RefuseLink(*refused);
    return Predicted(EACCES, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
  }
  const Examined target = Examine(found.path);
  WritePrediction prediction;
  if (target.exists) {
    // Made by another program since the open: opened as it stands.
    bool peer = false;
    const int error = WouldOpenForWriting(target.target, false, &peer, &prediction.device);
    if (peer) return Predicted(error, ErrorContext{Operation::kCreate, FileKind::kPeer, true});
    if (error != 0) return Predicted(error, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
    return prediction;
  }
  if (target.error != ENOENT) return Predicted(target.error, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
  const std::string folder = FolderOf(target.target);
  if (Probe(folder) != State::kDirectory) {
    return Predicted(ENOENT, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Predicted(errno, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
  }
  if (FreeEntries(folder) == 0) return Predicted(ENOSPC, ErrorContext{Operation::kCreate, FileKind::kDisk, true});
  prediction.unless = "the folder " + folder + " has no room for a new entry";
  return prediction;
}

DosResult PosixFiles::LimitedWrite(uint32_t taken) {
  NewRequest();
  last_errno_ = EFBIG;
  return Detailed(DosResult::Success(taken));
}

std::optional<WritePrediction> PosixFiles::NoBlockFree(const std::string& folder, const std::string& path) {
  struct statvfs room;
  if (::statvfs(folder.c_str(), &room) != 0 || room.f_blocks == 0) return std::nullopt;  // no blocks counted
  if ((::geteuid() == 0 ? room.f_bfree : room.f_bavail) != 0) return std::nullopt;
  NewRequest();
  Reached(path, false);
  last_errno_ = ENOSPC;
  WritePrediction prediction;
  prediction.write = DosResult::Success(0);  // nothing taken: a full disk
  prediction.write_detail = *Detailed(DosResult::Success(0)).detail;
  return prediction;
}

bool PosixFiles::IsConsole(int handle) {
  int8_t& known = console_[handle == 0 ? 0 : 1];
  if (known < 0) known = ::isatty(handle) && ::tcgetsid(handle) != -1;
  return known != 0;
}

DosResult PosixFiles::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  NewRequest();
  Handle* const entry = Find(handle);
  if (entry == nullptr) return Fail(EBADF, ErrorContext{Operation::kRead, FileKind::kDisk, true});
  if (entry->kind == Kind::kNullDevice) return DosResult::Success(0);
  if (entry->kind == Kind::kCharacterDevice) {
    const uint32_t room = kDeviceReadLimit - entry->device_bytes_read;
    if (count > room) count = static_cast<uint16_t>(room);
    if (count == 0) return DosResult::Success(0);
  }
  for (;;) {
    const ssize_t got = ::read(entry->fd, buffer, count);
    if (got >= 0) {
      if (entry->kind == Kind::kCharacterDevice) entry->device_bytes_read += static_cast<uint32_t>(got);
      return DosResult::Success(static_cast<uint32_t>(got));
    }
    if (errno != EINTR) return Fail(errno, ErrorContext{Operation::kRead, KindOf(*entry), true});
  }
}

DosResult PosixFiles::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  NewRequest();
  Handle* const entry = Find(handle);
  if (entry == nullptr) return Fail(EBADF, ErrorContext{Operation::kWrite, FileKind::kDisk, true});
  if (entry->kind == Kind::kNullDevice) return DosResult::Success(count);
  const ErrorContext context{Operation::kWrite, KindOf(*entry), true};
  if (count == 0) {
    const off_t at = ::lseek(entry->fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(entry->fd, at) != 0) return Fail(errno, context);
    return DosResult::Success(0);
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(entry->fd, buffer + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) {
      last_errno_ = ENOSPC;
      break;
    }
    if (errno == EINTR) continue;
    const HostError error = TranslateErrno(errno, context);
    if (error.short_write || done > 0) {  // fewer bytes taken: the caller reports a full disk
      last_errno_ = errno;
      break;
    }
    return Report(error);
  }
  if (done < count) return Detailed(DosResult::Success(static_cast<uint32_t>(done)));
  return DosResult::Success(static_cast<uint32_t>(done));
}

DosResult PosixFiles::Seek(uint16_t handle, uint32_t offset) {
  NewRequest();
  Handle* const entry = Find(handle);
  if (entry == nullptr) return Fail(EBADF, ErrorContext{Operation::kSeek, FileKind::kDisk, true});
  if (entry->kind != Kind::kNullDevice && ::lseek(entry->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(errno, ErrorContext{Operation::kSeek, KindOf(*entry), true});
  }
  return DosResult::Success(offset);
}

DosResult PosixFiles::Close(uint16_t handle) {
  Handle* const entry = Find(handle);
  if (entry == nullptr) return Fail(EBADF, ErrorContext{Operation::kClose, FileKind::kDisk, true});
  const Handle closing = *entry;
  *entry = Handle{};
  if (closing.fd >= 0 && ::close(closing.fd) != 0 && errno != EINTR) {
    return Fail(errno, ErrorContext{Operation::kClose, KindOf(closing), true});
  }
  return DosResult::Success();
}

DosResult PosixFiles::DeviceInformation(uint16_t handle) {
  constexpr uint32_t kDiskFileOnC = 2;
  if (handle == dos::kStandardInput || handle == dos::kStandardOutput) {
    struct stat info;
    if (::fstat(handle, &info) != 0) return Fail(errno, ErrorContext{Operation::kInformation, FileKind::kDisk, true});
    if (!S_ISCHR(info.st_mode)) return DosResult::Success(kDiskFileOnC);
    uint32_t word = dos::kDeviceCharacter;
    if (IsConsole(handle)) word |= dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput;
    return DosResult::Success(word);
  }
  const Handle* const entry = Find(handle);
  if (entry == nullptr || entry->kind == Kind::kStandard) {
    return Fail(EBADF, ErrorContext{Operation::kInformation, FileKind::kDisk, true});
  }
  switch (entry->kind) {
    case Kind::kNullDevice: return DosResult::Success(dos::kDeviceCharacter | dos::kDeviceNull);
    case Kind::kCharacterDevice: return DosResult::Success(dos::kDeviceCharacter);
    default: return DosResult::Success(kDiskFileOnC);
  }
}

void PosixFiles::FlushOwnFiles() {
  for (const Handle& handle : handles_) {
    if (handle.kind == Kind::kDiskFile) (void)::fsync(handle.fd);
  }
}

const std::optional<std::string>& PosixFiles::WorkingDirectory() {
  if (working_directory_asked_) return working_directory_;  // a run never changes it
  working_directory_asked_ = true;
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return working_directory_;
    buffer.resize(buffer.size() * 2);
  }
  working_directory_ = std::string(buffer.data());
  return working_directory_;
}

std::optional<std::string> PosixFiles::CurrentDirectory(char drive) {
  if (drives_.Find(drive) == nullptr) [[unlikely]] return std::nullopt;
  if (drive != drives_.current()) return std::string();  // another drive stands at its root
  const std::optional<std::string>& host = WorkingDirectory();
  if (!host) return std::nullopt;
  return drives_.CurrentDirectory(drive, *host);
}

HostRequestDetail PosixFiles::NoCurrentDirectory(char drive) const {
  if (drives_.Find(drive) != nullptr) return HostRequestDetail{};
  return HostRequestDetail{std::string(), false, drives_.Absent(drive)};
}

std::optional<StartupProblem> PosixFiles::WorkingDirectoryProblem() {
  const std::optional<std::string>& host = WorkingDirectory();
  const PosixDrive* drive = drives_.Find(drives_.current());
  if (!host || drive == nullptr) return std::nullopt;
  // Only what lies below the drive's root becomes a DOS name.
  const std::size_t below = drive->root == "/" || host->compare(0, drive->root.size(), drive->root) != 0
                                ? 0
                                : drive->root.size();
  if (host->find('\\', below) == std::string::npos) return std::nullopt;
  return StartupProblem{"Bad working directory name",
                        "the working directory " + *host +
                            " has a '\\' in a folder name, which a DOS name reads as a separator: "
                            "the run's files could not be found there; rename the folder"};
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path.append(name);
}

DosDevice DosDeviceOf(std::string_view part) {
  const std::string_view base = part.substr(0, part.find('.'));
  if (EqualsIgnoringCase(base, "NUL")) return DosDevice::kNull;
  if (EqualsIgnoringCase(base, "CON")) return DosDevice::kConsole;
  return DosDevice::kNone;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}


bool WriteAll(int fd, const void* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd, static_cast<const char*>(bytes) + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace chtbcn::host
