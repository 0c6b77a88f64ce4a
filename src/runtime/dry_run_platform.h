// A platform that performs no write: it stands in front of the host, passes the
// requests that only read (opens for reading, reads, seeks) through to it, and
// answers every request that would write (an open for writing, a create, a
// replacement, a write) as the host says it would, without making it. It opens
// no file for writing, so a watcher of the tree sees no write, close after
// write, create, delete or move. It records what a run would have written and
// shown, and what the host could not tell without writing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn {

// What terminate throws: the run over the dry-run platform has ended.
struct DryRunEnd {
  uint8_t exit_code = 0;
};

class DryRunPlatform : public Platform {
 public:
  DryRunPlatform(Platform& host, HostInspection& inspection) : host_(host), inspection_(inspection) {}

  // What the run would have left behind and shown.
  // Full name -> the bytes the run would have left in the file, for every file it
  // wrote to in place or replaced (a file only truncated holds nothing).
  const std::map<std::string, std::string>& written() const { return written_; }
  // Full name -> the bytes read from the file, in the order read.
  const std::map<std::string, std::string>& read() const { return read_; }
  // Files that the run would have created.
  const std::set<std::string>& created() const { return created_; }
  // Full name -> how the host would have written an output (asked at its open).
  const std::map<std::string, OutputPlan>& plans() const { return plans_; }
  // What could still make the run fail that the host cannot tell without
  // writing ("the disk, or a quota, is full"), in the order met.
  const std::vector<std::string>& unknowns() const { return unknowns_; }
  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }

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
  // A replacement where the host's plan is one: its bytes count as written only
  // when it is committed.
  DosResult CreateReplacement(const std::string& full_name) override;
  DosResult CloseReplacement(uint16_t handle, OutputClose how) override;
  uint16_t ExtendedError() override { return own_answer_ ? extended_ : host_.ExtendedError(); }
  void DiskReset() override {}
  char CurrentDrive() override { return host_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(char drive) override { return host_.CurrentDirectory(drive); }
  HostRequestDetail NoCurrentDirectory(char drive) override { return host_.NoCurrentDirectory(drive); }
  bool TakesPlusInNames(char drive) override { return host_.TakesPlusInNames(drive); }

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
  void PutCells(uint8_t, uint8_t, const uint8_t*, std::size_t, uint8_t) override {}
  void LoadPalette(const uint8_t (&)[16], uint8_t) override {}

 private:
  // A handle as the run sees it. Each is this platform's own; one that reads
  // has a host handle open for reading behind it.
  struct Handle {
    std::string full_name;
    std::optional<uint16_t> host_handle;  // reads and seeks go there
    bool created = false;                 // a file only this platform knows: empty
    bool writes = false;                  // opened for writing
    bool replacement = false;
    DeviceKind device = DeviceKind::kNone;
    std::optional<DosResult> write;  // what every write gives, where the host said
    HostRequestDetail write_detail;
    uint32_t position = 0;
    std::string pending;  // a replacement's bytes until its commit
  };

  DosResult Answer(DosResult result, uint16_t extended = 0, HostRequestDetail detail = {});
  DosResult Predicted(const WritePrediction& prediction);
  DosResult FromHost(DosResult result);
  DosResult NewHandle(Handle handle);
  Handle* Find(uint16_t handle);
  void Unknown(const std::string& what);
  // A new file's writes, where the host knows they would take nothing (a disk without a free block).
  void NoRoomForNewFile(Handle& handle);

  Platform& host_;
  HostInspection& inspection_;
  bool break_check_ = true;
  std::map<std::string, std::string> written_;
  std::map<std::string, std::string> read_;
  std::set<std::string> created_;
  std::map<std::string, OutputPlan> plans_;
  std::vector<std::string> unknowns_;
  std::map<uint16_t, Handle> handles_;
  uint16_t next_handle_ = 1000;  // above the host's, so the two never meet
  std::string standard_output_;
  std::string standard_error_;
  // The last answer was this platform's own, not the host's.
  bool own_answer_ = false;
  uint16_t extended_ = 0;
  HostRequestDetail detail_;
};

}  // namespace chtbcn
