#include "runtime/host/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/host/posix/posix_errors.h"
#include "runtime/name_part.h"

namespace chtbcn::host {
namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `directory` that stands for `part`, or empty.
std::string FindEntry(const std::string& directory, const std::string& part) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::string();
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (EqualsIgnoringCase(name, part)) return name;
  }
  for (const std::string& name : names) {
    if (DosFormOf(name) == part) return name;
  }
  return std::string();
}

std::string Join(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path != "/") path.push_back('/');
  return path.append(name);
}

// NUL or CON, with or without an extension, in any case.
std::optional<std::string> DosDevice(const std::string& part) {
  const std::string base = part.substr(0, part.find('.'));
  if (EqualsIgnoringCase(base, "NUL")) return std::string("/dev/null");
  if (EqualsIgnoringCase(base, "CON")) return std::string("/dev/tty");
  return std::nullopt;
}

int OpenFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}


// A full name on the host: the folder that is its drive's root and the parts
// behind it, separators of either kind dropped.
struct DrivePath {
  std::string root;
  std::vector<std::string> parts;
};

// Nothing for a drive that is not in the table.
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

// The host path that a full name reads as written: the drive's root and its
// parts, a DOS device as its host device.
std::optional<std::string> ExactPath(const std::string& full_name, const PosixDrives& drives) {
  const std::optional<DrivePath> found = PartsOf(full_name, drives);
  if (!found) return std::nullopt;
  const std::vector<std::string>& parts = found->parts;
  if (parts.empty()) return found->root;
  if (auto device = DosDevice(parts.back())) return device;
  std::string path = found->root;
  for (const std::string& part : parts) path = Join(path, part);
  return path;
}

}  // namespace

std::optional<HostLookup> LookUp(const std::string& full_name, const PosixDrives& drives) {
  const std::optional<DrivePath> found_parts = PartsOf(full_name, drives);
  if (!found_parts) return std::nullopt;  // no such drive
  const std::string& root = found_parts->root;
  const std::vector<std::string>& parts = found_parts->parts;
  if (parts.empty()) return HostLookup{root, true, true};
  if (auto device = DosDevice(parts.back())) return HostLookup{*device, true, true};

  // Walk from the deepest directory that exists as written: as a rule the
  // parent of the last part, always at least the working directory of a
  // relative name.
  std::size_t start = parts.size() - 1;
  std::string path;
  for (;;) {
    path = root;
    for (std::size_t i = 0; i < start; ++i) path = Join(path, parts[i]);
    if (start == 0 || IsDirectory(path)) break;
    --start;
  }
  for (std::size_t i = start; i < parts.size(); ++i) {
    std::string next = Join(path, parts[i]);
    if (!Exists(next)) {
      const std::string entry = FindEntry(path, parts[i]);
      if (entry.empty()) {
        const bool last = i + 1 == parts.size();
        return HostLookup{next, false, last && IsDirectory(path)};
      }
      next = Join(path, entry);
    }
    path = next;
  }
  return HostLookup{path, true, true};
}

DosResult PosixFiles::Fail(int error, Operation operation, bool parent_exists, bool on_disk) {
  const HostError translated = TranslateErrno(error, operation, parent_exists, on_disk);
  extended_ = translated.extended;
  return translated.result;
}

DosResult PosixFiles::Opened(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a directory opened for reading
    ::close(fd);
    return Fail(EISDIR, Operation::kOpen, true, true);
  }
  return Keep(fd, S_ISCHR(info.st_mode) ? kCharacterDevice : kDiskFile, Operation::kOpen);
}

DosResult PosixFiles::Keep(int fd, uint8_t kind, Operation operation) {
  if (fd >= kKnownHandles) {
    ::close(fd);
    return Fail(EMFILE, operation, true, true);
  }
  kinds_[fd] = kind;
  return DosResult::Success(static_cast<uint32_t>(fd));
}

DosResult PosixFiles::Open(const std::string& full_name, Access access) {
  if (const int refused = drives_.Refusal(full_name, access != Access::kRead)) {
    return Fail(refused, Operation::kOpen, true, true);
  }
  const int flags = OpenFlags(access) | O_CLOEXEC | O_NOCTTY;
  opened_name_.clear();
  // The name as written first: one request when the names on the host are the DOS ones.
  const std::optional<std::string> exact = ExactPath(full_name, drives_);
  if (!exact) return Fail(ENOTDIR, Operation::kOpen, false, true);
  int fd = ::open(exact->c_str(), flags);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::optional<HostLookup> found = LookUp(full_name, drives_);
    if (!found || !found->exists) {
      if (found) {
        missing_name_ = full_name;
        missing_ = *found;
      }
      return Fail(ENOENT, Operation::kOpen, found && found->parent_exists, true);
    }
    fd = ::open(found->path.c_str(), flags);
    if (fd >= 0) opened_path_ = found->path;
  } else if (fd >= 0) {
    opened_path_ = *exact;
  }
  if (fd < 0) return Fail(errno, Operation::kOpen, true, true);
  opened_name_ = full_name;
  return Opened(fd);
}

std::optional<HostLookup> PosixFiles::HostPathOf(const std::string& full_name) const {
  if (full_name == opened_name_) return HostLookup{opened_path_, true, true};
  if (full_name == missing_name_) return missing_;
  return LookUp(full_name, drives_);
}

DosResult PosixFiles::Create(const std::string& full_name) {
  if (const int refused = drives_.Refusal(full_name, true)) return Fail(refused, Operation::kCreate, true, true);
  const std::optional<HostLookup> found = full_name == missing_name_ ? missing_ : LookUp(full_name, drives_);
  missing_name_.clear();
  if (!found) return Fail(ENOTDIR, Operation::kCreate, false, true);
  if (!found->parent_exists) return Fail(ENOENT, Operation::kCreate, false, true);
  const int fd = ::open(found->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Fail(errno, Operation::kCreate, true, true);
  return Keep(fd, kDiskFile, Operation::kCreate);
}

bool PosixFiles::IsCharacterDevice(uint16_t handle) const {
  return handle < kKnownHandles && kinds_[handle] == kCharacterDevice;
}

bool PosixFiles::IsConsole(int handle) {
  int8_t& known = console_[handle == 0 ? 0 : 1];
  if (known < 0) known = ::isatty(handle) && ::tcgetsid(handle) != -1;
  return known != 0;
}

DosResult PosixFiles::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, count);
    if (got >= 0) return DosResult::Success(static_cast<uint32_t>(got));
    if (errno != EINTR) return Fail(errno, Operation::kRead, true, !IsCharacterDevice(handle));
  }
}

DosResult PosixFiles::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (count == 0) {
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(handle, at) != 0) {
      return Fail(errno, Operation::kWrite, true, !IsCharacterDevice(handle));
    }
    return DosResult::Success(0);
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, buffer + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0 || errno == ENOSPC || errno == EDQUOT) break;  // a full disk: fewer bytes taken
    if (done > 0) break;
    return Fail(errno, Operation::kWrite, true, !IsCharacterDevice(handle));
  }
  return DosResult::Success(static_cast<uint32_t>(done));
}

DosResult PosixFiles::Seek(uint16_t handle, uint32_t offset) {
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(errno, Operation::kSeek, true, !IsCharacterDevice(handle));
  }
  return DosResult::Success(offset);
}

DosResult PosixFiles::Close(uint16_t handle) {
  if (handle < kKnownHandles) kinds_[handle] = kUnknown;
  if (::close(handle) != 0 && errno != EINTR) return Fail(errno, Operation::kClose, true, true);
  return DosResult::Success();
}

DosResult PosixFiles::DeviceInformation(uint16_t handle) {
  constexpr uint32_t kDiskFileOnC = 2;
  if (handle == dos::kStandardInput || handle == dos::kStandardOutput) {
    struct stat info;
    if (::fstat(handle, &info) != 0) return Fail(errno, Operation::kInformation, true, true);
    if (!S_ISCHR(info.st_mode)) return DosResult::Success(kDiskFileOnC);
    uint32_t word = dos::kDeviceCharacter;
    if (IsConsole(handle)) word |= dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput;
    return DosResult::Success(word);
  }
  if (handle >= kKnownHandles || kinds_[handle] == kUnknown) return Fail(EBADF, Operation::kInformation, true, true);
  return DosResult::Success(kinds_[handle] == kCharacterDevice ? dos::kDeviceCharacter : kDiskFileOnC);
}

std::optional<std::string> PosixFiles::CurrentDirectory(char drive) {
  if (drives_.Find(drive) == nullptr) return std::nullopt;
  if (drive != drives_.current()) return std::string();  // another drive stands at its root
  if (current_directory_) return current_directory_;  // a run never changes it
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  current_directory_ = drives_.CurrentDirectory(drive, buffer.data());
  return current_directory_;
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
