#include "bulletin/check_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "bulletin/run_sequence.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::Config;
using testing::FakeBbs;
using testing::FakePlatform;

// Every file of the BBS directory with its bytes: a check must leave them so.
std::map<std::string, std::string> Tree(FakePlatform& pc) {
  std::map<std::string, std::string> tree;
  for (const char* path : {testing::kConfigPath, testing::kNodePath, testing::kPlainPath, testing::kColourPath,
                           "C:\\BBS\\EMPTY\\NODE.DAT"}) {
    tree[path] = pc.Contents(path);
  }
  return tree;
}

struct Checked {
  CheckResult result;
  bool unchanged = false;
};

Checked RunCheck(FakeBbs& bbs, bool terminal = false) {
  const auto before = Tree(bbs.pc);
  Checked checked{CheckReport(bbs.pc, bbs.pc, ThisProgram(), terminal), false};
  checked.unchanged = Tree(bbs.pc) == before && bbs.pc.CountCalls("write") == 0 &&
                      bbs.pc.CountCalls("create") == 0 && bbs.pc.open_handles() == 0 &&
                      bbs.pc.standard_output.empty() && bbs.pc.standard_error.empty() &&
                      bbs.pc.console_takes == 0;  // the check only asks of the console
  return checked;
}

void ExpectLines(const std::string& text, const std::vector<std::string>& lines, const std::string& what) {
  for (const std::string& line : lines) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << what << ": no line [" << line << "] in\n" << text;
  }
}

const std::string kGood = Config("Sysop", "NODES/", "CHAT", "Chat status", "End");
// What the fake's disk cannot tell without writing.
const std::string kSucceeds =
    "A run would succeed: exit status 0, unless the disk, or a quota, is full (this check cannot know that without "
    "writing).";

TEST(CheckReport, AGoodTree) {
  FakeBbs bbs(kGood);
  const Checked checked = RunCheck(bbs);
  EXPECT_TRUE(checked.unchanged);
  EXPECT_EQ(checked.result.exit_status, 0);
  ExpectLines(checked.result.text,
              {"Current drive and directory: C:\\BBS",
               "Configuration: C:\\BBS\\CHTBCN.CFG",
               "  host path: C:\\BBS\\CHTBCN.CFG",
               "  entry 1: \"entry one\", from the bytes \"entry one<CR><LF>\"",
               "  entry 2 (display name): \"Sysop\", from the bytes \"Sysop<CR><LF>\"",
               "  entry 3 (node directory): \"NODES/\", from the bytes \"NODES/<CR><LF>\"",
               "  entry 6 (footer line): \"End\", from the bytes \"End<CR><LF>\"",
               "Node data file: C:\\BBS\\NODES/NODE.DAT",
               "  exists: yes, 256 bytes",
               "  availability word (bytes 115 and 116): 0x0001, status text \"AVAILABLE for chat\"",
               "Plain bulletin: C:\\BBS\\CHAT.BBS",
               "  exists: yes, 9 bytes",
               "  a run writes it: replaced whole",
               "Colour bulletin: C:\\BBS\\CHAT.ANS",
               "The plain bulletin as a run would write it (51 bytes):",
               "  | Chat status\n  | Sysop is: AVAILABLE for chat\n  |  \n  | End",
               "The colour bulletin as a run would write it (66 bytes, escapes shown as <ESC>):",
               "  | <ESC>[37mChat status\n  | Sysop is: <ESC>[36mAVAILABLE for chat\n  |  \n  | <ESC>[37mEnd",
               kSucceeds},
              "good tree");
  EXPECT_EQ(checked.result.text.find("warning"), std::string::npos) << checked.result.text;

  FakeBbs on_terminal(kGood);
  const std::string text = RunCheck(on_terminal, true).result.text;
  ExpectLines(text, {"  | \x1b[37mChat status\x1b[0m", "  | Sysop is: \x1b[36mAVAILABLE for chat\x1b[0m"}, "terminal");
}

// Each entry with the bytes of the file that made it, and where the data ended.
TEST(CheckReport, TheBytesOfEachEntry) {
  struct Case {
    std::string config;
    std::vector<std::string> lines;
  } cases[] = {
      {"1\r\n2\r3\r\n4\r\n5\r\n6",
       {"  entry 2 (display name): \"2\", from the bytes \"2<CR>\"",
        "  entry 6 (footer line): \"6\", from the bytes \"6\", then the end of the file"}},
      {"1\r\n2\r\n3\r\n4\r\n5\r\n6\x1a" "after", {"  entry 6 (footer line): \"6\", from the bytes \"6\", then a Ctrl-Z"}},
      // NUL bytes dropped; CR CR LF: a CR alone, then an empty entry.
      {std::string("a\0b\r\n\0\r\n3\r\r\n4\r\n5\r\n6\r", 20),
       {"  entry 1: \"ab\", from the bytes \"a<00>b<CR><LF>\"", "  entry 2 (display name): \"\", from the bytes \"<00><CR><LF>\"",
        "  entry 3 (node directory): \"3\", from the bytes \"3<CR>\"",
        "  entry 4 (bulletin base name): \"\", from the bytes \"<CR><LF>\""}},
  };
  for (const Case& c : cases) {
    FakeBbs bbs(c.config);
    ExpectLines(RunCheck(bbs).result.text, c.lines, c.config);
  }
}

// What the file-name rules make of a name, when more than drive and folder in front.
TEST(CheckReport, NamesTheRulesChange) {
  FakeBbs bbs(Config("S", "synchronet\\nodes", "CHAT", "h", "f"));
  ExpectLines(RunCheck(bbs).result.text,
              {"Node data file: C:\\BBS\\SYNCHRON.ET\\NODES/NODE.DAT",
               "  note: the node directory ends in no separator: a run appends \"/\"",
               "  note: written \"synchronet\\nodes/NODE.DAT\"; the file-name rules make it "
               "C:\\BBS\\SYNCHRON.ET\\NODES/NODE.DAT"},
              "long part");
  FakeBbs kept(kGood);
  EXPECT_EQ(RunCheck(kept).result.text.find("note:"), std::string::npos) << RunCheck(kept).result.text;
}

// The separator a run appends is noted only where the entry ends in none: after
// a "\\" or a "/" it changes nothing that the name means.
TEST(CheckReport, TheAppendedSeparatorIsNotedOnlyWithoutOne) {
  constexpr const char* kNote = "  note: the node directory ends in no separator";
  const struct {
    const char* node_dir;
    bool noted;
  } cases[] = {{"NODES\\", false}, {"NODES/", false}, {"C:\\BBS\\NODES\\", false}, {"NODES", true}, {"", true}};
  for (const auto& c : cases) {
    FakeBbs bbs(Config("Sysop", c.node_dir, "CHAT", "Chat status", "End"));
    const std::string text = RunCheck(bbs).result.text;
    EXPECT_EQ(text.find(kNote) != std::string::npos, c.noted) << "[" << c.node_dir << "]\n" << text;
  }
}

TEST(CheckReport, WarningsForWhatSysopsGetWrong) {
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> warnings;
    int exit_status;
  } cases[] = {
      {"LF line ends", "1\n2\n3\n4\n5\n6\n",
       {"entry 1 holds LF bytes: Unix line ends? An LF never ends an entry; end each line with CR LF (" +
            std::string(CrLfAdvice()) + ")",
        "only 1 of 6 entries: a run stops reading entry 2 with \"Input past end of file\""},
       1},
      {"mixed line ends", "1\r\n2\n3\r\n4\r\n5\r\n6\r\n",
       {"entry 2 holds LF bytes: Unix line ends? An LF never ends an entry; end each line with CR LF (" +
            std::string(CrLfAdvice()) + ")",
        "only 5 of 6 entries: a run stops reading entry 6 with \"Input past end of file\""},
       1},
      {"five entries", "1\r\nSysop\r\nNODES/\r\nCHAT\r\nh\r\n",
       {"only 5 of 6 entries: a run stops reading entry 6 with \"Input past end of file\""}, 1},
      {"UTF-8 header", Config("Sysop", "NODES/", "CHAT", "Ch\xc3\xa4t", "End \xe2\x94\x80"),
       {"entry 5 holds UTF-8 sequences beyond ASCII: a DOS terminal shows each as two or three glyphs",
        "entry 6 holds UTF-8 sequences beyond ASCII: a DOS terminal shows each as two or three glyphs"},
       0},
      {"blanks at the end", Config("Sysop ", "NODES/", "CHAT", "h\t", "f"),
       {"entry 2 ends in blanks, which are part of it", "entry 5 ends in blanks, which are part of it"}, 0},
      {"long names", Config("S", "synchronet\\nodes", "CHAT", "h", "f"),
       {}, 1},
  };
  for (const Case& c : cases) {
    FakeBbs bbs(c.config);
    const Checked checked = RunCheck(bbs);
    EXPECT_TRUE(checked.unchanged) << c.what;
    EXPECT_EQ(checked.result.exit_status, c.exit_status) << c.what << "\n" << checked.result.text;
    std::size_t count = 0;
    for (std::size_t at = checked.result.text.find("  warning: "); at != std::string::npos;
         at = checked.result.text.find("  warning: ", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.warnings.size()) << c.what << "\n" << checked.result.text;
    for (const std::string& warning : c.warnings) {
      ExpectLines(checked.result.text, {"  warning: " + warning}, c.what);
    }
  }
  // Latin-1 bytes are no UTF-8: no warning.
  FakeBbs latin(Config("Sysop", "NODES/", "CHAT", "Ch\xe4t", "End"));
  EXPECT_EQ(RunCheck(latin).result.text.find("warning"), std::string::npos);
}

// Each system's own way to CR LF lines: Windows has no unix2dos, and every
// Windows has more.
TEST(CheckReport, CrLfAdviceForEachSystem) {
  EXPECT_EQ(CrLfAdvice(HostSystem::kPosix), "unix2dos CHTBCN.CFG");
  const std::string_view windows = CrLfAdvice(HostSystem::kWindows);
  EXPECT_EQ(windows.find("unix2dos"), std::string_view::npos);
  EXPECT_EQ(windows.find("powershell"), std::string_view::npos) << "XP has none, Windows 7's lacks much";
  EXPECT_NE(windows.find("more < CHTBCN.CFG"), std::string_view::npos);
  EXPECT_NE(windows.find("CHTBCN.CFG"), std::string_view::npos);
}

TEST(CheckReport, BrokenTrees) {
  struct Case {
    const char* what;
    void (*setup)(FakePlatform&);
    std::vector<std::string> lines;
  } cases[] = {
      {"missing configuration", [](FakePlatform& pc) { pc.Remove(testing::kConfigPath); },
       {"Configuration: C:\\BBS\\CHTBCN.CFG", "  cannot be opened: \"File not found\" (DOS error 2)",
        "Node data file: not known (the run stops before it)",
        "A run would fail: exit status 1 with --exit-code (0 without it). It would report:"}},
      {"missing node data file",
       [](FakePlatform& pc) {
         pc.AddDirectory("C:\\BBS\\EMPTY");
         pc.AddFile(testing::kConfigPath, Config("Sysop", "EMPTY", "CHAT", "h", "f"));
       },
       {"Node data file: C:\\BBS\\EMPTY/NODE.DAT",
        "  exists: no; a run creates it empty (this check does not), and reads zeros",
        "  availability word (bytes 115 and 116): 0x0000, status text \"NOT AVAILABLE for chat\"",
        kSucceeds}},
      {"node directory missing",
       [](FakePlatform& pc) { pc.AddFile(testing::kConfigPath, Config("Sysop", "GONE", "CHAT", "h", "f")); },
       {"Node data file: C:\\BBS\\GONE/NODE.DAT", "  host path: not found; the lookup stopped in C:\\BBS",
        "  a run fails here: \"Path not found\" (DOS error 3)", "Plain bulletin: not known (the run stops before it)"}},
      {"read-only plain bulletin", [](FakePlatform& pc) { pc.Find(testing::kPlainPath)->read_only = true; },
       {"Plain bulletin: C:\\BBS\\CHAT.BBS", "  a run fails here: \"Path/File access error\" (DOS error 5)",
        "  and on standard error: chtbcn: opening the plain bulletin for output C:\\BBS\\CHAT.BBS (host path "
        "C:\\BBS\\CHAT.BBS): DOS error 5: Path/File access error"}},
      {"missing bulletins",
       [](FakePlatform& pc) {
         pc.Remove(testing::kPlainPath);
         pc.Remove(testing::kColourPath);
       },
       {"  exists: no; a run creates it", "  a run writes it: replaced whole",
        "The plain bulletin as a run would write it (51 bytes):", kSucceeds}},
  };
  for (const Case& c : cases) {
    FakeBbs bbs;
    c.setup(bbs.pc);
    const Checked checked = RunCheck(bbs);
    EXPECT_TRUE(checked.unchanged) << c.what;
    ExpectLines(checked.result.text, c.lines, c.what);
  }
}

TEST(CheckReport, HowEachBulletinIsWritten) {
  FakeBbs in_place(kGood);
  in_place.pc.drives['C'].replaces = false;
  const Checked checked = RunCheck(in_place);
  EXPECT_TRUE(checked.unchanged);
  ExpectLines(checked.result.text,
              {"  a run writes it: written in place (this host writes every bulletin in place)",
               "The plain bulletin as a run would write it (51 bytes):"},
              "in place");
  // A replacement that a run discards (it fails at the colour bulletin) leaves
  // the colour bulletin unwritten.
  FakeBbs failing(kGood);
  failing.pc.Find(testing::kColourPath)->read_only = true;
  const std::string text = RunCheck(failing).result.text;
  ExpectLines(text, {"The plain bulletin as a run would write it (51 bytes):",
                     "The colour bulletin: a run would not write it",
                     "  a run fails here: \"Path/File access error\" (DOS error 5)"},
              "colour refused");
}

TEST(CheckReport, TheDriveTableWhenLettersAreMapped) {
  FakeBbs plain(kGood);
  EXPECT_EQ(RunCheck(plain).result.text.find("Drives:"), std::string::npos) << "nothing mapped";

  FakeBbs mapped(kGood);
  mapped.pc.drive_table = HostDriveTable{
      true,
      {HostDrive{'C', "/srv/dos/c", "CHTBCN_DRIVE_C", ""}, HostDrive{'E', "/srv/cd", "dosbox.conf line 9", "read-only"},
       HostDrive{'F', "/srv/gone", "CHTBCN_DRIVE_F", "not ready: /srv/gone: No such file or directory"}},
      {"dosbox.conf line 10: imgmount: skipped"}};
  ExpectLines(RunCheck(mapped).result.text,
              {"Drives:", "  C: /srv/dos/c (CHTBCN_DRIVE_C)", "  E: /srv/cd (dosbox.conf line 9), read-only",
               "  F: /srv/gone (CHTBCN_DRIVE_F), not ready: /srv/gone: No such file or directory",
               "  note: dosbox.conf line 10: imgmount: skipped"},
              "mapped");

  FakeBbs stranded(kGood);
  stranded.pc.startup_problem = StartupProblem{"Working directory not on a drive", "/x is on no drive"};
  const Checked checked = RunCheck(stranded);
  EXPECT_EQ(checked.result.exit_status, 1);
  ExpectLines(checked.result.text,
              {"The host cannot serve a run: Working directory not on a drive",
               "  and on standard error: chtbcn: starting up: Working directory not on a drive: /x is on no drive"},
              "start-up problem");
  EXPECT_EQ(checked.result.text.find("Configuration:"), std::string::npos);
}

TEST(CheckReport, TheReportARunWouldShow) {
  FakeBbs bbs("1\r\n2\r\n3\r\n4\r\n5\r\n");
  const std::string text = RunCheck(bbs).result.text;
  const std::string head = "  Input past end of file in module CHTBCN   at address ";
  const std::size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  FakeBbs run("1\r\n2\r\n3\r\n4\r\n5\r\n");
  const std::string out = run.Run();
  EXPECT_EQ(text.substr(at + head.size(), 9), out.substr(out.size() - 11, 9)) << "the same location";
}

}  // namespace
}  // namespace chtbcn::bulletin
