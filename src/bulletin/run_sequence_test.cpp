#include "bulletin/run_sequence.h"

#include <gtest/gtest.h>

#include "runtime/termination.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::Config;
using testing::FakePlatform;
using Bbs = testing::FakeBbs;

const char* kPlain = testing::kPlainPath;
const char* kColour = testing::kColourPath;
const char* kNode = testing::kNodePath;

TEST(RunSequence, WorkedExample) {
  Bbs bbs;
  EXPECT_EQ(bbs.Failure(), "");
  EXPECT_EQ(bbs.pc.Contents(kPlain), "Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n");
  EXPECT_EQ(bbs.pc.Contents(kPlain).size(), 51u);
  EXPECT_EQ(bbs.pc.Contents(kColour),
            "\x1b[37mChat status\r\nSysop is: \x1b[36mAVAILABLE for chat\r\n \r\n\x1b[37mEnd\r\n");
  EXPECT_EQ(bbs.pc.Contents(kColour).size(), 66u);
  // Each bulletin: one write of a new file, at close, and its commit.
  EXPECT_EQ(bbs.pc.CountCalls("write", kPlain), 1u);
  EXPECT_EQ(bbs.pc.CountCalls("commit", kPlain), 1u);
  EXPECT_EQ(bbs.pc.CountCalls("commit", kColour), 1u);
  EXPECT_EQ(bbs.pc.CountCalls("read", "C:\\BBS\\CHTBCN.CFG"), 1u);
  EXPECT_EQ(bbs.pc.CountCalls("read", kNode), 1u);

  Bbs away(Config("Sysop", "NODES", "CHAT", "Chat status", "End"), false);
  EXPECT_EQ(away.Failure(), "");
  EXPECT_EQ(away.pc.Contents(kPlain), "Chat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n");
  EXPECT_EQ(away.pc.Contents(kPlain).size(), 55u);
  EXPECT_EQ(away.pc.Contents(kColour).size(), 70u);
}

TEST(RunSequence, SeparatorRule) {
  struct Case {
    std::string node_dir;
    std::string node_file;  // where the run looked
  } cases[] = {
      {"", "C:\\NODE.DAT"},               // "/" followed by NODE.DAT: the top of the drive
      {"nodes", kNode},
      {"nodes/", kNode},
      {"nodes\\", kNode},                 // backslash then "/": both stay, one directory
      {"C:\\BBS\\NODES", kNode},
  };
  for (const Case& c : cases) {
    Bbs bbs(Config("Sysop", c.node_dir, "CHAT", "h", "f"));
    bbs.pc.AddDirectory("C:\\BBS\\NODES");
    EXPECT_EQ(bbs.Failure(), "") << c.node_dir;
    EXPECT_EQ(bbs.pc.CountCalls("read", c.node_file), 1u) << c.node_dir;
  }
}

TEST(RunSequence, EmptyEntriesAndRawBytes) {
  Bbs bbs(Config("", "NODES", "CHAT", "", std::string("\x1b[5m\x80\xff", 6)));
  EXPECT_EQ(bbs.Failure(), "");
  EXPECT_EQ(bbs.pc.Contents(kPlain), "\r\n is: AVAILABLE for chat\r\n \r\n\x1b[5m\x80\xff\r\n");
  EXPECT_EQ(bbs.pc.Contents(kColour), "\x1b[37m\r\n is: \x1b[36mAVAILABLE for chat\r\n \r\n\x1b[37m\x1b[5m\x80\xff\r\n");
}

TEST(RunSequence, MissingNodeFileIsCreatedEmpty) {
  Bbs bbs;
  bbs.pc.AddDirectory("C:\\BBS\\EMPTY");
  bbs.pc.AddFile("C:\\BBS\\CHTBCN.CFG", Config("Sysop", "EMPTY", "CHAT", "h", "f"));
  EXPECT_EQ(bbs.Failure(), "");
  EXPECT_EQ(bbs.pc.Contents("C:\\BBS\\EMPTY\\NODE.DAT"), "");
  EXPECT_NE(bbs.pc.Contents(kPlain).find("NOT AVAILABLE"), std::string::npos);
}

TEST(RunSequence, EachFailureLeavesTheBulletinsAsTheyWere) {
  struct Case {
    const char* what;
    void (*setup)(FakePlatform&);
    std::string report;
    std::string plain, colour;  // afterwards; "new" for the run's own bulletin
  } cases[] = {
      {"missing configuration", [](FakePlatform& pc) { pc.Remove("C:\\BBS\\CHTBCN.CFG"); }, "File not found",
       "old plain", "old colour"},
      {"configuration is a directory",
       [](FakePlatform& pc) {
         pc.Remove("C:\\BBS\\CHTBCN.CFG");
         pc.AddDirectory("C:\\BBS\\CHTBCN.CFG");
       },
       "Path/File access error", "old plain", "old colour"},
      {"five lines", [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n"); },
       "Input past end of file", "old plain", "old colour"},
      {"LF line ends",
       [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", "1\n2\n3\n4\n5\n6\n"); },
       "Input past end of file", "old plain", "old colour"},
      {"no node directory",
       [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", Config("S", "GONE", "CHAT", "h", "f")); },
       "Path not found", "old plain", "old colour"},
      {"bad node directory",
       [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", Config("S", "a+b", "CHAT", "h", "f")); },
       "Bad file name", "old plain", "old colour"},
      {"node directory on a missing drive",
       [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", Config("S", "Q:NODES", "CHAT", "h", "f")); },
       "Device unavailable", "old plain", "old colour"},
      {"node file held", [](FakePlatform& pc) { pc.Find(kNode)->held_by_other = 33; }, "Permission denied",
       "old plain", "old colour"},
      {"empty base name",
       [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\CHTBCN.CFG", Config("S", "NODES", "", "h", "f")); },
       "Bad file name", "old plain", "old colour"},
      {"read-only plain bulletin", [](FakePlatform& pc) { pc.Find(kPlain)->read_only = true; },
       "Path/File access error", "old plain", "old colour"},
      {"read-only colour bulletin", [](FakePlatform& pc) { pc.Find(kColour)->read_only = true; },
       "Path/File access error", "new", "old colour"},
      // The plain bulletin (51 bytes) fits, the colour one does not: it keeps its old text.
      {"disk full", [](FakePlatform& pc) { pc.drives['C'].free_bytes = 60; }, "Disk full", "new", "old colour"},
      {"disk full at the commit", [](FakePlatform& pc) { pc.drives['C'].full_at_commit = true; }, "Disk full",
       "old plain", "old colour"},
      {"write-protected", [](FakePlatform& pc) { pc.drives['C'].failure = DeviceFailureKind::kWriteProtected; },
       "Permission denied", "old plain", "old colour"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    c.setup(bbs.pc);
    EXPECT_EQ(bbs.Failure(), c.report) << c.what;
    Bbs reference;
    reference.Run();
    auto expected = [&](const std::string& want, const char* path) {
      return want == "new" ? reference.pc.Contents(path) : want;
    };
    EXPECT_EQ(bbs.pc.Contents(kPlain), expected(c.plain, kPlain)) << c.what;
    EXPECT_EQ(bbs.pc.Contents(kColour), expected(c.colour, kColour)) << c.what;
  }
}

// A bulletin written in place goes out in 512-byte blocks; a replaced one, which
// nobody sees until it is whole, in one write.
TEST(RunSequence, LongBulletinsInBlocksInPlaceAndInOneWriteReplaced) {
  const std::string header(32000, 'H');
  const std::string plain = header + "\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n";
  for (const bool replaces : {false, true}) {
    Bbs bbs(Config("Sysop", "NODES", "CHAT", header, "End"));
    bbs.pc.drives['C'].replaces = replaces;
    EXPECT_EQ(bbs.Failure(), "") << replaces;
    EXPECT_EQ(bbs.pc.Contents(kPlain), plain) << replaces;
    // In place: the truncation, then a write a block, the last one short.
    EXPECT_EQ(bbs.pc.CountCalls("write", kPlain), replaces ? 1u : 1u + (plain.size() + 511) / 512) << replaces;
    EXPECT_EQ(bbs.pc.Contents(kColour).size(), plain.size() + 15) << replaces;
  }
}

std::string Plain(const std::string& display, const std::string& header, const std::string& footer) {
  return header + "\r\n" + display + " is: AVAILABLE for chat\r\n \r\n" + footer + "\r\n";
}

TEST(RunSequence, JoinsPastTheLongestString) {
  const std::string full(32766, 'x');
  const std::string d32763(32763, 'd'), d32762(32762, 'd');
  struct Case {
    const char* what;
    std::string config;
    std::string plain, colour;  // what each bulletin holds afterwards
  } cases[] = {
      // White + header: the plain bulletin is done; the colour one keeps its old text.
      {"header", Config("S", "NODES", "CHAT", full, "f"), Plain("S", full, "f"), "old colour"},
      // Display name + " is: ", while the plain bulletin is open: it keeps its old text.
      {"display name", Config(d32763, "NODES", "CHAT", "h", "f"), "old plain", "old colour"},
      {"status line", Config(d32762, "NODES", "CHAT", "h", "f"), Plain(d32762, "h", "f"), "old colour"},
      {"footer", Config("S", "NODES", "CHAT", "h", full), Plain("S", "h", full), "old colour"},
  };
  for (const Case& c : cases) {
    Bbs bbs(c.config);
    EXPECT_EQ(bbs.Failure(), "Illegal function call") << c.what;
    EXPECT_TRUE(bbs.pc.Contents(kPlain) == c.plain) << c.what << ": plain of " << bbs.pc.Contents(kPlain).size();
    EXPECT_TRUE(bbs.pc.Contents(kColour) == c.colour) << c.what << ": colour of " << bbs.pc.Contents(kColour).size();
  }
}

// A run that fails while a bulletin is open leaves it with its old text, or
// absent when there was none; one that was closed before keeps its new text.
// Where a bulletin cannot be replaced it is written in place, as a run always
// did, partial text included.
TEST(RunSequence, FailuresAndTheWayEachBulletinIsWritten) {
  const std::string long_name(32763, 'd');
  struct Case {
    const char* what;
    void (*setup)(FakePlatform&);
    std::string config;  // empty: the standard one
    std::string report;
    std::string plain, colour;  // afterwards; "new" for the run's own bulletin
  } cases[] = {
      {"no bulletins yet, the plain one fails",
       [](FakePlatform& pc) {
         pc.Remove(kPlain);
         pc.Remove(kColour);
       },
       Config(long_name, "NODES", "CHAT", "h", "f"), "Illegal function call", "<missing>", "<missing>"},
      // The open refuses what it always refused, with the same report, before anything is made.
      {"read-only plain bulletin", [](FakePlatform& pc) { pc.Find(kPlain)->read_only = true; },
       "", "Path/File access error", "old plain", "old colour"},
      {"plain bulletin held by another program", [](FakePlatform& pc) { pc.Find(kPlain)->held_by_other = 32; },
       "", "Permission denied", "old plain", "old colour"},
      // In place: the text stored before the failure is written out at the end.
      {"hard-linked plain bulletin, failing", [](FakePlatform& pc) { pc.Find(kPlain)->links = 2; },
       Config(long_name, "NODES", "CHAT", "h", "f"), "Illegal function call", "h\r\n", "old colour"},
      {"foreign owner, failing", [](FakePlatform& pc) { pc.Find(kPlain)->foreign_owner = true; },
       Config(long_name, "NODES", "CHAT", "h", "f"), "Illegal function call", "h\r\n", "old colour"},
      {"locked directory, failing", [](FakePlatform& pc) { pc.LockDirectory("C:\\BBS"); },
       Config(long_name, "NODES", "CHAT", "h", "f"), "Illegal function call", "h\r\n", "old colour"},
      {"extended attributes, disk full", [](FakePlatform& pc) {
         pc.Find(kColour)->extended_attributes = true;
         pc.drives['C'].free_bytes = 60;
       },
       "", "Disk full", "new", "\x1b[37mChat"},
      {"hard links, clean run", [](FakePlatform& pc) { pc.Find(kColour)->links = 3; }, "", "", "new", "new"},
      {"locked directory, missing bulletin", [](FakePlatform& pc) {
         pc.LockDirectory("C:\\BBS");
         pc.Remove(kColour);
       },
       "", "Path/File access error", "new", "<missing>"},
  };
  Bbs reference;
  reference.Run();
  for (const Case& c : cases) {
    Bbs bbs(c.config.empty() ? Config("Sysop", "NODES", "CHAT", "Chat status", "End") : c.config);
    c.setup(bbs.pc);
    EXPECT_EQ(bbs.Failure(), c.report) << c.what;
    auto expected = [&](const std::string& want, const char* path) {
      return want == "new" ? reference.pc.Contents(path) : want;
    };
    EXPECT_EQ(bbs.pc.Contents(kPlain), expected(c.plain, kPlain)) << c.what;
    EXPECT_EQ(bbs.pc.Contents(kColour), expected(c.colour, kColour)) << c.what;
    EXPECT_EQ(bbs.pc.replacements_open(), 0u) << c.what;
  }

  // A commit that fails is the failed close of its bulletin, which keeps its old text.
  std::size_t commit = 0;
  while (commit < reference.pc.calls.size() &&
         !(reference.pc.calls[commit].service == "commit" && reference.pc.calls[commit].name == kColour)) {
    ++commit;
  }
  ASSERT_LT(commit, reference.pc.calls.size());
  Bbs refused;
  refused.pc.fault = testing::FakeFault{commit, DosResult::Error(dos::kAccessDenied), dos::kAccessDenied};
  EXPECT_EQ(refused.Failure(), "Path/File access error");
  EXPECT_EQ(refused.pc.Contents(kPlain), reference.pc.Contents(kPlain));
  EXPECT_EQ(refused.pc.Contents(kColour), "old colour");
}

TEST(RunSequence, SmallStringStore) {
  Bbs bbs;
  EXPECT_EQ(bbs.Failure(20), "Out of string space");
  EXPECT_EQ(bbs.pc.Contents(kPlain), "old plain");
}

TEST(RunSequence, ScreenDeviceAsBulletin) {
  Bbs bbs(Config("Sysop", "NODES", "SCRN:", "Chat status", "End"));
  bbs.pc.stdout_is_console = true;
  EXPECT_EQ(bbs.Run(), "");
  EXPECT_EQ(bbs.pc.Row(1).substr(0, 15), "ChatBeacon v1.0");
  EXPECT_EQ(bbs.pc.Row(4).substr(0, 28), "Sysop is: AVAILABLE for chat");
  EXPECT_EQ(bbs.pc.Row(7).substr(0, 16), "\x1b[37mChat status");
  EXPECT_EQ(bbs.pc.Contents(kPlain), "old plain");
}

TEST(RunSequence, SameInputsSameBulletins) {
  Bbs bbs;
  bbs.Run();
  const std::string plain = bbs.pc.Contents(kPlain), colour = bbs.pc.Contents(kColour);
  bbs.pc.standard_output.clear();
  bbs.Run();
  EXPECT_EQ(bbs.pc.Contents(kPlain), plain);
  EXPECT_EQ(bbs.pc.Contents(kColour), colour);
}

// The node record changed by the BBS while the run writes the bulletins (here
// when the plain bulletin is committed, the first time): the run looks at the
// file again and writes both bulletins again when the status changed. A record
// that is gone by then leaves the bulletins as written, and the run ends well.
TEST(RunSequence, NodeRecordChangedDuringTheRun) {
  struct Case {
    const char* what;
    bool keeps_marks;
    bool settled;
    const char* change;  // the record written during the run: "on", "off", "gone" (removed) or none
    std::size_t looks;
    std::size_t node_reads;
    std::size_t plain_commits;
    const char* status;  // what both bulletins say at the end
  } cases[] = {
      {"a host without marks", false, true, "off", 0, 1, 1, "AVAILABLE"},
      {"no change", true, true, nullptr, 1, 1, 1, "AVAILABLE"},
      {"no change, a mark that cannot tell", true, false, nullptr, 1, 2, 1, "AVAILABLE"},
      {"the status changes", true, true, "off", 2, 2, 2, "NOT AVAILABLE"},
      {"the status changes, marks that cannot tell", true, false, "off", 2, 3, 2, "NOT AVAILABLE"},
      {"the record changes, the status stays", true, true, "on", 2, 2, 1, "AVAILABLE"},
      {"the record removed", true, true, "gone", 1, 2, 1, "AVAILABLE"},
      {"the record removed, a mark that cannot tell", true, false, "gone", 1, 2, 1, "AVAILABLE"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.pc.keeps_marks = c.keeps_marks;
    bbs.pc.marks_settled = c.settled;
    bool changed = false;
    bbs.pc.before_call = [&](const testing::FakeCall& call) {
      if (c.change == nullptr || changed || call.service != "commit" || call.name != kPlain) return;
      changed = true;
      if (std::string(c.change) == "gone") {
        bbs.pc.Remove(kNode);
        return;
      }
      std::string record = testing::NodeRecordBytes(std::string(c.change) == "on");
      record[0] = 'x';  // another byte changes too
      bbs.pc.AddFile(kNode, record);
    };
    EXPECT_EQ(bbs.Failure(), "") << c.what;
    EXPECT_EQ(bbs.pc.looks, c.looks) << c.what;
    EXPECT_EQ(bbs.pc.CountCalls("read", kNode), c.node_reads) << c.what;
    EXPECT_EQ(bbs.pc.CountCalls("commit", kPlain), c.plain_commits) << c.what;
    EXPECT_EQ(bbs.pc.CountCalls("commit", kColour), c.plain_commits) << c.what;
    const std::string line = std::string("Sysop is: ") + c.status + " for chat\r\n";
    EXPECT_NE(bbs.pc.Contents(kPlain).find("\r\n" + line), std::string::npos) << c.what;
    EXPECT_NE(bbs.pc.Contents(kColour).find(std::string("\x1b[36m") + c.status + " for chat"), std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace chtbcn::bulletin
