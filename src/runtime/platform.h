// The platform seam: the operating-system and video services that the run-time
// services stand on, in DOS terms. Every result is a DOS result (a DOS error code,
// the extended error, or a device failure reported apart), so that the tables that
// turn results into error numbers live above this line and can be tested without a
// real disk or screen. Nothing that includes this header knows the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chtbcn {

// DOS error codes returned by file services.
namespace dos {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccess = 12;
constexpr uint16_t kHandleDiskFull = 39;  // the disk has no room left (DOS 4 and later)

// Extended error codes (DOS 3.0 and later).
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kCannotMakeDirectoryEntry = 82;

// Device information word bits.
constexpr uint16_t kDeviceConsoleInput = 0x0001;
constexpr uint16_t kDeviceConsoleOutput = 0x0002;
constexpr uint16_t kDeviceNull = 0x0004;
constexpr uint16_t kDeviceRaw = 0x0020;
constexpr uint16_t kDeviceCharacter = 0x0080;

// A handle is the console when its word marks a character device that is the
// console's input or output. A disk file's word holds its drive number in the
// low bits instead (C: is 2), so the console bits alone say nothing.
constexpr bool IsConsoleDevice(uint32_t word) {
  return (word & kDeviceCharacter) != 0 && (word & (kDeviceConsoleInput | kDeviceConsoleOutput)) != 0;
}

// Standard handles.
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
}  // namespace dos

// A failure of the disk or device hardware, reported apart from the error codes
// while a request runs (the critical-error notification of DOS).
enum class DeviceFailureKind : uint8_t {
  kNone,
  kSharingViolation,
  kLockViolation,
  kWriteProtected,
  kBadUnit,
  kOutOfPaper,
  kWriteFault,
  kNotReady,
  kUnrecognisedMedium,
  kOther,
};

struct DeviceFailure {
  DeviceFailureKind kind = DeviceFailureKind::kNone;
  bool on_disk = true;  // a disk drive rather than another device
};

// What the host can tell a sysop about a file request's result: the host path
// that the request reached or, when the lookup of the name stopped before its
// last part, the host folder where it stopped; and the host's own message for
// the failure (strerror's text; FormatMessageW's without its line end). Empty
// fields where the host has nothing to say.
struct HostRequestDetail {
  std::string path;
  bool lookup_stopped = false;  // `path` is the folder where the lookup stopped
  std::string message;
};

// The outcome of one request: a device failure, or a DOS error code (0 for
// success) with the request's value (a handle, a byte count, a device word).
struct DosResult {
  uint16_t error = 0;
  // Small enough, with the fields below, that on x86-64 a result travels in two
  // registers.
  DeviceFailure failure{};
  uint32_t value = 0;
  // The host's words for this result, where it has any (as a rule for a failure,
  // and for a write that took fewer bytes than given): held by the host until
  // its next request, so a caller that keeps them copies them.
  const HostRequestDetail* detail = nullptr;

  bool ok() const { return error == 0 && failure.kind == DeviceFailureKind::kNone; }
  static DosResult Success(uint32_t value = 0) { return DosResult{0, {}, value, nullptr}; }
  static DosResult Error(uint16_t code) { return DosResult{code, {}, 0, nullptr}; }
  static DosResult Failed(DeviceFailureKind kind, bool on_disk = true) {
    return DosResult{0, DeviceFailure{kind, on_disk}, 0, nullptr};
  }
};
static_assert(sizeof(DosResult) == 8 + sizeof(void*), "a result no larger than its fields and one pointer");

enum class Access { kRead = 0, kWrite = 1, kReadWrite = 2 };

// What the close of a replacement does with the new file.
enum class OutputClose : uint8_t {
  kCommit,   // it takes the old file's place, in one step
  kDiscard,  // it is removed; the old file, or the absence of one, stays
};

struct DosVersion {
  uint8_t major = 5;
  uint8_t minor = 0;
};

// Video adapter classes. kTerminal is a host terminal: any geometry is a text mode
// and there is no palette.
enum class Adapter { kMonochrome, kCga, kEga, kVga, kTerminal };

struct VideoState {
  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t page = 0;
  bool text_mode = true;
  // Rows as the font information reports them (last row + 1); empty when the
  // adapter does not answer that request.
  std::optional<uint8_t> rows;
  Adapter adapter = Adapter::kVga;
  bool enhanced_colour_display = true;  // EGA: the display attached
  bool addressable = true;              // false: no cursor addressing at all
};

struct CursorShape {
  uint8_t start = 7;  // bit 5 set: cursor off
  uint8_t end = 7;
};
constexpr uint8_t kCursorOff = 0x20;

struct CursorPosition {
  uint8_t row = 1;     // 1-based
  uint8_t column = 1;  // 1-based
};

// What keeps a host from giving the run what it needs (its drives, its working
// directory): the short text of the report, and the details for a sysop.
struct StartupProblem {
  std::string report;  // in the style of the message catalogue, e.g. "Working directory not on a drive"
  std::string detail;  // which folder or file, and what is wrong with it
};

// What the host can tell of an open file without reading it, for seeing later
// whether the file changed: where it lies and the host's own words for what it
// is and when it last changed. `settled`: the file had not changed for longer
// than the host's time stamps need to tell one change from the next, so any
// later change shows in them.
struct FileMark {
  std::string path;
  std::array<int64_t, 7> stamp{};
  bool settled = false;
};

// A file since its mark.
enum class FileChange : uint8_t {
  kUnchanged,  // as marked, and the mark can tell
  kChanged,    // changed, replaced, removed, or not to be looked at
  kUnsure,     // as marked, but a change soon after the last one would not show
};

// The local time of day, with the offset from UTC then in effect (east
// positive), for the stamp of a log line.
struct LocalTime {
  uint16_t year = 1980;
  uint8_t month = 1;  // 1 to 12
  uint8_t day = 1;    // 1 to 31
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int16_t utc_offset_minutes = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Process.
  virtual DosVersion Version() = 0;
  virtual bool BreakCheck() = 0;
  virtual void SetBreakCheck(bool on) = 0;
  // Ends the process with `exit_code`; never returns.
  [[noreturn]] virtual void Terminate(uint8_t exit_code) = 0;
  // Can the data area of `bytes` be had?
  virtual bool ReserveMemory(std::size_t bytes) = 0;
  // Asked once at start-up, before anything is read or written: a host that
  // cannot serve the run says why, and the run ends there.
  virtual std::optional<StartupProblem> HostStartupProblem() { return std::nullopt; }

  // Files. Names are full names as the file-name rules make them ("C:\BBS\X.DAT").
  virtual DosResult Open(const std::string& full_name, Access access) = 0;
  // Creates a missing file with normal attributes. A file that exists by the time
  // the request runs is left as it is: the file access only creates after an open
  // found nothing, and another program may have made the file in between.
  virtual DosResult Create(const std::string& full_name) = 0;
  virtual DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) = 0;
  // A write of zero bytes sets the end of the file at the current position.
  virtual DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) = 0;
  virtual DosResult Seek(uint16_t handle, uint32_t offset) = 0;
  virtual DosResult Close(uint16_t handle) = 0;
  virtual DosResult DeviceInformation(uint16_t handle) = 0;
  virtual DosResult SetRawMode(uint16_t handle) = 0;
  virtual uint16_t ExtendedError() = 0;
  virtual void DiskReset() = 0;
  virtual char CurrentDrive() = 0;
  // The current directory of `drive` from the root, without drive or leading
  // separator, parts joined by '\'; empty for the root. Nothing for a drive that
  // does not exist.
  virtual std::optional<std::string> CurrentDirectory(char drive) = 0;
  // Why `drive` has no current directory, in the host's words, for the
  // diagnostic line of a name that needed one; nothing by default.
  virtual HostRequestDetail NoCurrentDirectory(char /*drive*/) { return {}; }
  // Does a name on `drive` take a '+', as the names of DOSBox's drives do (its
  // DOS takes the byte; DOS itself refuses it)? No by default.
  virtual bool TakesPlusInNames(char /*drive*/) { return false; }
  // The mark of the file open under `handle`, from what the host learnt when it
  // opened it (no request of its own); nothing when the host keeps no marks or
  // the handle is not a disk file.
  virtual std::optional<FileMark> MarkOf(uint16_t /*handle*/) { return std::nullopt; }
  // The file of `mark` now, asked of the host in one request.
  virtual FileChange ChangeSince(const FileMark& /*mark*/) { return FileChange::kChanged; }
  // The first `length` bytes of the file of `mark` now (the rest of them zero
  // past its end), read again by the host path the mark holds, with no DOS name
  // looked up again; and the mark of what was read. Nothing when the file cannot
  // be read there now (removed, its folder renamed, no longer a file); nothing
  // by default.
  virtual std::optional<FileMark> ReadAgain(const FileMark& /*mark*/, uint8_t* /*destination*/,
                                            std::size_t /*length*/) {
    return std::nullopt;
  }

  // Output files replaced whole. A bulletin is read by the BBS while a run
  // writes it, and several runs may write it at once: none of them may ever see
  // an empty or partial file. So an output open asks for a replacement: a new,
  // empty file that nobody sees under `full_name` while it is written, in the
  // directory of the file it replaces (of a symbolic link's target, for a link).
  // The new file has the old file's owner, group and permission bits; a new
  // name gets the bits a create gives. Read, Write and Seek serve its handle
  // like any other; Close does not: CloseReplacement ends it.
  //
  // CreateReplacement is asked only for a disk file that an open for writing
  // has just accepted, or for a missing one after the open found nothing, so a
  // file the run may not write is refused as always, before anything is made.
  // A result that is not ok means "write this file in place": the host cannot
  // keep what the old file is (its other names, owner, attributes), or cannot make the new file
  // (no room, no right to create in the directory, a device failure), and the
  // caller goes on as if there were no such service; except a sharing
  // violation (DeviceFailureKind::kSharingViolation: other runs are taking the
  // new files' names at the same moment), which fails the open, so that runs
  // at once never make each other write in place. The handle of the old
  // file that the open had is closed before a replacement is asked for (the
  // open only proves the file writable); where none is had, the file is opened
  // again, to be written in place. (These defaults are a host without the service: it
  // writes every output file in place.)
  virtual DosResult CreateReplacement(const std::string& /*full_name*/) {
    return DosResult::Error(dos::kInvalidFunction);
  }
  // kCommit puts the new file in the old one's place in one step: a reader sees
  // the old text or the new one, never a mix; of several runs, the last commit
  // wins. A commit that fails leaves the old file as it was, removes the new one
  // and gives the failure: kHandleDiskFull for a disk without room, otherwise
  // the DOS result of a failed close. kDiscard removes the new file. Either way
  // the handle is closed, even when the result is a failure.
  virtual DosResult CloseReplacement(uint16_t /*handle*/, OutputClose /*how*/) {
    return DosResult::Error(dos::kInvalidHandle);
  }
  // The local time now, for the stamp of a log line.
  virtual LocalTime Now() { return {}; }
  // The run's log, a host file named by the sysop as a host path (relative to
  // the folder the run started in; no DOS name rules). The line, LF ended, is
  // appended in one write, so that lines of runs at once never mix; a missing
  // file is created with the host's usual mode for a new file, an existing
  // one keeps its own. Nothing when the line went in whole; otherwise the host's
  // words for what went wrong, `path` as the host shows the log's name. (This
  // default is a host without files of its own: it keeps no log.)
  virtual std::optional<HostRequestDetail> AppendToLog(std::string_view path, std::string_view /*line*/) {
    return HostRequestDetail{std::string(path), false, "this system keeps no log"};
  }

  // Console.
  // The run starts to use its standard handles as DeviceInformation described
  // them: from here a host may set its terminal's modes and catch signals for
  // it. Asking DeviceInformation, or any other question, never does.
  virtual void TakeConsole() {}
  virtual void DirectConsoleOutput(uint8_t byte) = 0;
  virtual void Pause() = 0;
  virtual void DiscardTypeAheadAndReadKey() = 0;
  // Standard error, for the one-line diagnostics beside the failure report: is it
  // the console (the same terminal that the screen route draws on when standard
  // output is the console), and a text put there as it stands, line end
  // included, after any console output held back. A host without standard error
  // writes nothing.
  virtual bool StandardErrorIsConsole() { return false; }
  virtual void WriteStandardError(std::string_view /*text*/) {}
  // The program's own text (the usage, the check of a tree) on standard output,
  // each line ended by LF; a host whose programs end their lines otherwise puts
  // its own line ends. A standard output that takes no more loses the rest.
  // Gives the write that stopped it (not ok, or taking no byte) or, when all
  // went, success with the count of bytes written.
  virtual DosResult WriteStandardOutputText(std::string_view text) {
    uint32_t total = 0;
    while (!text.empty()) {
      const std::size_t count = text.size() < 0x8000 ? text.size() : 0x8000;
      const DosResult written =
          Write(dos::kStandardOutput, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(count));
      if (!written.ok() || written.value == 0) return written;
      total += written.value;
      text.remove_prefix(written.value);
    }
    return DosResult::Success(total);
  }

  // Screen. Rows and columns are 1-based.
  virtual VideoState GetVideoState() = 0;
  // The screen's geometry when the screen route is first used while standard
  // output is not the console: a host that looks at the screen only for the
  // console answers here. `addressable` false: the screen's text goes out as
  // plain bytes through PlainScreenOutput.
  virtual VideoState GetScreenVideoState() { return GetVideoState(); }
  // One byte of the screen route's text on a screen without cursor addressing,
  // as the redirected route writes it; where the host has no such screen, to
  // standard output.
  virtual void PlainScreenOutput(uint8_t byte) { (void)Write(dos::kStandardOutput, &byte, 1); }
  virtual void SetVideoMode(uint8_t mode) = 0;
  virtual CursorPosition GetCursorPosition() = 0;
  virtual CursorShape GetCursorShape() = 0;
  virtual void SetCursorPosition(CursorPosition position) = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  // Moves rows top..bottom (all columns) up by `lines`, blanking what comes in
  // with `attribute`; 0 lines blanks the whole window.
  virtual void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines, uint8_t attribute) = 0;
  // Puts `count` cells on one row from `column`; the cursor then stands after the
  // last one (on the last column when the row is full).
  virtual void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count,
                        uint8_t attribute) = 0;
  virtual void LoadPalette(const uint8_t (&registers)[16], uint8_t border) = 0;
};

}  // namespace chtbcn
