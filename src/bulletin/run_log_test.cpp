#include "bulletin/run_log.h"

#include <gtest/gtest.h>

#include "bulletin/node_status.h"
#include "bulletin/run_sequence.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::FakeBbs;

TEST(RunLog, TimeStampIsLocalTimeWithItsOffset) {
  struct Case {
    LocalTime time;
    std::string_view stamp;
  } cases[] = {
      {{2027, 1, 4, 21, 30, 5, 0}, "2027-01-04T21:30:05+00:00"},
      {{2027, 7, 31, 0, 0, 0, 120}, "2027-07-31T00:00:00+02:00"},
      {{1999, 12, 31, 23, 59, 59, -300}, "1999-12-31T23:59:59-05:00"},
      {{2027, 1, 4, 9, 5, 0, -210}, "2027-01-04T09:05:00-03:30"},  // Newfoundland
      {{2027, 1, 4, 9, 5, 0, 345}, "2027-01-04T09:05:00+05:45"},   // Nepal
      {{2027, 1, 4, 9, 5, 0, -30}, "2027-01-04T09:05:00-00:30"},   // less than an hour west
  };
  for (const Case& c : cases) EXPECT_EQ(TimeStamp(c.time), c.stamp);
}

TEST(RunLog, OneLineWhateverTheOutcomeHolds) {
  const LocalTime time{2027, 1, 4, 21, 30, 5, 60};
  EXPECT_EQ(LogLine(time, "/bbs/CHAT.BBS", "/bbs/CHAT.ANS", "AVAILABLE for chat", 0),
            "2027-01-04T21:30:05+01:00 /bbs/CHAT.BBS; /bbs/CHAT.ANS; AVAILABLE for chat; exit status 0\n");
  // A name in CHTBCN.CFG may hold any byte but a line end; a log line never splits.
  EXPECT_EQ(LogLine(time, "a\nb", "-", "x\ry\x1b[1m\x7f", 1),
            "2027-01-04T21:30:05+01:00 a?b; -; x?y?[1m?; exit status 1\n");
}

// A run with the log on the fake PC: its line, and what else it changed.
struct LoggedRun {
  int status = 0;
  std::string log;
};

LoggedRun RunLogged(FakeBbs& bbs, bool failure_exit_code) {
  RunLog log(bbs.pc, "chtbcn.log", kCommandName, failure_exit_code);
  RunOptions options{failure_exit_code};
  options.observer = &log;
  options.end_observer = &log;
  LoggedRun run;
  run.status = RunToExit(bbs.pc, ThisProgram(), RunSequence, options);
  run.log = bbs.pc.logs["chtbcn.log"];
  return run;
}

constexpr LocalTime kNow{2027, 1, 4, 21, 30, 5, 0};
constexpr std::string_view kStamp = "2027-01-04T21:30:05+00:00 ";

TEST(RunLog, AGoodRunLogsBothBulletinsAndTheStateWritten) {
  for (const bool available : {true, false}) {
    FakeBbs bbs(testing::Config("Sysop", "NODES", "CHAT", "Chat status", "End"), available);
    bbs.pc.now = kNow;
    const LoggedRun run = RunLogged(bbs, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.log, std::string(kStamp) + "C:\\BBS\\CHAT.BBS; C:\\BBS\\CHAT.ANS; " +
                           std::string(available ? kAvailable : kNotAvailable) + "; exit status 0\n");
    EXPECT_EQ(bbs.pc.standard_error, "");
  }
}

// The failure's own diagnostic line, as standard error has it, and the status
// that the process ends with; the bulletins the run never named are "-".
TEST(RunLog, AFailureLogsItsDiagnosticLine) {
  for (const bool exit_code : {false, true}) {
    FakeBbs bbs;
    bbs.pc.now = kNow;
    bbs.pc.Remove(testing::kConfigPath);
    const LoggedRun run = RunLogged(bbs, exit_code);
    EXPECT_EQ(run.status, exit_code ? 1 : 0);
    ASSERT_FALSE(bbs.pc.standard_error.empty());
    std::string diagnostic = bbs.pc.standard_error;
    diagnostic.pop_back();  // its line end
    EXPECT_EQ(run.log, std::string(kStamp) + "-; -; " + diagnostic + "; exit status " + (exit_code ? "1" : "0") + "\n");
  }
  // Past the plain bulletin: that one is named, the colour one is not.
  FakeBbs bbs;
  bbs.pc.now = kNow;
  bbs.pc.AddFile(testing::kColourPath, "old colour").read_only = true;
  const LoggedRun run = RunLogged(bbs, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log.rfind(std::string(kStamp) + "C:\\BBS\\CHAT.BBS; -; chtbcn: ", 0), 0u) << run.log;
}

// Standard error that is the console the screen is drawn on gets no line; the
// log gets the diagnostic all the same.
TEST(RunLog, TheLogHasTheDiagnosticThatTheScreenKeepsOffStandardError) {
  FakeBbs bbs;
  bbs.pc.stdout_is_console = true;
  bbs.pc.stderr_is_console = true;
  bbs.pc.keys_to_press = {'\r'};
  bbs.pc.Remove(testing::kConfigPath);
  const LoggedRun run = RunLogged(bbs, true);
  EXPECT_EQ(bbs.pc.standard_error, "");
  EXPECT_NE(run.log.find("; chtbcn: opening the configuration for input C:\\BBS\\CHTBCN.CFG"), std::string::npos)
      << run.log;
}

TEST(RunLog, AStartUpFailureLogsToo) {
  FakeBbs bbs;
  bbs.pc.memory_available = false;
  const LoggedRun run = RunLogged(bbs, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.log.find("-; -; chtbcn: starting up: "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.substr(run.log.size() - 16), "; exit status 1\n");
}

// A log that takes no line changes nothing else: the same bulletins and
// standard output, a line on standard error, and status 1 only when asked for.
TEST(RunLog, ALogThatCannotBeWrittenNeverStopsTheJob) {
  FakeBbs plain;
  const std::string output = plain.Run();
  for (const bool exit_code : {false, true}) {
    FakeBbs bbs;
    bbs.pc.log_refusal = "Permission denied";
    const LoggedRun run = RunLogged(bbs, exit_code);
    EXPECT_EQ(run.status, exit_code ? 1 : 0);
    EXPECT_EQ(run.log, "");
    EXPECT_EQ(bbs.pc.standard_output, output);
    EXPECT_EQ(bbs.pc.Contents(testing::kPlainPath), plain.pc.Contents(testing::kPlainPath));
    EXPECT_EQ(bbs.pc.Contents(testing::kColourPath), plain.pc.Contents(testing::kColourPath));
    EXPECT_EQ(bbs.pc.standard_error, "chtbcn: writing the log chtbcn.log: Permission denied\n");
  }
  // A failing job then says both.
  FakeBbs bbs;
  bbs.pc.log_refusal = "Permission denied";
  bbs.pc.Remove(testing::kConfigPath);
  const LoggedRun run = RunLogged(bbs, false);
  EXPECT_EQ(run.status, 0);
  const std::string& err = bbs.pc.standard_error;
  EXPECT_EQ(err.rfind("chtbcn: opening the configuration", 0), 0u) << err;
  EXPECT_NE(err.find("\nchtbcn: writing the log chtbcn.log: Permission denied\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace chtbcn::bulletin
