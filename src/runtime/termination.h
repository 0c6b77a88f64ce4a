// Start-up, the failure report, the return prompt and the termination sequence:
// every run begins and ends here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console.h"
#include "runtime/file_channels.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace chtbcn {

struct ProgramInfo {
  std::string_view module_name;  // exactly 8 characters, blank-padded
  std::size_t string_budget = 0;
};

using RunSequence = void (*)(Runtime& runtime);

// Runs the program on `platform` and gives the exit code, which is always 0.
int RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run);

// The failure report of `code`, through report output.
void WriteFailureReport(Console& console, uint16_t code, std::string_view module_name, std::string_view location);

// The termination sequence for `code` (0: normal end), after the run has stopped.
void Terminate(Platform& platform, Console& console, FileChannels& files, uint16_t code,
               std::string_view module_name, std::string_view location, bool saved_break_check);

}  // namespace chtbcn
