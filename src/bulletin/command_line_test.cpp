#include "bulletin/command_line.h"

#include <gtest/gtest.h>

namespace chtbcn::bulletin {
namespace {

TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool exit_code;
    std::string_view problem;
  } cases[] = {
      {{}, Action::kRun, false, ""},
      {{"1"}, Action::kRun, false, ""},                      // an old event line's node number
      {{"CHTBCN.EXE", "1", "/N"}, Action::kRun, false, ""},  // DOS-style words other than /?
      {{"--exit-code"}, Action::kRun, true, ""},
      {{"--check"}, Action::kCheck, false, ""},
      {{"--exit-code", "--check"}, Action::kCheck, true, ""},
      {{"--help"}, Action::kHelp, false, ""},
      {{"-h"}, Action::kHelp, false, ""},
      {{"/?"}, Action::kHelp, false, ""},
      {{"--version"}, Action::kVersion, false, ""},
      {{"--version", "--help"}, Action::kVersion, false, ""},  // the first of the two
      {{"--help", "--version"}, Action::kHelp, false, ""},
      {{"--check", "--help"}, Action::kHelp, false, ""},
      {{"--check", "-x", "--y", "-1"}, Action::kCheck, false, ""},  // words ignored around an option
      {{"--help", "--hlep"}, Action::kUnknownOption, false, "unknown option --hlep (did you mean --help?)"},
      {{"--exit-code", "1", "--chek"}, Action::kUnknownOption, false, "unknown option --chek (did you mean --check?)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string_view a : c.arguments) shown += std::string(a) + " ";
    for (const HostSystem system : {HostSystem::kPosix, HostSystem::kWindows}) {
      const CommandLine line = ParseCommandLine(c.arguments, system);
      EXPECT_EQ(line.action, c.action) << shown;
      EXPECT_EQ(line.failure_exit_code, c.exit_code) << shown;
      EXPECT_EQ(line.problem, c.problem) << shown;
    }
  }
}

// A word behind "-", "--" or (Windows) "/" that is within two edits of an
// option's word (a swap of neighbours is one) is taken for that option
// misspelt, and refused: run as the job it would write both bulletins where
// the sysop meant a check or an exit status. Windows compares in any letter
// case. Any other word is ignored, as DOS programs ignored their command line.
TEST(CommandLine, MisspeltOptionsAreRefusedOtherWordsIgnored) {
  struct Case {
    std::string_view word;
    std::string_view posix;    // the option it is taken for; "" ignored
    std::string_view windows;
  } cases[] = {
      {"--chek", "--check", "--check"},
      {"--chk", "--check", "--check"},        // two letters out
      {"-check", "--check", "--check"},       // one dash
      {"---check", "--check", "--check"},
      {"--checker", "--check", "--check"},    // two letters in
      {"--checkout", "", ""},                 // three
      {"--exitcode", "--exit-code", "--exit-code"},
      {"--exit_code", "--exit-code", "--exit-code"},
      {"--exit-codes", "--exit-code", "--exit-code"},
      {"-exit-cod", "--exit-code", "--exit-code"},
      {"--hlep", "--help", "--help"},         // a swap
      {"--ehlp", "--help", "--help"},
      {"--hel", "--help", "--help"},
      {"--helpme", "--help", "--help"},
      {"--help-me", "", ""},
      {"--verison", "--version", "--version"},
      {"--vresion", "--version", "--version"},
      {"--lgo", "--log", "--log"},
      {"--logs", "--log", "--log"},
      {"-l", "--log", "--log"},
      {"--HELP", "", "--help"},               // letter case: Windows only
      {"-CHEK", "", "--check"},
      {"/chek", "", "/check"},                // "/": a path on POSIX
      {"/chk", "", "/check"},
      {"/exitcode", "", "/exit-code"},
      {"/EXITCODE", "", "/exit-code"},
      {"/checks", "", "/check"},
      {"//check", "", "/check"},
      {"/-check", "", "/check"},
      {"/LGO", "", "/log"},
      {"/Verison", "", "/version"},
      {"-x", "", ""},
      {"-q", "", ""},
      {"--x", "", ""},
      {"-v", "", ""},
      {"-1", "", ""},
      {"/N1", "", ""},
      {"/N", "", ""},
      {"/", "", ""},
      {"-", "", ""},
      {"--", "", ""},
      {"check", "", ""},                      // no leading sign: a word of an old event line
      {"chek", "", ""},
      {"CHTBCN.EXE", "", ""},
      {"--node=1", "", ""},
  };
  for (const Case& c : cases) {
    for (const HostSystem system : {HostSystem::kPosix, HostSystem::kWindows}) {
      const std::string_view meant = system == HostSystem::kPosix ? c.posix : c.windows;
      const CommandLine line = ParseCommandLine({"--exit-code", c.word}, system);
      const char* host = system == HostSystem::kPosix ? " on POSIX" : " on Windows";
      EXPECT_EQ(line.action, meant.empty() ? Action::kRun : Action::kUnknownOption) << c.word << host;
      EXPECT_EQ(line.problem,
                meant.empty() ? "" : "unknown option " + std::string(c.word) + " (did you mean " + std::string(meant) + "?)")
          << c.word << host;
    }
  }
}

// Windows programs take /WORD options in any letter case; on POSIX a word that
// begins with "/" is a path, which an old event line may hold, and is ignored.
TEST(CommandLine, WindowsSlashWords) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action windows;
    bool windows_exit_code;
  } cases[] = {
      {{"/check"}, Action::kCheck, false},
      {{"/CHECK"}, Action::kCheck, false},
      {{"/Check", "/Exit-Code"}, Action::kCheck, true},
      {{"/exit-code"}, Action::kRun, true},
      {{"/EXIT-CODE"}, Action::kRun, true},
      {{"/help"}, Action::kHelp, false},
      {{"/HELP"}, Action::kHelp, false},
      {{"/h"}, Action::kHelp, false},
      {{"/H"}, Action::kHelp, false},
      {{"/version"}, Action::kVersion, false},
      {{"/VERSION", "/help"}, Action::kVersion, false},
      {{"/check", "/h"}, Action::kHelp, false},
      {{"/check", "-x", "/N1"}, Action::kCheck, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string_view a : c.arguments) shown += std::string(a) + " ";
    const CommandLine windows = ParseCommandLine(c.arguments, HostSystem::kWindows);
    EXPECT_EQ(windows.action, c.windows) << shown;
    EXPECT_EQ(windows.failure_exit_code, c.windows_exit_code) << shown;
    const CommandLine posix = ParseCommandLine(c.arguments, HostSystem::kPosix);
    EXPECT_EQ(posix.action, Action::kRun) << shown;
    EXPECT_FALSE(posix.failure_exit_code) << shown;
  }
}

// The log's file name is the word after --log whatever it looks like (a path
// may begin with "-"), or what follows "--log="; without one the line is refused.
TEST(CommandLine, LogFile) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view log;
    Action action;
    std::string_view problem;
  } cases[] = {
      {{"--log", "/var/log/chtbcn.log"}, "/var/log/chtbcn.log", Action::kRun, ""},
      {{"--log=chtbcn.log", "--exit-code"}, "chtbcn.log", Action::kRun, ""},
      {{"--log", "--check"}, "--check", Action::kRun, ""},  // the name, not the option
      {{"--log", "-"}, "-", Action::kRun, ""},
      {{"--log", "a.log", "--log", "b.log"}, "b.log", Action::kRun, ""},  // the last one
      {{"--check", "--log", "x"}, "x", Action::kCheck, ""},
      {{"--log"}, "", Action::kUnknownOption, "--log needs a file name"},
      {{"--log", ""}, "", Action::kUnknownOption, "--log needs a file name"},
      {{"--log="}, "", Action::kUnknownOption, "--log= needs a file name"},
  };
  for (const Case& c : cases) {
    for (const HostSystem system : {HostSystem::kPosix, HostSystem::kWindows}) {
      const CommandLine line = ParseCommandLine(c.arguments, system);
      EXPECT_EQ(line.log_path, c.log) << c.arguments[0];
      EXPECT_EQ(line.action, c.action) << c.arguments[0];
      EXPECT_EQ(line.problem, c.problem) << c.arguments[0];
    }
  }
  const CommandLine windows = ParseCommandLine({"/LOG", "C:\\BBS\\chtbcn.log"}, HostSystem::kWindows);
  EXPECT_EQ(windows.log_path, "C:\\BBS\\chtbcn.log");
  EXPECT_EQ(ParseCommandLine({"/log"}, HostSystem::kWindows).problem, "/log needs a file name");
  EXPECT_EQ(ParseCommandLine({"/log", "x"}, HostSystem::kPosix).log_path, "");  // a path there, ignored
}

TEST(CommandLine, UsageNamesEveryOptionAndTheDriveVariables) {
  const std::string usage = UsageText(HostSystem::kPosix);
  for (const char* word : {"--check", "--exit-code", "--help", "-h", "/?", "--log FILE", "--version", "CHTBCN.CFG",
                           "CHTBCN_DRIVE_", "CHTBCN_DOSBOX_CONF", "man chtbcn"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(kVersionLine, "chtbcn 1.0\n");
}

// The Windows program's usage describes the Windows program: its /words, its
// kit, and nothing of the Linux build's drive variables or manual page.
TEST(CommandLine, WindowsUsageDescribesTheWindowsProgram) {
  const std::string usage = UsageText(HostSystem::kWindows);
  for (const char* word : {"--check", "--exit-code", "--help", "-h", "/?", "--version", "/check", "/exit-code",
                           "/help", "/h", "/log", "/version", "CHTBCN.CFG", "C:\\BBS\\NODE1\\", "chtbcn-task.cmd",
                           "chtbcn.log", "README.txt"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  for (const char* word : {"CHTBCN_DRIVE_", "CHTBCN_DOSBOX_CONF", "man chtbcn", "host's root"}) {
    EXPECT_EQ(usage.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLine, UsageLinesFitAnEightyColumnConsole) {
  for (const HostSystem system : {HostSystem::kPosix, HostSystem::kWindows}) {
    const std::string usage = UsageText(system);
    std::size_t start = 0;
    while (start < usage.size()) {
      const std::size_t end = usage.find('\n', start);
      EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
      EXPECT_EQ(usage.find('\r', start), std::string::npos) << "LF only: the host puts its line ends";
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace chtbcn::bulletin
