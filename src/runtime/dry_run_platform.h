// A platform that performs no write: it stands in front of the host, passes
// every request that only reads (opens included, which change nothing) through
// to it, answers creates and writes as the host would without making them, and
// records what a run would have written and shown. A run over it reads what a
// real run reads and leaves every file as it was.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace chtbcn {

// What terminate throws: the run over the dry-run platform has ended.
struct DryRunEnd {
  uint8_t exit_code = 0;
};

class DryRunPlatform : public Platform {
 public:
  explicit DryRunPlatform(Platform& host) : host_(host) {}

  // One open or create as the run asked it, and the answer.
  struct OpenRecord {
    std::string full_name;
    Access access = Access::kRead;
    bool create = false;
    bool ok = false;
  };

  // What the run would have left behind and shown.
  const std::vector<OpenRecord>& opens() const { return opens_; }
  // Full name -> the bytes the run would have left in the file, for every file it
  // wrote to in place or replaced (a file only truncated holds nothing).
  const std::map<std::string, std::string>& written() const { return written_; }
  // Full name -> the bytes read from the file, in the order read.
  const std::map<std::string, std::string>& read() const { return read_; }
  // Files that the run would have created.
  const std::set<std::string>& created() const { return created_; }
  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }
  const std::string& screen_text() const { return screen_text_; }

  // Platform: process.
  DosVersion Version() override { return host_.Version(); }
  bool BreakCheck() override { return break_check_; }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool ReserveMemory(std::size_t bytes) override { return host_.ReserveMemory(bytes); }
  std::optional<StartupProblem> HostStartupProblem() override { return host_.HostStartupProblem(); }

  // Files.
  DosResult Open(const std::string& full_name, Access access) override;
  DosResult Create(const std::string& full_name) override;
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) override;
  DosResult Seek(uint16_t handle, uint32_t offset) override;
  DosResult Close(uint16_t handle) override;
  DosResult DeviceInformation(uint16_t handle) override;
  DosResult SetRawMode(uint16_t handle) override;
  // A replacement where the host would make one: its bytes count as written only
  // when it is committed.
  DosResult CreateReplacement(const std::string& full_name) override;
  DosResult CloseReplacement(uint16_t handle, OutputClose how) override;
  OutputPlan PlanOutput(const std::string& full_name) override { return host_.PlanOutput(full_name); }
  uint16_t ExtendedError() override { return own_answer_ ? extended_ : host_.ExtendedError(); }
  void DiskReset() override {}
  char CurrentDrive() override { return host_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(char drive) override {
    own_answer_ = false;  // the host's detail tells why a drive has none
    return host_.CurrentDirectory(drive);
  }
  HostRequestDetail LastRequestDetail() override { return own_answer_ ? detail_ : host_.LastRequestDetail(); }
  std::optional<HostFileFacts> InspectFile(const std::string& full_name) override {
    return host_.InspectFile(full_name);
  }
  HostDriveTable DriveTable() override { return host_.DriveTable(); }

  // Console: nothing reaches the terminal; standard input and output are no
  // console, so there is no screen route and no prompt.
  void DirectConsoleOutput(uint8_t byte) override { standard_output_.push_back(static_cast<char>(byte)); }
  void Pause() override {}
  void DiscardTypeAheadAndReadKey() override {}
  bool StandardErrorIsConsole() override { return false; }
  void WriteStandardError(std::string_view text) override { standard_error_.append(text); }

  // Screen: a standard text screen that shows nothing.
  VideoState GetVideoState() override { return VideoState{}; }
  void SetVideoMode(uint8_t) override {}
  CursorPosition GetCursorPosition() override { return CursorPosition{}; }
  CursorShape GetCursorShape() override { return CursorShape{}; }
  void SetCursorPosition(CursorPosition) override {}
  void SetCursorShape(CursorShape) override {}
  void ScrollUp(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  void PutCells(uint8_t, uint8_t, const uint8_t* bytes, std::size_t count, uint8_t) override {
    screen_text_.append(reinterpret_cast<const char*>(bytes), count);
  }
  void LoadPalette(const uint8_t (&)[16], uint8_t) override {}

 private:
  // A handle as the run sees it: one of the host's, or one of a file that only
  // this platform knows (created, never on the host).
  struct Handle {
    std::string full_name;
    bool on_host = false;
    uint16_t host_handle = 0;
    uint32_t position = 0;
    bool replacement = false;
    std::string pending;  // a replacement's bytes until its commit
  };

  DosResult Answer(DosResult result, uint16_t extended, HostRequestDetail detail);
  DosResult FromHost(DosResult result);
  DosResult NewHandle(const std::string& full_name, bool on_host, uint16_t host_handle);
  // An open that the host serves, under a handle of this platform's own.
  DosResult OpenOnHost(const std::string& full_name, Access access);
  Handle* Find(uint16_t handle);

  Platform& host_;
  bool break_check_ = true;
  std::vector<OpenRecord> opens_;
  std::map<std::string, std::string> written_;
  std::map<std::string, std::string> read_;
  std::set<std::string> created_;
  std::map<uint16_t, Handle> handles_;
  uint16_t next_handle_ = 1000;  // above the host's, so the two never meet
  std::string standard_output_;
  std::string standard_error_;
  std::string screen_text_;
  // The last answer was this platform's own, not the host's.
  bool own_answer_ = false;
  uint16_t extended_ = 0;
  HostRequestDetail detail_;
};

}  // namespace chtbcn
