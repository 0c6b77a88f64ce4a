// The platform on a POSIX host: files on the host file system, the controlling
// terminal as the screen and keyboard.
#pragma once

#include "runtime/host/posix/posix_files.h"
#include "runtime/host/posix/posix_log.h"
#include "runtime/host/posix/posix_replace.h"
#include "runtime/host/posix/posix_terminal.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

class PosixPlatform : public Platform, public HostInspection {
 public:
  PosixPlatform();

  DosVersion Version() override { return DosVersion{5, 0}; }
  bool BreakCheck() override { return terminal_.BreakCheck(); }
  void SetBreakCheck(bool on) override { terminal_.SetBreakCheck(on); }
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool ReserveMemory(std::size_t bytes) override;
  // The drive table, read from the environment once; a table that cannot serve
  // the run, or a working directory that DOS names cannot lead back to, is the
  // problem.
  std::optional<StartupProblem> HostStartupProblem() override;

  DosResult Open(const std::string& full_name, Access access) override;
  DosResult Create(const std::string& full_name) override {
    LoadDrives();
    TellNotes(full_name[0]);
    return files_.Create(full_name);
  }
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) override {
    (void)ConsoleDeviceInBackground(handle);
    return files_.Read(handle, buffer, count);
  }
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) override {
    if (ConsoleDeviceInBackground(handle)) handle = dos::kStandardOutput;
    if (handle == dos::kStandardOutput) FlushConsoleOutput();
    return files_.Write(handle, buffer, count);
  }
  DosResult Seek(uint16_t handle, uint32_t offset) override { return files_.Seek(handle, offset); }
  DosResult Close(uint16_t handle) override {
    if (handle == console_device_handle_) console_device_handle_ = kNoHandle;
    return files_.Close(handle);
  }
  DosResult DeviceInformation(uint16_t handle) override;
  void TakeConsole() override;
  // No byte is translated on the way to a host file or device.
  DosResult SetRawMode(uint16_t) override { return DosResult::Success(); }
  DosResult CreateReplacement(const std::string& full_name) override;
  DosResult CloseReplacement(uint16_t handle, OutputClose how) override {
    return replacements_.Close(handle, how, files_);
  }
  uint16_t ExtendedError() override { return files_.ExtendedError(); }
  void DiskReset() override;
  char CurrentDrive() override {
    LoadDrives();
    return files_.drives().current();
  }
  std::optional<std::string> CurrentDirectory(char drive) override {
    LoadDrives();
    return files_.CurrentDirectory(drive);
  }
  // The drives that the DOSBox configuration mounts.
  bool TakesPlusInNames(char drive) override {
    LoadDrives();
    const PosixDrive* mounted = files_.drives().Find(drive);
    return mounted != nullptr && mounted->dosbox_names;
  }
  HostRequestDetail NoCurrentDirectory(char drive) override {
    LoadDrives();
    return files_.NoCurrentDirectory(drive);
  }

  // What the check of a tree asks.
  std::optional<HostFileFacts> InspectFile(const std::string& full_name) override;
  std::optional<FileMark> MarkOf(uint16_t handle) override { return files_.Mark(handle); }
  FileChange ChangeSince(const FileMark& mark) override { return PosixFiles::ChangeSince(mark); }
  std::optional<FileMark> ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length) override {
    return files_.ReadAgain(mark, destination, length);
  }
  HostDriveTable DriveTable() override;
  OutputPlan PlanOutput(const std::string& full_name) override;
  WritePrediction PredictOpen(const std::string& full_name, Access access) override {
    LoadDrives();
    return files_.PredictOpen(full_name, access);
  }
  WritePrediction PredictCreate(const std::string& full_name) override {
    LoadDrives();
    return files_.PredictCreate(full_name);
  }
  // The soft file-size limit (RLIMIT_FSIZE).
  std::optional<uint64_t> FileSizeLimit() override;
  DosResult LimitedWrite(uint32_t taken) override { return files_.LimitedWrite(taken); }
  std::optional<WritePrediction> NewFileWrite(const std::string& full_name) override;

  LocalTime Now() override { return PosixLocalTime(); }
  std::optional<HostRequestDetail> AppendToLog(std::string_view path, std::string_view line) override {
    return AppendPosixLog(path, line);
  }

  void DirectConsoleOutput(uint8_t byte) override;
  void Pause() override {
    FlushConsoleOutput();
    terminal_.Pause();
  }
  void DiscardTypeAheadAndReadKey() override {
    FlushConsoleOutput();
    terminal_.DiscardTypeAheadAndReadKey();
  }
  DosResult WriteStandardOutputText(std::string_view text) override;
  // Standard error is the console when it is the controlling terminal.
  bool StandardErrorIsConsole() override;
  void WriteStandardError(std::string_view text) override;

  // The terminal is asked only when standard output is the console; otherwise
  // the screen is taken to be the standard 80 by 25 until the screen route is
  // used, when the terminal is asked after all.
  VideoState GetVideoState() override;
  VideoState GetScreenVideoState() override {
    FlushConsoleOutput();
    return terminal_.GetVideoState(true);
  }
  void PlainScreenOutput(uint8_t byte) override;
  void SetVideoMode(uint8_t) override {}  // a terminal has one text mode: any size
  CursorPosition GetCursorPosition() override {
    FlushConsoleOutput();
    return terminal_.GetCursorPosition();
  }
  CursorShape GetCursorShape() override { return CursorShape{7, 7}; }  // not readable: taken as shown
  void SetCursorPosition(CursorPosition position) override {
    FlushConsoleOutput();
    terminal_.SetCursorPosition(position);
  }
  void SetCursorShape(CursorShape shape) override {
    FlushConsoleOutput();
    terminal_.SetCursorShape(shape);
  }
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines, uint8_t) override {
    FlushConsoleOutput();
    terminal_.ScrollUp(top, bottom, lines);
  }
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count, uint8_t) override {
    FlushConsoleOutput();
    terminal_.PutCells(row, column, bytes, count);
  }
  void LoadPalette(const uint8_t (&)[16], uint8_t) override {}  // a PC matter

 private:
  // Where a new file for `full_name` would be made: nothing, with the errno in
  // `refused`, when its drive refuses writing or its folder is missing.
  std::optional<HostLookup> OutputPlace(const std::string& full_name, int* refused);
  // Direct console output is held here and handed to standard output in one
  // write before anything else reaches standard output or the terminal, and at
  // the end: the same bytes in the same order, with fewer requests.
  void FlushConsoleOutput();
  // Is standard input (0) or output (1) the console: the controlling terminal,
  // with the run in its foreground process group? Asked of the host once.
  bool StandardConsole(uint16_t handle);
  void LoadDrives() {
    if (!drives_loaded_) ReadDriveTable();
  }
  void ReadDriveTable();
  // The drive table's notes go to standard error only where they may matter: a
  // note of a drive with the run's first request on that drive, every note
  // before a failure's line (0). A good run that never uses such a drive says
  // nothing; the check lists them all.
  void TellNotes(char letter) {
    if (!untold_notes_.empty()) TellNotesNow(letter);
  }
  void TellNotesNow(char letter);

  PosixFiles files_;
  PosixReplacements replacements_;
  PosixTerminal terminal_;
  uint8_t console_output_[512] = {};
  std::size_t console_output_size_ = 0;
  int8_t console_[2] = {-1, -1};  // StandardConsole, once known
  // What DeviceInformation told of standard input and output, for TakeConsole.
  enum class Described : uint8_t { kOther, kConsole, kBackgroundTerminal };
  Described described_[2] = {Described::kOther, Described::kOther};
  // A handle on CON, and whether the run is in the background of its terminal
  // (-1: not yet asked). In the background its bytes go to standard output, as
  // the screen's do.
  bool ConsoleDeviceInBackground(uint16_t handle);
  static constexpr uint32_t kNoHandle = UINT32_MAX;
  uint32_t console_device_handle_ = kNoHandle;
  int8_t console_device_in_background_ = -1;
  bool drives_loaded_ = false;
  std::vector<DriveNote> untold_notes_;
  bool standard_output_closed_ = false;  // at the start, and held on the null device since
};

}  // namespace chtbcn::host
