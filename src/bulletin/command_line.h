// The command line: what a run is asked to do. Old event lines ("CHTBCN.EXE 1",
// "/N1") keep working: arguments that are not options are ignored, unless they
// look like a misspelt option, which would otherwise run the job unasked.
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

// `arguments` without the program's own name. A word that looks like a
// misspelt option (within two edits of one's word, behind its "-", "--" or, on
// Windows, "/"; any letter case on Windows), or a --log without a file name,
// makes the whole line a usage error; every other word is ignored, as the DOS
// program ignored its command line ("1", "/N1", "-x"). --help and --version
// (whichever comes first) win over the rest. On Windows /CHECK, /EXIT-CODE,
// /HELP, /H, /LOG and /VERSION, in any letter case, are the options too.
CommandLine ParseCommandLine(const std::vector<std::string_view>& arguments, HostSystem system = kThisSystem);

// The usage text, lines ended by LF.
[[gnu::cold]] std::string UsageText(HostSystem system = kThisSystem);

}  // namespace chtbcn::bulletin
