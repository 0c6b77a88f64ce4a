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
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.failure_exit_code, c.exit_code) << shown;
    EXPECT_EQ(line.unknown_option, c.unknown) << shown;
  }
}

TEST(CommandLine, UsageNamesEveryOptionAndTheDriveVariables) {
  const std::string_view usage = UsageText();
  for (const char* word : {"--check", "--exit-code", "--help", "-h", "/?", "--version", "CHTBCN.CFG",
                           "CHTBCN_DRIVE_", "CHTBCN_DOSBOX_CONF", "man chtbcn"}) {
    EXPECT_NE(usage.find(word), std::string_view::npos) << word;
  }
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(kVersionLine, "chtbcn 1.0\n");
}

}  // namespace
}  // namespace chtbcn::bulletin
