// chtbcn: publishes whether the sysop is available for chat as two bulletins.
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/check_report.h"
#include "bulletin/command_line.h"
#include "bulletin/run_log.h"
#include "bulletin/run_requests.h"
#include "bulletin/run_sequence.h"
#include "bulletin/standard_output.h"
#include "runtime/termination.h"
#ifdef _WIN32
#include "runtime/host/windows/windows_platform.h"
using SystemPlatform = chtbcn::host::WindowsPlatform;
#else
#include "runtime/host/posix/posix_platform.h"
using SystemPlatform = chtbcn::host::PosixPlatform;
#endif

int main(int argc, char** argv) {
  using namespace chtbcn::bulletin;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const CommandLine line = ParseCommandLine(arguments);

  SystemPlatform platform;
  const chtbcn::ProgramInfo program = ThisProgram();
  switch (line.action) {
    case Action::kHelp:
      platform.Terminate(WriteStandardOutput(platform, UsageText()) ? 0 : chtbcn::kExitFailed);
    case Action::kVersion:
      platform.Terminate(WriteStandardOutput(platform, kVersionLine) ? 0 : chtbcn::kExitFailed);
    case Action::kUnknownOption:
      platform.WriteStandardError(std::string(kCommandName) + ": " + line.problem + "\n" + UsageText());
      platform.Terminate(kExitUsage);
    case Action::kCheck:
      platform.Terminate(CheckTree(platform, platform, program));
    case Action::kRun:
      break;
  }
  chtbcn::RunOptions options{line.failure_exit_code};
  RunLog log(platform, line.log_path, kCommandName, line.failure_exit_code);
  if (!line.log_path.empty()) {
    options.observer = &log;
    options.end_observer = &log;
  }
  chtbcn::RunProgram(platform, program, RunSequence, options);
}
