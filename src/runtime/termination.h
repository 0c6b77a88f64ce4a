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

// Runs the program on `platform`: start-up, `run`, and the termination sequence,
// which ends the process through the platform with exit code 0.
[[noreturn]] void RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run);

// The failure report of `code`, through report output.
void WriteFailureReport(Console& console, uint16_t code, std::string_view module_name, std::string_view location);

}  // namespace chtbcn
