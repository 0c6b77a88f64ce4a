// DOS files over the host file system: the drives of the drive table (by
// default one drive C: at the host's root), the working directory as the current
// drive's current directory, names looked up by exact name, then without regard
// to case, then (directories only) by DOS form, then by the short name DOSBox
// shows for a host name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/host/posix/posix_drives.h"
#include "runtime/host/posix/posix_errors.h"
#include "runtime/host/posix/posix_links.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// Writes all of `bytes` to `fd`, going on after a signal; false when the host
// takes no more.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// DOS's own devices, named by the last part of a name in any case, with or
// without an extension.
enum class DosDevice : uint8_t { kNone, kNull, kConsole };

// The DOS device that the last part of a name, `part`, names, if any.
DosDevice DosDeviceOf(std::string_view part);

// Where a full name lies on the host.
struct HostLookup {
  std::string path;           // the host path to open or create (the terminal for CON, empty for NUL)
  bool exists = false;        // the last part was found (a device: its directory part was)
  bool parent_exists = false;
  DosDevice device = DosDevice::kNone;
  bool dosbox_short_name = false;  // a part was found by the short name DOSBox shows for it
  // Of a missing last part: why it must not be created (a short name of DOSBox's
  // it would move, and the host files); empty when it may.
  std::string moves_short_name = std::string();
};

// `name` in the host folder `directory`, with one slash between.
std::string JoinPath(const std::string& directory, const std::string& name);

// The folder of a host path ("/a/b" of "/a/b/c"): where a lookup that did not
// find its parent stopped.
std::string FolderOf(const std::string& path);

// A full name on the host: the folder that is its drive's root and the parts
// behind it ("C:\A\B.C" is A and B.C), separators of either kind dropped.
struct DrivePath {
  std::string root;
  std::vector<std::string> parts;
};

// Nothing for a drive that is not in the table.
std::optional<DrivePath> PartsOf(const std::string& full_name, const PosixDrives& drives);
// The host path that names the file as written: the root and the parts of
// PartsOf joined by '/', made without taking the name apart; nothing for a
// drive that is not in the table.
std::optional<std::string> PathAsWritten(const std::string& full_name, const PosixDrives& drives);
// The last part of a full name ("B.C" of "C:\A\B.C\"), empty when it has none.
std::string_view LastPart(std::string_view full_name);

// Looks `parts` up below the host folder `root`, the root of their drive. A
// part is found as written, else without regard to ASCII case (of several, the
// first in byte order), else, for a directory part only, as the one directory
// whose DOS form it is; when two directories share that form, none is taken;
// else, for a part with a '~' (CHATBU~1.BBS), as the entry that DOSBox 0.74-3
// gives that short name in that folder. NUL and CON as the last part are devices where the directory part exists.
// On a drive of DOSBox's (`dosbox_names`) a part with a `~` is first the entry
// DOSBox gives that name, then the one of that exact name.
HostLookup LookUp(const std::string& root, const std::vector<std::string>& parts, bool dosbox_names = false);
// The same for a full name, its drive's root taken from `drives`; nothing for a
// drive that is not there.
std::optional<HostLookup> LookUp(const std::string& full_name, const PosixDrives& drives = PosixDrives());

class PosixFiles {
 public:
  // What a character device gives one open at most: a device that never ends
  // (/dev/zero as a configuration) reaches the end of its data.
  static constexpr uint32_t kDeviceReadLimit = 64 * 1024;

  PosixFiles();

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
  // What Open with write or read/write access, and Create, would answer: the
  // same lookup, with the host asked what it would allow (faccessat, the file
  // system's flags, free inodes) in place of opening anything for writing.
  WritePrediction PredictOpen(const std::string& full_name, Access access);
  WritePrediction PredictCreate(const std::string& full_name);
  // The prediction of a request that would fail with `error` (0: it would
  // succeed), as this host's requests answer it, with its words.
  WritePrediction Predicted(int error, const ErrorContext& context);
  // A write that the file-size limit stops after `taken` bytes, as Write answers it.
  DosResult LimitedWrite(uint32_t taken);
  // A write to a new file in `folder` for the file at `path` when the folder's
  // file system shows no block free to the run (statvfs: f_bavail, f_bfree for
  // root), as Write would answer it.
  std::optional<WritePrediction> NoBlockFree(const std::string& folder, const std::string& path);
  // The host path of `full_name` as the last open found it (or would create
  // it); looked up again when that open was of another name.
  std::optional<HostLookup> HostPathOf(const std::string& full_name) const;
  // A failure of another file service of this host, as a DOS result.
  DosResult Refuse(int error, Operation operation) {
    return Fail(error, ErrorContext{operation, FileKind::kDisk, true});
  }
  // A disk file that another file service of this host opened, under a handle
  // of the run's own (the descriptor is closed when there is none left).
  DosResult AdoptDiskFile(int fd) { return Adopt(fd, Kind::kDiskFile, Operation::kCreate); }
  // The descriptor behind `handle`, -1 for none; and forgetting a handle
  // whose descriptor another service closes.
  int HostDescriptor(uint16_t handle);
  void Release(uint16_t handle);
  // Nothing for a drive that is not there, the detail of the last request
  // then saying so.
  std::optional<std::string> CurrentDirectory(char drive);
  // Why `drive` has none: the drive table's words for a letter it does not map.
  HostRequestDetail NoCurrentDirectory(char drive) const;
  // The mark of a disk file from the open's own look at it, and the file of a
  // mark now, by one stat of its host path.
  std::optional<FileMark> Mark(uint16_t handle);
  static FileChange ChangeSince(const FileMark& mark);
  // The file of a mark read again from its host path (the link rule holds as
  // for any open), with the mark of what was read; nothing when it cannot be.
  std::optional<FileMark> ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length);
  const PosixDrives& drives() const { return drives_; }
  void UseDrives(PosixDrives drives) { drives_ = std::move(drives); }
  // A working directory that DOS names cannot lead back to: a host folder name
  // below the current drive's root holding a '\', which a full name reads as a
  // separator.
  std::optional<StartupProblem> WorkingDirectoryProblem();
  // Hands what the run wrote to its own open files to the disk; no other
  // program's files are touched.
  void FlushOwnFiles();

 private:
  // DOS handles are the run's own: each names a host descriptor (any number the
  // host gives) or the run's null device, which has none.
  enum class Kind : uint8_t { kFree, kStandard, kDiskFile, kCharacterDevice, kNullDevice };
  struct Handle {
    int fd = -1;
    Kind kind = Kind::kFree;
    uint32_t device_bytes_read = 0;
    std::string path;                  // a disk file's host path as opened
    std::array<int64_t, 7> stamp{};    // and what its open found it to be
  };
  static constexpr uint16_t kHandles = 256;
  static constexpr uint16_t kFirstFileHandle = 5;  // 0 to 4 are DOS's standard handles

  DosResult Fail(int error, const ErrorContext& context);
  // Where an open goes, found as Open finds it: `attempt` (an open, or what the
  // host would make of one: 0 or an errno) is tried on the name as written and,
  // when that finds nothing, on the name that the lookup finds.
  struct Route {
    enum Kind { kRefused, kDevice, kTried } kind = kRefused;
    int error = 0;  // kRefused: why; kTried: the attempt's errno (0: it succeeded)
    bool parent_exists = true;
    HostLookup device;  // kDevice: the DOS device named
    std::string path;   // kTried: the host path tried last
  };
  template <typename Attempt>
  Route RouteOpen(const std::string& full_name, bool writing, Attempt attempt);
  // Where a create makes the file: 0, or the errno of a refusal before it.
  int WhereToCreate(const std::string& full_name, HostLookup& found, bool& parent_exists);
  // A DOS device named as the last part, for writing.
  WritePrediction PredictDevice(const HostLookup& found, Operation operation);
  // `result` with the words of this request: the host path it reached and its
  // errno's text (or the drive table's words).
  DosResult Detailed(DosResult result);
  DosResult Report(const HostError& error);
  DosResult Opened(int fd, int flags, Operation operation);
  DosResult OpenDevice(const HostLookup& found, int flags, Operation operation);
  // An open of a disk file by the link rule (posix_links.h); a refused link
  // becomes the request's words and the path it reached.
  int OpenByLinkRule(const std::string& path, int flags, mode_t mode);
  void RefuseLink(const ForeignLink& link);
  DosResult Adopt(int fd, Kind kind, Operation operation);
  Handle* Find(uint16_t handle);
  static FileKind KindOf(const Handle& handle);
  const std::optional<std::string>& WorkingDirectory();

  // Grown as handles are given out, up to kHandles: a run uses a few, and a
  // table of all of them would be most of the start-up's memory to clear.
  std::vector<Handle> handles_;
  int8_t console_[2] = {-1, -1};
  PosixDrives drives_;
  bool working_directory_asked_ = false;
  std::optional<std::string> working_directory_;  // as the host names it
  // The lookup of the last open that found nothing, for the create that follows it.
  std::string missing_name_;
  HostLookup missing_;
  std::string opened_name_;  // the last name opened, and where
  std::string opened_path_;
  uint16_t extended_ = 0;
  // What the last request reached on the host (in detail_), and its errno (0: none).
  int last_errno_ = 0;
  void NewRequest();  // forgets the last request's errno and words

  void Reached(const std::string& path, bool stopped);
  std::string last_message_;  // the drive table's words for a refusal, in place of errno's
  HostRequestDetail detail_;   // the host path the last request reached; the message of its result
};

}  // namespace chtbcn::host
