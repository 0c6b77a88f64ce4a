#include "bulletin/command_line.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace chtbcn::bulletin {
namespace {

// The options' words, as a misspelling is measured against them.
constexpr std::array<std::string_view, 5> kOptionWords = {"check", "exit-code", "help", "version", "log"};
// A word this many edits from an option's is taken for a misspelling of it.
constexpr std::size_t kMostEdits = 2;

std::string LowerCase(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The option that a Windows word (/CHECK, /h) stands for; any other argument as it is.
std::string_view OptionOf(std::string_view argument, HostSystem system) {
  if (system != HostSystem::kWindows || argument.size() < 2 || argument[0] != '/') return argument;
  const std::string word = LowerCase(argument.substr(1));
  for (const std::string_view option : {"--check", "--exit-code", "--help", "--log", "--version"}) {
    if (word == option.substr(2)) return option;
  }
  return word == "h" ? "--help" : argument;
}

// The edits (a character put in, taken out or changed, or two neighbours
// swapped) that make `a` of `b`; past kMostEdits, kMostEdits + 1.
std::size_t Edits(std::string_view a, std::string_view b) {
  constexpr std::size_t kTooMany = kMostEdits + 1;
  if (a.size() > b.size() + kMostEdits || b.size() > a.size() + kMostEdits) return kTooMany;
  // Three rows of the table: edits between a's first i characters and b's first j.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[b.size()], kTooMany);
}

// The option that `argument` looks like a misspelling of, in the form it was
// typed in ("--check", or "/check" on Windows): a word that begins with "-",
// "--" or (on Windows) "/" and is within kMostEdits of an option's word once
// that is taken off, in any letter case on Windows. Nothing for any other word.
std::optional<std::string> MisspeltOption(std::string_view argument, HostSystem system) {
  const bool windows = system == HostSystem::kWindows;
  std::string_view word;
  std::string_view form = "--";
  if (argument.starts_with("--")) {
    word = argument.substr(2);
  } else if (argument.starts_with("-")) {
    word = argument.substr(1);
  } else if (windows && argument.starts_with("/")) {
    word = argument.substr(1);
    form = "/";
  } else {
    return std::nullopt;
  }
  const std::string compared = windows ? LowerCase(word) : std::string(word);
  std::size_t fewest = kMostEdits + 1;
  std::string_view meant;
  for (const std::string_view option : kOptionWords) {
    const std::size_t edits = Edits(compared, option);
    if (edits < fewest) {
      fewest = edits;
      meant = option;
    }
  }
  if (meant.empty()) return std::nullopt;
  return std::string(form) + std::string(meant);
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
    } else if (const std::optional<std::string> meant = MisspeltOption(given, system)) {
      return Refused("unknown option " + std::string(given) + " (did you mean " + *meant + "?)");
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
      "  --version      show the version\n";
  text += "Other arguments are ignored, as old event lines expect (CHTBCN.EXE 1, -1, /N1),\n";
  text += windows ? "except a word that, after its -, -- or /, is within two edits of an option's\n"
                    "name in any letter case (/chek, /EXITCODE, -lgo): it is refused with this text\n"
                    "and exit status 2.\n"
                    "\n"
                  : "except a word that, after its - or --, is within two edits of an option's name\n"
                    "(-chek, --exitcode, --lgo): it is refused with this text and exit status 2.\n"
                    "\n";
  if (windows) {
    text +=
        "Names in CHTBCN.CFG follow the DOS rules: parts of 8.3 (a long folder by the\n"
        "short name that dir /x shows), at most 129 characters in all. A relative name\n"
        "(NODE1\\) is taken from the current directory, a whole one (C:\\BBS\\NODE1\\) as it\n"
        "stands. Drives and the devices NUL, CON, AUX, PRN, COM1-COM9 and LPT1-LPT9 are\n"
        "Windows' own.\n"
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
