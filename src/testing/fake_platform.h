// An in-memory PC for the tests: DOS drives and directories, files with their
// attributes, a PC text screen of cells, a key queue, and failures on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/host_inspection.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace chtbcn::testing {

struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool directory = false;
  // Held by another program: opens are refused with access denied and this
  // extended error (32 sharing, 33 lock).
  uint16_t held_by_other = 0;
  uint16_t device_word = 0;   // nonzero: a character device with this word
  bool refuses_raw = false;
  // What keeps a new file from taking this one's place: more names than one, an
  // owner or group the run cannot give a new file, extended attributes.
  uint8_t links = 1;
  bool foreign_owner = false;
  bool extended_attributes = false;
  uint64_t version = 0;  // a new number for every AddFile of its name
};

struct FakeDrive {
  std::optional<std::string> current_directory = std::string();
  bool directory_full = false;
  std::optional<std::size_t> free_bytes;  // a full disk takes no more than this
  DeviceFailureKind failure = DeviceFailureKind::kNone;  // every request on the drive
  bool replaces = true;         // false: every output file on the drive is written in place
  bool full_at_commit = false;  // a replacement's commit finds no room
};

// One file-service request as the fake saw it.
struct FakeCall {
  // "open", "create", "read", "write", "seek", "close", "info", "raw", "replace",
  // "commit", "discard"
  std::string service;
  std::string name;     // the name, or the name of the handle's file
  uint16_t handle = 0;
  uint32_t count = 0;   // bytes asked for, access, or offset
};

// Fails one file-service request (by its index among all such requests) instead
// of carrying it out.
struct FakeFault {
  std::size_t call = SIZE_MAX;
  DosResult result;
  uint16_t extended = 0;
};

// What the fake's terminate throws, so that a test gets control back.
struct FakeExit {
  uint8_t code = 0;
};

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
};

class FakePlatform : public Platform, public HostInspection {
 public:
  FakePlatform();

  // Set-up helpers. Paths are DOS paths such as "C:\BBS\NODE.DAT".
  void AddDirectory(const std::string& path);
  FakeFile& AddFile(const std::string& path, std::string bytes);
  FakeFile* Find(const std::string& path);
  void Remove(const std::string& path);
  bool Exists(const std::string& path) { return Find(path) != nullptr; }
  std::string Contents(const std::string& path);  // what a reader sees under the name
  // A directory in which no file can be created (its files stay writable).
  void LockDirectory(const std::string& path) { locked_directories_.insert(Normalise(path)); }
  std::size_t replacements_open() const { return pending_.size(); }

  // Screen set-up: a video mode with its geometry.
  void SetScreen(uint8_t mode, uint8_t columns, uint8_t rows, Adapter adapter, bool text_mode = true);
  std::string Row(int row) const;  // the characters of a row
  const Cell& CellAt(int row, int column) const;
  void FillScreen(char character);

  // Platform.
  DosVersion Version() override { return version; }
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool BreakCheck() override { return break_check; }
  void SetBreakCheck(bool on) override;
  bool ReserveMemory(std::size_t bytes) override;
  std::optional<StartupProblem> HostStartupProblem() override { return startup_problem; }
  DosResult Open(const std::string& full_name, Access access) override;
  DosResult Create(const std::string& full_name) override;
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) override;
  DosResult Seek(uint16_t handle, uint32_t offset) override;
  DosResult Close(uint16_t handle) override;
  DosResult DeviceInformation(uint16_t handle) override;
  DosResult SetRawMode(uint16_t handle) override;
  DosResult CreateReplacement(const std::string& full_name) override;
  DosResult CloseReplacement(uint16_t handle, OutputClose how) override;
  uint16_t ExtendedError() override { return extended_error; }
  void DiskReset() override;
  char CurrentDrive() override { return current_drive; }
  std::optional<std::string> CurrentDirectory(char drive) override;
  // The fake's host path of a name is its normalised DOS path; its host message
  // names the DOS result ("DOS error 5", "device failure").

  // What the check of a tree asks: the same rules as the requests themselves.
  std::optional<HostFileFacts> InspectFile(const std::string& full_name) override;
  HostDriveTable DriveTable() override { return drive_table; }
  OutputPlan PlanOutput(const std::string& full_name) override;
  WritePrediction PredictOpen(const std::string& full_name, Access access) override;
  WritePrediction PredictCreate(const std::string& full_name) override;
  // Marks, when `keeps_marks`: a file's version; every look is counted.
  std::optional<FileMark> MarkOf(uint16_t handle) override;
  FileChange ChangeSince(const FileMark& mark) override;
  // A "read" call of the mark's file; nothing when it is gone or the call fails.
  std::optional<FileMark> ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length) override;
  void TakeConsole() override { ++console_takes; }
  // The log: every line appended, by path; or `log_refusal`'s words for every append.
  LocalTime Now() override { return now; }
  std::optional<HostRequestDetail> AppendToLog(std::string_view path, std::string_view line) override;
  void DirectConsoleOutput(uint8_t byte) override;
  bool StandardErrorIsConsole() override { return stderr_is_console; }
  void WriteStandardError(std::string_view text) override { standard_error.append(text); }
  void Pause() override;
  void DiscardTypeAheadAndReadKey() override;
  VideoState GetVideoState() override;
  void SetVideoMode(uint8_t mode) override;
  CursorPosition GetCursorPosition() override { return cursor; }
  CursorShape GetCursorShape() override { return cursor_shape; }
  void SetCursorPosition(CursorPosition position) override;
  void SetCursorShape(CursorShape shape) override;
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines, uint8_t attribute) override;
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count,
                uint8_t attribute) override;
  void LoadPalette(const uint8_t (&registers)[16], uint8_t border) override;

  // Calls of a service, optionally only those on one file.
  std::size_t CountCalls(const std::string& service, const std::string& name = "") const;
  std::size_t open_handles() const { return handles_.size(); }

  // State the tests set and inspect.
  DosVersion version{5, 0};
  bool break_check = true;
  bool memory_available = true;
  std::size_t memory_asked = 0;
  std::optional<StartupProblem> startup_problem;
  char current_drive = 'C';
  std::map<char, FakeDrive> drives;
  HostDriveTable drive_table;  // what the fake says of its drive letters
  bool handles_exhausted = false;  // every open and create: too many open files
  bool stdout_is_console = true;
  bool stdin_is_console = true;
  // The device words of standard output and input, in place of the two above.
  std::optional<uint16_t> stdout_word;
  std::optional<uint16_t> stdin_word;
  std::string standard_output;  // every byte written to standard output, by any road
  bool stderr_is_console = false;
  std::string standard_error;
  LocalTime now;
  std::map<std::string, std::string, std::less<>> logs;
  std::optional<std::string> log_refusal;
  std::vector<std::string> events;  // ordered record of console, key and break events
  std::vector<FakeCall> calls;
  // Called with each file-service request before the fake serves it: another
  // program at work during the run.
  std::function<void(const FakeCall&)> before_call;
  bool keeps_marks = false;
  bool marks_settled = true;  // the marks' files changed long before
  std::size_t looks = 0;
  FakeFault fault;
  uint16_t extended_error = 0;
  std::size_t disk_resets = 0;
  std::size_t console_takes = 0;
  std::size_t key_reads = 0;
  // The keyboard: keys typed so far, and the keys the user will press next.
  std::vector<uint8_t> type_ahead;
  std::vector<uint8_t> keys_to_press;
  std::vector<uint8_t> keys_read;
  std::size_t keys_discarded = 0;

  // The screen.
  uint8_t video_mode = 3;
  uint8_t columns = 80;
  uint8_t rows = 25;
  Adapter adapter = Adapter::kTerminal;  // a PC's screen: SetScreen with its adapter
  bool text_mode = true;
  bool enhanced_display = true;
  std::vector<Cell> cells;
  CursorPosition cursor{1, 1};
  CursorShape cursor_shape{6, 7};
  std::vector<uint8_t> palette;  // the last palette loaded, border last
  std::size_t mode_sets = 0;
  std::size_t scrolls = 0;

 private:
  struct OpenFile {
    std::string path;
    Access access = Access::kRead;
    uint32_t position = 0;
    bool replacement = false;  // its file is in pending_ until the commit
  };

  // Why a new file cannot take the place of `path`, or kReplacedWhole.
  OutputPlan Obstacle(const std::string& path);

  std::string Normalise(const std::string& full_name) const;
  std::string Parent(const std::string& path) const;
  FakeDrive& DriveOf(const std::string& path);
  std::optional<DosResult> Intercept(const FakeCall& call);
  DosResult Refuse(uint16_t code, uint16_t extended);
  DosResult Detailed(const std::string& path, DosResult result);  // notes the request's detail
  // Why no file at `path` can be opened or made, whatever the file itself: no
  // such drive, a failing drive, no handle left, no such folder, a folder there.
  std::optional<DosResult> Unreachable(const std::string& path);
  DosResult OpenNamed(const std::string& path, Access access);
  // Why an open or a create of `path` would be refused; nothing when it would not.
  std::optional<DosResult> OpenRefusal(const std::string& path, Access access);
  std::optional<DosResult> CreateRefusal(const std::string& path);
  WritePrediction Prediction(const std::string& path, std::optional<DosResult> refused);
  DosResult CreateNamed(const std::string& path);
  DosResult ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count);
  DosResult WriteHandle(uint16_t handle, const uint8_t* buffer, uint16_t count);
  DosResult SeekHandle(uint16_t handle, uint32_t offset);
  DosResult NewHandle(const std::string& path, Access access);
  FakeFile* FileOf(uint16_t handle);
  std::string NameOf(uint16_t handle) const;  // the path open under the handle, or empty
  void Event(const std::string& text);

  std::map<std::string, FakeFile> files_;
  std::set<std::string> directories_;
  std::map<uint16_t, OpenFile> handles_;
  std::map<uint16_t, FakeFile> pending_;  // replacements being written, by handle
  std::set<std::string> locked_directories_;
  uint16_t next_handle_ = 5;
  uint64_t versions_ = 0;
  HostRequestDetail last_detail_;
};

// Runs the program on the fake PC to its end; gives the exit code.
int RunToExit(FakePlatform& pc, const ProgramInfo& program, RunSequence run, const RunOptions& options = {});

}  // namespace chtbcn::testing
