// The platform on Windows: files through Win32, the console through the console
// API as the screen and keyboard.
#pragma once

#include "runtime/host/windows/windows_console.h"
#include "runtime/host/windows/windows_files.h"
#include "runtime/host/windows/windows_log.h"
#include "runtime/host/windows/windows_replace.h"
#include "runtime/host/windows/windows_text.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

class WindowsPlatform : public Platform, public HostInspection {
 public:
  WindowsPlatform() = default;

  DosVersion Version() override { return DosVersion{5, 0}; }
  bool BreakCheck() override { return console_.BreakCheck(); }
  void SetBreakCheck(bool on) override { console_.SetBreakCheck(on); }
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool ReserveMemory(std::size_t bytes) override;
  std::optional<StartupProblem> HostStartupProblem() override;

  DosResult Open(const std::string& full_name, Access access) override { return files_.Open(full_name, access); }
  DosResult Create(const std::string& full_name) override { return files_.Create(full_name); }
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) override {
    return files_.Read(handle, buffer, count);
  }
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) override {
    if (handle == dos::kStandardOutput) FlushConsoleOutput();
    return files_.Write(handle, buffer, count);
  }
  DosResult Seek(uint16_t handle, uint32_t offset) override { return files_.Seek(handle, offset); }
  DosResult Close(uint16_t handle) override { return files_.Close(handle); }
  DosResult DeviceInformation(uint16_t handle) override { return files_.DeviceInformation(handle); }
  // Win32 translates no byte on the way to a file or device.
  DosResult SetRawMode(uint16_t) override { return DosResult::Success(); }
  uint16_t ExtendedError() override { return files_.ExtendedError(); }
  void DiskReset() override { files_.FlushOwnFiles(); }
  char CurrentDrive() override { return files_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(char drive) override { return files_.CurrentDirectory(drive); }

  DosResult CreateReplacement(const std::string& full_name) override {
    return replacements_.Create(full_name, files_);
  }
  DosResult CloseReplacement(uint16_t handle, OutputClose how) override {
    return replacements_.Close(handle, how, files_);
  }

  // What the check of a tree asks.
  OutputPlan PlanOutput(const std::string& full_name) override { return replacements_.Plan(full_name); }
  std::optional<HostFileFacts> InspectFile(const std::string& full_name) override;
  // Windows' own drives: no mapping to show.
  HostDriveTable DriveTable() override { return {}; }
  WritePrediction PredictOpen(const std::string& full_name, Access access) override {
    return files_.PredictOpen(full_name, access);
  }
  WritePrediction PredictCreate(const std::string& full_name) override { return files_.PredictCreate(full_name); }

  LocalTime Now() override { return WindowsLocalTime(); }
  std::optional<HostRequestDetail> AppendToLog(std::string_view path, std::string_view line) override {
    return AppendWindowsLog(path, line);
  }

  void DirectConsoleOutput(uint8_t byte) override;
  void Pause() override {
    FlushConsoleOutput();
    console_.Pause();
  }
  void DiscardTypeAheadAndReadKey() override {
    FlushConsoleOutput();
    console_.DiscardTypeAheadAndReadKey();
  }
  bool StandardErrorIsConsole() override;
  // On the console in UTF-16, elsewhere in UTF-8; lines end in CR LF.
  void WriteStandardError(std::string_view text) override;
  // Lines end in CR LF.
  DosResult WriteStandardOutputText(std::string_view text) override {
    return Platform::WriteStandardOutputText(WithCrLf(text));
  }

  // The console is asked only when standard output is the console; otherwise the
  // screen is taken to be the standard 80 by 25.
  VideoState GetVideoState() override { return console_.GetVideoState(files_.IsConsole(dos::kStandardOutput)); }
  // The screen device with standard output redirected: the console window after all.
  VideoState GetScreenVideoState() override {
    FlushConsoleOutput();
    return console_.GetVideoState(true);
  }
  void SetVideoMode(uint8_t) override {}  // the window is the text mode, whatever its size
  CursorPosition GetCursorPosition() override {
    FlushConsoleOutput();
    return console_.GetCursorPosition();
  }
  CursorShape GetCursorShape() override { return console_.GetCursorShape(); }
  void SetCursorPosition(CursorPosition position) override {
    FlushConsoleOutput();
    console_.SetCursorPosition(position);
  }
  void SetCursorShape(CursorShape shape) override {
    FlushConsoleOutput();
    console_.SetCursorShape(shape);
  }
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines, uint8_t) override {
    FlushConsoleOutput();
    console_.ScrollUp(top, bottom, lines);
  }
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count, uint8_t) override {
    FlushConsoleOutput();
    console_.PutCells(row, column, bytes, count);
  }
  void LoadPalette(const uint8_t (&)[16], uint8_t) override {}  // a PC matter

 private:
  // Direct console output is held here and handed to standard output in one
  // write before anything else reaches standard output or the screen, and at the
  // end: the same bytes in the same order, with fewer requests.
  void FlushConsoleOutput();

  WindowsFiles files_;
  WindowsReplacements replacements_;
  WindowsConsole console_;
  uint8_t console_output_[512] = {};
  std::size_t console_output_size_ = 0;
};

}  // namespace chtbcn::host
