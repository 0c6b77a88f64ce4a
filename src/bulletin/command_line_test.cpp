#include "bulletin/command_line.h"

#include <gtest/gtest.h>

namespace chtbcn::bulletin {
namespace {

TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool exit_code;
    std::string_view unknown;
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
      {{"--x"}, Action::kUnknownOption, false, "--x"},
      {{"-q"}, Action::kUnknownOption, false, "-q"},
      {{"-"}, Action::kUnknownOption, false, "-"},
      {{"--help", "--HELP"}, Action::kUnknownOption, false, "--HELP"},  // an unknown option wins over all
      {{"--check", "-x", "--y"}, Action::kUnknownOption, false, "-x"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string_view a : c.arguments) shown += std::string(a) + " ";
    for (const HostSystem system : {HostSystem::kPosix, HostSystem::kWindows}) {
      const CommandLine line = ParseCommandLine(c.arguments, system);
      EXPECT_EQ(line.action, c.action) << shown;
      EXPECT_EQ(line.failure_exit_code, c.exit_code) << shown;
      EXPECT_EQ(line.problem, c.unknown.empty() ? "" : "unknown option " + std::string(c.unknown)) << shown;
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
      {{"/N"}, Action::kRun, false},          // unknown words stay ignored
      {{"/checks"}, Action::kRun, false},     // only the whole word
      {{"/"}, Action::kRun, false},
      {{"//check"}, Action::kRun, false},
      {{"/-check"}, Action::kRun, false},
      {{"/check", "-x"}, Action::kUnknownOption, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string_view a : c.arguments) shown += std::string(a) + " ";
    const CommandLine windows = ParseCommandLine(c.arguments, HostSystem::kWindows);
    EXPECT_EQ(windows.action, c.windows) << shown;
    EXPECT_EQ(windows.failure_exit_code, c.windows_exit_code) << shown;
    const CommandLine posix = ParseCommandLine(c.arguments, HostSystem::kPosix);
    const bool refused = c.windows == Action::kUnknownOption;
    EXPECT_EQ(posix.action, refused ? Action::kUnknownOption : Action::kRun) << shown;
    EXPECT_FALSE(posix.failure_exit_code) << shown;
  }
  EXPECT_EQ(ParseCommandLine({"/check", "-x"}, HostSystem::kWindows).problem, "unknown option -x");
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
