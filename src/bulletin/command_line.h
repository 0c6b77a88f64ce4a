// The command line: what a run is asked to do. Old event lines ("CHTBCN.EXE 1")
// keep working: arguments that are not options are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/host_system.h"

namespace chtbcn::bulletin {

enum class Action {
  kRun,            // the job
  kCheck,          // explain what a run would do, writing nothing
  kHelp,           // the usage text on standard output
  kVersion,        // the version line on standard output
  kUnknownOption,  // the usage text on standard error, exit status 2
};

struct CommandLine {
  Action action = Action::kRun;
  bool failure_exit_code = false;
  // --log FILE (or --log=FILE): the host path of the run's log; empty: none.
  std::string_view log_path;
  // kUnknownOption: what is wrong, for the line before the usage text.
  std::string problem;
};

constexpr std::string_view kVersionLine = "chtbcn 1.0\n";
constexpr int kExitUsage = 2;

// `arguments` without the program's own name. An argument that begins with "-"
// and is no option, or a --log without a file name, makes the whole line a
// usage error; --help and --version (whichever comes first) win over the rest.
// On Windows /CHECK, /EXIT-CODE, /HELP, /H, /LOG and /VERSION, in any letter
// case, are the options too; other words that begin with "/" are ignored, as
// the DOS program ignored them.
CommandLine ParseCommandLine(const std::vector<std::string_view>& arguments, HostSystem system = kThisSystem);

// The usage text, lines ended by LF.
[[gnu::cold]] std::string UsageText(HostSystem system = kThisSystem);

}  // namespace chtbcn::bulletin
