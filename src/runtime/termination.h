// Start-up, the failure report, the return prompt and the termination sequence:
// every run begins and ends here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console.h"
#include "runtime/diagnostic.h"
#include "runtime/file_channels.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace chtbcn {

struct ProgramInfo {
  std::string_view module_name;  // exactly 8 characters, blank-padded
  uint16_t module_number = 1;    // the first group of every failure location
  std::size_t string_budget = 0;
  // The data area a run needs at most, the program's own included: its strings
  // at their longest, the copies a join makes, the files' buffers. Start-up asks
  // the host for it, so a run that starts never runs out at a join.
  std::size_t data_need = 0;
  std::string_view command_name;              // in front of every diagnostic line
  DescribeRequest describe_request = nullptr;  // the program's requests in words
};

// How a run that got as far as starting ended, told once before the process
// ends (after the files are closed, before any return prompt).
struct RunEnd {
  uint8_t exit_status = 0;  // what the process is to exit with
  // The failure's diagnostic line without its line end; empty after a good run.
  std::string_view diagnostic;
  // Standard error may take a line: false when it is the console that the
  // screen route draws on, which stays as drawn.
  bool standard_error_free = true;
};

class RunEndObserver {
 public:
  virtual ~RunEndObserver() = default;
  // Gives the exit status to end the process with.
  virtual uint8_t Ended(const RunEnd& end) = 0;
};

// How the run ends, as the command line asks.
struct RunOptions {
  // Exit status 1 after a failure report or a start-up failure, 0 otherwise;
  // without it the status is 0 after every run.
  bool failure_exit_code = false;
  // Gets every request of the run once it is over (none: no events).
  RequestObserver* observer = nullptr;
  // Told how the run ended (none: nobody).
  RunEndObserver* end_observer = nullptr;
};

constexpr uint8_t kExitFailed = 1;

using RunSequence = void (*)(Runtime& runtime);

// Runs the program on `platform`: start-up, `run`, and the termination sequence,
// which ends the process through the platform with exit code 0 (or as `options`
// say). Every failure report and start-up failure also puts one diagnostic line
// on standard error, unless standard error is the console that the screen route
// draws on.
[[noreturn]] void RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run,
                             const RunOptions& options = {});

// The failure report of `code`, through report output.
void WriteFailureReport(Console& console, uint16_t code, std::string_view module_name, std::string_view location);

}  // namespace chtbcn
