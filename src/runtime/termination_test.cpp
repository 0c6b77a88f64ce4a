#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cctype>

#include "runtime/errors.h"
#include "testing/fake_platform.h"

namespace chtbcn {
namespace {

using testing::FakePlatform;

const ProgramInfo kProgram{"CHTBCN  ", 1, 4096, 8192, "prog", nullptr};

// Four upper-case hexadecimal digits, a colon, four more.
bool IsLocation(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    const char c = text[i];
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
  }
  return true;
}

void FailsWith53(Runtime& rt) {
  rt.WriteLine("banner", RequestSite::Of(1));
  Raise(53);
}

TEST(Termination, ReportBytes) {
  struct Case {
    uint8_t error;
    const char* text;
  } cases[] = {{53, "File not found"}, {62, "Input past end of file"}, {1, "Unprintable error"},
               {60, "Unprintable error"}, {200, "Unprintable error"}, {255, "Unprintable error"}};
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.stdout_is_console = false;
    static uint8_t error;
    error = c.error;
    testing::RunToExit(pc, kProgram, [](Runtime& rt) {
      rt.WriteLine("banner");
      Raise(error);
    });
    const std::string head = "banner\r\n\r\n" + std::string(c.text) + " in module CHTBCN   at address ";
    const std::string& out = pc.standard_output;
    ASSERT_EQ(out.size(), head.size() + 11) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_TRUE(IsLocation(out.substr(head.size(), 9))) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  }
}

TEST(Termination, LocationNamesTheRequest) {
  auto location_of = [](RunSequence run) {
    FakePlatform pc;
    pc.stdout_is_console = false;
    testing::RunToExit(pc, kProgram, run);
    return pc.standard_output.substr(pc.standard_output.size() - 11, 9);
  };
  // The module's number, then the request's own.
  EXPECT_EQ(location_of(FailsWith53), "0001:0001");
  const std::string other = location_of([](Runtime& rt) {
    rt.WriteLine("banner", RequestSite::Of(1));
    rt.WriteLine("another request", RequestSite::Of(0x2A));
    Raise(53);
  });
  EXPECT_EQ(other, "0001:002A");
  // Every digit place, in upper case.
  EXPECT_EQ(FormatLocation(0, RequestSite::Of(0)), "0000:0000");
  EXPECT_EQ(FormatLocation(0xABCD, RequestSite::Of(0xFFFF)), "ABCD:FFFF");
  EXPECT_EQ(FormatLocation(0x0F00, RequestSite::Of(0x00A0)), "0F00:00A0");
  EXPECT_EQ(FormatLocation(0x1234, RequestSite::Of(0x5678)), "1234:5678");
}

TEST(Termination, PromptOnlyWithBothOnTheConsole) {
  struct Case {
    bool output_console, input_console, prompt;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.stdout_is_console = c.output_console;
    pc.stdin_is_console = c.input_console;
    EXPECT_EQ(testing::RunToExit(pc, kProgram, FailsWith53), 0);
    const std::string prompt = "\r\n\r\nHit any key to return to system\r\n";
    const bool shown = pc.standard_output.find(prompt) != std::string::npos;
    EXPECT_EQ(shown, c.prompt);
    EXPECT_EQ(pc.key_reads, c.prompt ? 1u : 0u);
    EXPECT_TRUE(pc.break_check) << "restored";
  }
}

TEST(Termination, PromptDiscardsTypeAheadAndReadsOneKey) {
  FakePlatform pc;
  pc.type_ahead = {'a', 'b', '\r'};     // typed during the run and the report
  pc.keys_to_press = {0x03, 'x'};       // Ctrl-C ends the wait like any key
  testing::RunToExit(pc, kProgram, FailsWith53);
  EXPECT_EQ(pc.keys_discarded, 3u);
  EXPECT_EQ(pc.keys_read, std::vector<uint8_t>{0x03});
  EXPECT_EQ(pc.keys_to_press, std::vector<uint8_t>{'x'}) << "one key only";
}

TEST(Termination, OrderOfTheSequence) {
  struct Case {
    bool replaces;
    std::string close_event;  // how the bulletin open at the failure is closed
    std::string after;
  } cases[] = {
      {true, "discard C:\\BBS\\OUT.BBS @", "<missing>"},  // a new file thrown away never appears
      {false, "close C:\\BBS\\OUT.BBS @", "line\r\n"},    // in place, close all writes the buffer out
  };
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.stdout_is_console = true;
    pc.drives['C'].replaces = c.replaces;
    testing::RunToExit(pc, kProgram, [](Runtime& rt) {
      rt.WriteLine("banner");
      rt.Open("OUT.BBS", 1, -1, FileMode::kOutput);
      rt.Print(1, {"line"}, true);
      Raise(57);
    });
    EXPECT_EQ(pc.Contents("C:\\BBS\\OUT.BBS"), c.after);
    const std::size_t report_end = pc.standard_output.find("\r\nHit");
    ASSERT_NE(report_end, std::string::npos);
    std::vector<std::string> tail(pc.events.end() - 6, pc.events.end() - 1);
    // The report, then the close, the pause and key, the cursor shown again, break checking back on.
    EXPECT_EQ(tail[0], c.close_event + std::to_string(report_end));
    EXPECT_EQ(tail[1].substr(0, 5), "pause");
    EXPECT_EQ(tail[2].substr(0, 3), "key");
    EXPECT_EQ(tail[3].substr(0, 9), "shape 6,7");
    EXPECT_EQ(tail[4].substr(0, 8), "break on");
    EXPECT_EQ(pc.events[0].substr(0, 9), "break off");
    EXPECT_EQ(pc.open_handles(), 0u);
  }
}

TEST(Termination, FailureWhileClosingGivesASecondReportAndOnePrompt) {
  // Only a file written in place is written out after a failure; a replacement
  // is discarded, writes nothing and so has nothing to report.
  for (const bool replaces : {false, true}) {
    FakePlatform pc;
    pc.drives['C'].free_bytes = 3;
    pc.drives['C'].replaces = replaces;
    pc.AddFile("C:\\BBS\\OUT.BBS", "old text");
    testing::RunToExit(pc, kProgram, [](Runtime& rt) {
      rt.Open("OUT.BBS", 1, -1, FileMode::kOutput);
      rt.Print(1, {"more than three"}, true);
      Raise(53);
    });
    const std::string& out = pc.standard_output;
    EXPECT_NE(out.find("\r\nFile not found in module"), std::string::npos);
    EXPECT_EQ(out.find("\r\nDisk full in module") != std::string::npos, !replaces) << out;
    EXPECT_LT(out.find("File not found"), out.find("Disk full"));
    EXPECT_EQ(pc.key_reads, 1u);
    EXPECT_EQ(pc.open_handles(), 0u);
    EXPECT_EQ(pc.Contents("C:\\BBS\\OUT.BBS"), replaces ? "old text" : "mor");
  }
}

TEST(Termination, NormalEndWritesNothing) {
  FakePlatform pc;
  pc.stdout_is_console = false;
  EXPECT_EQ(testing::RunToExit(pc, kProgram, [](Runtime& rt) {
              rt.WriteLine("banner");
              rt.End();
            }),
            0);
  EXPECT_EQ(pc.standard_output, "banner\r\n");
  EXPECT_EQ(pc.key_reads, 0u);
  EXPECT_TRUE(pc.break_check);
}

TEST(Startup, Failures) {
  struct Case {
    DosVersion version;
    bool memory;
    bool host_problem;
    std::string output;
  } cases[] = {
      {{1, 25}, true, false, ""},
      {{2, 0}, true, false, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 10}, false, false, "\r\nOut of memory\r\n"},
      {{2, 10}, false, true, "\r\nOut of memory\r\n"},
      {{5, 0}, true, true, "\r\nNo drive here\r\n"},
      {{2, 10}, true, false, "banner\r\n"},
  };
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.version = c.version;
    pc.memory_available = c.memory;
    if (c.host_problem) pc.startup_problem = StartupProblem{"No drive here", "the folder /x"};
    pc.stdout_is_console = false;
    pc.break_check = true;
    EXPECT_EQ(testing::RunToExit(pc, kProgram, [](Runtime& rt) { rt.WriteLine("banner"); }), 0);
    EXPECT_EQ(pc.standard_output, c.output);
    EXPECT_EQ(pc.key_reads, 0u);
    EXPECT_EQ(pc.console_takes, c.output == "banner\r\n" ? 1u : 0u) << "a start-up failure never takes the console";
    if (c.output != "banner\r\n") {
      ASSERT_EQ(pc.events.size(), 1u) << "break checking never touched";
      EXPECT_EQ(pc.events[0].substr(0, 6), "exit 0");
    }
  }
  FakePlatform pc;
  testing::RunToExit(pc, kProgram, [](Runtime&) {});
  EXPECT_EQ(pc.memory_asked, kProgram.data_need);
}

int RunWith(FakePlatform& pc, RunSequence run, bool failure_exit_code) {
  try {
    RunProgram(pc, kProgram, run, RunOptions{failure_exit_code});
  } catch (const testing::FakeExit& exit) {
    return exit.code;
  }
}

TEST(Termination, ExitCodeOnlyWhenAsked) {
  struct Case {
    const char* what;
    RunSequence run;
    bool startup_problem;
    int plain, asked;  // exit codes without and with the option
  } cases[] = {
      {"normal end", [](Runtime& rt) { rt.End(); }, false, 0, 0},
      {"falling off the end", [](Runtime&) {}, false, 0, 0},
      {"failure report", FailsWith53, false, 0, 1},
      {"start-up failure", [](Runtime& rt) { rt.End(); }, true, 0, 1},
  };
  for (const Case& c : cases) {
    for (const bool asked : {false, true}) {
      FakePlatform pc;
      pc.stdout_is_console = false;
      if (c.startup_problem) pc.startup_problem = StartupProblem{"No drive here", "the folder /x"};
      EXPECT_EQ(RunWith(pc, c.run, asked), asked ? c.asked : c.plain) << c.what << (asked ? " (asked)" : "");
    }
  }
}

TEST(Termination, DiagnosticLeftOutOnlyWhereTheScreenIsDrawn) {
  struct Case {
    bool stdout_console, stderr_console, line;
  } cases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.stdout_is_console = c.stdout_console;
    pc.stderr_is_console = c.stderr_console;
    pc.stdin_is_console = false;
    testing::RunToExit(pc, kProgram, [](Runtime& rt) {
      rt.WriteLine("banner");
      rt.Open("NOSUCH\\X.DAT", 1, -1, FileMode::kInput);
    });
    const std::string line = "prog: serving the request at ";
    EXPECT_EQ(pc.standard_error.rfind(line, 0) == 0, c.line) << pc.standard_error;
    if (c.line) {
      EXPECT_EQ(pc.standard_error.substr(line.size() + 9), ": Path not found\n");
      EXPECT_NE(pc.standard_output.find("Path not found in module"), std::string::npos) << "the report as ever";
    }
  }
}

TEST(Termination, StartupFailureLineEvenOnTheConsole) {
  struct Case {
    DosVersion version;
    bool memory;
    const char* line;
  } cases[] = {
      {{2, 0}, true, "prog: starting up: Requires DOS 2.10 or later\n"},
      {{5, 0}, false, "prog: starting up: Out of memory: the host's data limit is below the run's 8192 bytes\n"},
      {{5, 0}, true, "prog: starting up: No drive here: the folder /x\n"},
  };
  for (const Case& c : cases) {
    FakePlatform pc;
    pc.version = c.version;
    pc.memory_available = c.memory;
    pc.startup_problem = StartupProblem{"No drive here", "the folder /x"};
    pc.stdout_is_console = true;
    pc.stderr_is_console = true;
    testing::RunToExit(pc, kProgram, FailsWith53);
    EXPECT_EQ(pc.standard_error, c.line);
  }
}

TEST(Termination, FailureWhileClosingGivesASecondLine) {
  FakePlatform pc;
  pc.stdout_is_console = false;
  pc.drives['C'].free_bytes = 3;
  pc.drives['C'].replaces = false;  // written in place: written out after the failure
  testing::RunToExit(pc, kProgram, [](Runtime& rt) {
    rt.Open("OUT.BBS", 1, -1, FileMode::kOutput);
    rt.Print(1, {"more than three"}, true);
    Raise(53);
  });
  const std::string& err = pc.standard_error;
  const std::size_t first_end = err.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(err.substr(first_end + 1),
            "prog: closing the files at the end of the run C:\\BBS\\OUT.BBS (host path C:\\BBS\\OUT.BBS): Disk full\n");
  EXPECT_EQ(err.substr(first_end - 16, 17), ": File not found\n");
}

}  // namespace
}  // namespace chtbcn
