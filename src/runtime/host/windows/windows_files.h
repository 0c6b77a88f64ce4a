// DOS files over Win32: full names handed to the system as they stand (drives,
// letter case, short names, NUL and CON are Windows' own), opened sharing read and
// write with other programs as DOS's compatibility mode did, and kept under small
// handle numbers of the run's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/host/windows/windows_errors.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// The process's working directory as DOS would give it: its drive letter and the
// directory from the root (no drive, no leading separator, parts joined by '\'),
// in code page 437. Nothing when it lies on no drive letter (a network path) or
// cannot be written in code page 437, even by its short name.
struct WorkingDirectory {
  char drive = 'C';
  std::string directory;
};
std::optional<WorkingDirectory> ReadWorkingDirectory();
// The same of a path as the system gives it ("C:\\BBS\\NODE1").
std::optional<WorkingDirectory> DosDirectoryOf(const std::wstring& path);

// Is a host handle a console handle, whatever access it was opened with?
bool IsConsoleHandle(void* handle);

// The host path of a full name ("C:\BBS\NODE.DAT"), in UTF-16: the name as it
// stands, or from kExtendedPathFrom characters on its extended form
// ("\\?\C:\BBS\..."), with the separators between its parts written as
// the system reads them in the classic form (one '\' for "\/" or "\\"); a
// device's name there, in a folder that is there, as the device's own ("NUL").
// A folder's classic path must leave room for an 8.3 name within MAX_PATH.
inline constexpr std::size_t kExtendedPathFrom = 260 - 12;
inline constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
std::wstring HostPath(const std::string& full_name);

// Windows' own devices, named by the last part of a path in any case and with
// any extension: NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9. The one rule of
// this host for a device name.
enum class WindowsDevice : uint8_t { kNone, kNull, kOther };
WindowsDevice DeviceNamed(std::wstring_view path);
// The device's own name ("NUL" for "C:\BBS\nul.bbs"), or empty.
std::wstring DeviceName(std::wstring_view path);

// The host path that the last file request reached and the Win32 error that
// ended it (0 when it succeeded).
struct LastRequest {
  std::wstring path;
  uint32_t error = 0;
};

class WindowsFiles {
 public:
  WindowsFiles() = default;
  WindowsFiles(const WindowsFiles&) = delete;
  WindowsFiles& operator=(const WindowsFiles&) = delete;
  ~WindowsFiles();

  // Is standard input (0) or output (1) a console handle? Asked of the host once.
  bool IsConsole(uint16_t handle);

  DosResult Open(const std::string& full_name, Access access);
  DosResult Create(const std::string& full_name);
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count);
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count);
  DosResult Seek(uint16_t handle, uint32_t offset);
  DosResult Close(uint16_t handle);
  DosResult DeviceInformation(uint16_t handle);
  uint16_t ExtendedError() const { return extended_; }
  // What Open with write or read/write access, and Create, would answer, found
  // without opening anything for writing: the file's attributes, and an open
  // for reading that finds another program holding it.
  WritePrediction PredictOpen(const std::string& full_name, Access access);
  WritePrediction PredictCreate(const std::string& full_name);
  // Writes what the system holds of the run's own files to their disks.
  void FlushOwnFiles();

  // Puts a host handle that the platform made under a handle number of the run;
  // the entry is closed with the others if it is still there at the end.
  DosResult Keep(void* handle, const std::string& full_name, bool writable, Operation operation);
  // Takes a handle out of the table without closing it; nothing when unknown.
  void* Take(uint16_t handle);
  DosResult Fail(uint32_t error, Operation operation, bool on_disk);
  // `result` with the words of this request: the host path it reached (or the
  // folder where the lookup stopped) and the system's message for its error.
  DosResult Detailed(DosResult result);

  char CurrentDrive();
  std::optional<std::string> CurrentDirectory(char drive);
  // Read once; nothing when the working directory cannot serve DOS names.
  const std::optional<WorkingDirectory>& working_directory();

 private:
  static constexpr uint8_t kUnknown = 0, kDiskFile = 1, kCharacterDevice = 2;
  static constexpr uint16_t kFirstHandle = 5;  // 0 to 4 are the standard handles
  static constexpr uint16_t kHandles = 256;

  struct Entry {
    void* handle = nullptr;
    uint8_t kind = kUnknown;
    bool writable = false;
    uint8_t drive = 2;  // 0 for A:
    std::wstring path;
  };

  void* HandleOf(uint16_t handle) const;
  void NewRequest(uint16_t handle);  // a request on a handle: its file's path, no error yet
  bool OnDisk(uint16_t handle) const;

  Entry entries_[kHandles] = {};
  int8_t console_[2] = {-1, -1};
  bool working_directory_read_ = false;
  std::optional<WorkingDirectory> working_directory_;
  uint16_t extended_ = 0;
  LastRequest last_;
  HostRequestDetail detail_;
  WritePrediction Predicted(uint32_t error, Operation operation);
};

}  // namespace chtbcn::host
