#include "runtime/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/host/host_errors.h"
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
  return directory == "/" ? "/" + name : directory + "/" + name;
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

}  // namespace

bool IsControllingTerminal(int fd) { return ::isatty(fd) && ::tcgetsid(fd) != -1; }

std::optional<HostLookup> LookUp(const std::string& full_name) {
  if (full_name.size() < 2 || full_name[1] != ':' || full_name[0] != 'C') return std::nullopt;  // no such drive
  std::vector<std::string> parts;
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

  HostLookup lookup;
  if (parts.empty()) return HostLookup{"/", true, true};
  if (auto device = DosDevice(parts.back())) return HostLookup{*device, true, true};

  std::string exact = "";
  for (const std::string& p : parts) exact += "/" + p;
  if (Exists(exact)) return HostLookup{exact, true, true};

  std::string path = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string next = Join(path, parts[i]);
    if (!Exists(next)) {
      const std::string entry = FindEntry(path, parts[i]);
      if (entry.empty()) {
        if (!last) return HostLookup{next, false, false};
        return HostLookup{next, false, IsDirectory(path)};
      }
      next = Join(path, entry);
    }
    path = next;
  }
  return HostLookup{path, true, true};
}

DosResult HostFiles::Fail(int error, int operation, bool parent_exists, bool on_disk) {
  const HostError translated = TranslateErrno(error, static_cast<Operation>(operation), parent_exists, on_disk);
  extended_ = translated.extended;
  return translated.result;
}

DosResult HostFiles::Open(const std::string& full_name, Access access) {
  const std::optional<HostLookup> found = LookUp(full_name);
  if (!found) return Fail(ENOTDIR, static_cast<int>(Operation::kOpen), false, true);
  if (!found->exists) return Fail(ENOENT, static_cast<int>(Operation::kOpen), found->parent_exists, true);
  const int fd = ::open(found->path.c_str(), OpenFlags(access) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(errno, static_cast<int>(Operation::kOpen), true, true);
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a directory opened for reading
    ::close(fd);
    return Fail(EISDIR, static_cast<int>(Operation::kOpen), true, true);
  }
  if (fd > 0xFFFF) {
    ::close(fd);
    return Fail(EMFILE, static_cast<int>(Operation::kOpen), true, true);
  }
  return DosResult::Success(static_cast<uint32_t>(fd));
}

DosResult HostFiles::Create(const std::string& full_name) {
  const std::optional<HostLookup> found = LookUp(full_name);
  if (!found) return Fail(ENOTDIR, static_cast<int>(Operation::kCreate), false, true);
  if (!found->parent_exists) return Fail(ENOENT, static_cast<int>(Operation::kCreate), false, true);
  const int fd = ::open(found->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Fail(errno, static_cast<int>(Operation::kCreate), true, true);
  return DosResult::Success(static_cast<uint32_t>(fd));
}

bool HostFiles::IsCharacterDevice(uint16_t handle) {
  struct stat info;
  return ::fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

DosResult HostFiles::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, count);
    if (got >= 0) return DosResult::Success(static_cast<uint32_t>(got));
    if (errno != EINTR) return Fail(errno, static_cast<int>(Operation::kRead), true, !IsCharacterDevice(handle));
  }
}

DosResult HostFiles::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (count == 0) {
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(handle, at) != 0) {
      return Fail(errno, static_cast<int>(Operation::kWrite), true, !IsCharacterDevice(handle));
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
    return Fail(errno, static_cast<int>(Operation::kWrite), true, !IsCharacterDevice(handle));
  }
  return DosResult::Success(static_cast<uint32_t>(done));
}

DosResult HostFiles::Seek(uint16_t handle, uint32_t offset) {
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(errno, static_cast<int>(Operation::kSeek), true, !IsCharacterDevice(handle));
  }
  return DosResult::Success(offset);
}

DosResult HostFiles::Close(uint16_t handle) {
  if (::close(handle) != 0 && errno != EINTR) return Fail(errno, static_cast<int>(Operation::kClose), true, true);
  return DosResult::Success();
}

DosResult HostFiles::DeviceInformation(uint16_t handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return Fail(errno, static_cast<int>(Operation::kInformation), true, true);
  if (!S_ISCHR(info.st_mode)) return DosResult::Success(2);  // drive C, a disk file
  uint32_t word = dos::kDeviceCharacter;
  // The console is the controlling terminal, and only that.
  if (IsControllingTerminal(handle)) word |= dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput;
  struct stat null_device;
  if (::stat("/dev/null", &null_device) == 0 && null_device.st_rdev == info.st_rdev) word |= dos::kDeviceNull;
  return DosResult::Success(word);
}

std::optional<std::string> HostFiles::CurrentDirectory(char drive) {
  if (drive != 'C') return std::nullopt;
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  std::string directory = buffer.data();
  if (!directory.empty() && directory[0] == '/') directory.erase(0, 1);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  return directory;
}

}  // namespace chtbcn::host
