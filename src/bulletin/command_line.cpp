#include "bulletin/command_line.h"

#include <string>

namespace chtbcn::bulletin {
namespace {

// The option that a Windows word (/CHECK, /h) stands for; any other argument as it is.
std::string_view OptionOf(std::string_view argument, HostSystem system) {
  if (system != HostSystem::kWindows || argument.size() < 2 || argument[0] != '/') return argument;
  std::string word(argument.substr(1));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view option : {"--check", "--exit-code", "--help", "--log", "--version"}) {
    if (word == option.substr(2)) return option;
  }
  return word == "h" ? "--help" : argument;
}

constexpr std::string_view kLogEquals = "--log=";

CommandLine Refused(std::string problem) {
  CommandLine line;
  line.action = Action::kUnknownOption;
  line.problem = std::move(problem);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string_view>& arguments, HostSystem system) {
  CommandLine line;
  bool check = false;
  bool shown = false;  // --help or --version seen
  for (auto next = arguments.begin(); next != arguments.end(); ++next) {
    const std::string_view given = *next;
    const std::string_view argument = OptionOf(given, system);
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      if (!shown) line.action = Action::kHelp;
      shown = true;
    } else if (argument == "--version") {
      if (!shown) line.action = Action::kVersion;
      shown = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--exit-code") {
      line.failure_exit_code = true;
    } else if (argument == "--log") {
      if (next + 1 == arguments.end() || next[1].empty()) return Refused(std::string(given) + " needs a file name");
      line.log_path = *++next;  // taken as it stands, whatever it begins with
    } else if (argument.starts_with(kLogEquals)) {
      if (argument.size() == kLogEquals.size()) return Refused(std::string(given) + " needs a file name");
      line.log_path = argument.substr(kLogEquals.size());
    } else if (!argument.empty() && argument[0] == '-') {
      return Refused("unknown option " + std::string(given));
    }
  }
  if (!shown && check) line.action = Action::kCheck;
  return line;
}

std::string UsageText(HostSystem system) {
  const bool windows = system == HostSystem::kWindows;
  std::string text =
      "Usage: chtbcn [--check] [--exit-code] [--log FILE]\n"
      "       chtbcn --help | -h | /?\n"
      "       chtbcn --version\n"
      "\n"
      "Tells a BBS's callers whether the sysop is available for chat. Reads six lines\n"
      "from CHTBCN.CFG in the current directory and the first record of NODE.DAT in\n"
      "the node directory that line 3 names, and writes the plain (.BBS) and colour\n"
      "(.ANS) bulletins named by line 4.\n"
      "\n";
  text += windows ? "Options (also /check, /exit-code, /help, /h, /log, /version, any letter case):\n"
                  : "Options:\n";
  text +=
      "  --check        read what a run would read, write nothing, and explain the\n"
      "                 configuration, the node data file, both bulletins and how\n"
      "                 the run would end\n"
      "  --exit-code    exit status 1 after a failure, 0 after a good run (without\n"
      "                 it the status is always 0)\n"
      "  --log FILE     append one line to FILE as the run ends: the local time,\n"
      "                 both bulletins' paths, the state written or the failure,\n"
      "                 and the exit status (not with --check, --help, --version);\n"
      "                 FILE is the system's path, relative to the current\n"
      "                 directory; a log that cannot be written is said on\n"
      "                 standard error (and, with --exit-code, gives status 1)\n"
      "                 but never stops the run\n"
      "  --help, -h, /? show this text\n"
      "  --version      show the version\n"
      "Other arguments are ignored.\n"
      "\n";
  if (windows) {
    text +=
        "Drives, folders and the devices NUL and CON are Windows' own: C:\\BBS\\NODE1\\ is\n"
        "handed to the system as it stands, and a relative name (NODE1\\) is taken from\n"
        "the current directory.\n"
        "\n"
        "A failure is reported on standard output and, in one line, on standard error.\n"
        "chtbcn-task.cmd runs the program for the Task Scheduler and adds each run to\n"
        "chtbcn.log. See README.txt, beside chtbcn.exe in its ZIP.\n";
  } else {
    text +=
        "Drive letters (environment):\n"
        "  CHTBCN_DRIVE_A ... CHTBCN_DRIVE_Z  the host folder of each mapped drive\n"
        "  CHTBCN_DOSBOX_CONF                 a DOSBox configuration whose mount\n"
        "                                     lines map the drives\n"
        "  Without them there is one drive, C:, at the host's root.\n"
        "\n"
        "A failure is reported on standard output and, in one line, on standard error.\n"
        "See the manual page: man chtbcn\n";
  }
  return text;
}

}  // namespace chtbcn::bulletin
