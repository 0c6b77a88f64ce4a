// DOS files over the host file system: the drives of the drive table (by
// default one drive C: at the host's root), the working directory as the current
// drive's current directory, names looked up by exact name, then without regard
// to case, then by DOS form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "runtime/host/posix/posix_drives.h"
#include "runtime/host/posix/posix_errors.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// Writes all of `bytes` to `fd`, going on after a signal; false when the host
// takes no more.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// Where a full name lies on the host.
struct HostLookup {
  std::string path;          // the host path to open (or to create)
  bool exists = false;       // the last part was found
  bool parent_exists = false;
};

// Looks `full_name` up; `full_name` has its drive ("C:") in front, whose root is
// its folder in `drives`. Each part is found as written, else without regard to
// ASCII case, else by DOS form; of several entries of one rank the first in byte
// order wins. NUL and CON as a last part are the null device and the controlling
// terminal. Nothing for a drive that is not there.
std::optional<HostLookup> LookUp(const std::string& full_name, const PosixDrives& drives = PosixDrives());

class PosixFiles {
 public:
  // Is standard input (0) or output (1) the process's controlling terminal? That
  // terminal is the console. Asked of the host once.
  bool IsConsole(int handle);

  DosResult Open(const std::string& full_name, Access access);
  DosResult Create(const std::string& full_name);
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count);
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count);
  DosResult Seek(uint16_t handle, uint32_t offset);
  DosResult Close(uint16_t handle);
  DosResult DeviceInformation(uint16_t handle);
  uint16_t ExtendedError() const { return extended_; }
  // The host path of `full_name` as the last open found it (or would create
  // it); looked up again when that open was of another name.
  std::optional<HostLookup> HostPathOf(const std::string& full_name) const;
  // A failure of another file service of this host, as a DOS result.
  DosResult Refuse(int error, Operation operation) { return Fail(error, operation, true, true); }
  std::optional<std::string> CurrentDirectory(char drive);
  const PosixDrives& drives() const { return drives_; }
  void UseDrives(PosixDrives drives) { drives_ = std::move(drives); }

 private:
  DosResult Fail(int error, Operation operation, bool parent_exists, bool on_disk);
  DosResult Opened(int fd);
  DosResult Keep(int fd, uint8_t kind, Operation operation);  // remembers the handle's kind
  bool IsCharacterDevice(uint16_t handle) const;

  // What the open found each handle to be.
  static constexpr uint8_t kUnknown = 0, kDiskFile = 1, kCharacterDevice = 2;
  static constexpr int kKnownHandles = 256;
  uint8_t kinds_[kKnownHandles] = {};
  int8_t console_[2] = {-1, -1};
  PosixDrives drives_;
  std::optional<std::string> current_directory_;
  // The lookup of the last open that found nothing, for the create that follows it.
  std::string missing_name_;
  HostLookup missing_;
  std::string opened_name_;  // the last name opened, and where
  std::string opened_path_;
  uint16_t extended_ = 0;
};

}  // namespace chtbcn::host
