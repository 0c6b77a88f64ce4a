// Whole runs on a PC with several drives, as a host with mapped drive letters
// presents them: the current drive is D: standing in BBS\NODE1, C: and E: at
// their roots, F: not ready, G: not there.
#include <gtest/gtest.h>

#include "bulletin/run_sequence.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::Config;
using testing::FakePlatform;
using Bbs = testing::FakeBbs;

constexpr const char* kConfig = "D:\\BBS\\NODE1\\CHTBCN.CFG";

void Drives(FakePlatform& pc, const std::string& config) {
  pc.current_drive = 'D';
  pc.AddFile(kConfig, config);
  pc.drives['D'].current_directory = "BBS\\NODE1";
  pc.drives['C'].current_directory = "";
  pc.AddDirectory("E:\\TEXT");
  pc.drives['E'].current_directory = "";
  pc.AddDirectory("F:\\");
  pc.drives['F'].failure = DeviceFailureKind::kNotReady;
  for (const char* node : {"C:\\NODES\\NODE.DAT", "D:\\BBS\\NODE1\\NODE.DAT", "D:\\BBS\\NODES\\NODE.DAT",
                           "D:\\NODE.DAT"}) {
    pc.AddFile(node, testing::NodeRecordBytes(true));
  }
}

TEST(DriveLetters, NamesOnTheDrives) {
  struct Case {
    std::string node_dir;
    std::string base;
    std::string report;  // "" for a clean run
    std::string node;    // where the run read the node record
    std::string plain;   // where it wrote the plain bulletin
  } cases[] = {
      {"", "CHAT", "", "D:\\NODE.DAT", "D:\\BBS\\NODE1\\CHAT.BBS"},            // the top of the current drive
      {".", "CHAT", "", "D:\\BBS\\NODE1\\NODE.DAT", "D:\\BBS\\NODE1\\CHAT.BBS"},
      {"..\\NODES\\", "..\\CHAT", "", "D:\\BBS\\NODES\\NODE.DAT", "D:\\BBS\\CHAT.BBS"},
      {"D:\\BBS\\NODES\\", "D:\\BBS\\CHAT", "", "D:\\BBS\\NODES\\NODE.DAT", "D:\\BBS\\CHAT.BBS"},
      {"C:\\NODES\\", "E:\\TEXT\\CHAT", "", "C:\\NODES\\NODE.DAT", "E:\\TEXT\\CHAT.BBS"},
      {"C:NODES\\", "E:TEXT\\CHAT", "", "C:\\NODES\\NODE.DAT", "E:\\TEXT\\CHAT.BBS"},  // other drives at their roots
      {"d:nodes", "CHAT", "Path not found", "", ""},  // no NODES below the current directory
      // .. never climbs above a drive's root, whatever folder the host gives it.
      {"..\\..\\..\\NODES\\", "CHAT", "Bad file name", "", ""},
      {"D:\\..\\NODES\\", "CHAT", "Bad file name", "", ""},
      {"E:..\\NODES\\", "CHAT", "Bad file name", "", ""},
      {"C:\\NODES\\", "E:\\..\\CHAT", "Bad file name", "C:\\NODES\\NODE.DAT", ""},
      // Letters that are not there, and a drive that is not ready.
      {"G:\\NODES\\", "CHAT", "Path not found", "", ""},
      {"G:NODES\\", "CHAT", "Device unavailable", "", ""},
      {"C:\\NODES\\", "G:\\CHAT", "Path not found", "C:\\NODES\\NODE.DAT", ""},
      {"C:\\NODES\\", "G:CHAT", "Device unavailable", "C:\\NODES\\NODE.DAT", ""},
      {"F:\\NODES\\", "CHAT", "Disk not ready", "", ""},
      {"F:NODES\\", "CHAT", "Disk not ready", "", ""},
      {"C:\\NODES\\", "F:CHAT", "Disk not ready", "C:\\NODES\\NODE.DAT", ""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    Drives(bbs.pc, Config("Sysop", c.node_dir, c.base, "h", "f"));
    const std::string report = bbs.Failure();
    const std::string what = c.node_dir + " / " + c.base;
    EXPECT_EQ(report, c.report) << what;
    EXPECT_EQ(bbs.pc.CountCalls("read", kConfig), 1u) << what;
    if (!c.node.empty()) {
      EXPECT_EQ(bbs.pc.CountCalls("read", c.node), 1u) << what;
    } else {
      EXPECT_EQ(bbs.pc.CountCalls("read"), 1u) << what << ": only the configuration read";
    }
    if (!c.plain.empty()) {
      EXPECT_EQ(bbs.pc.Contents(c.plain), "h\r\nSysop is: AVAILABLE for chat\r\n \r\nf\r\n") << what;
    }
    EXPECT_EQ(bbs.pc.Contents(testing::kPlainPath), "old plain") << what << ": C:\\BBS untouched";
  }
}

// The node record on a drive whose files cannot be written, as on a CD-ROM:
// random mode falls back to reading it.
TEST(DriveLetters, NodeRecordOnAReadOnlyDrive) {
  Bbs bbs;
  Drives(bbs.pc, Config("Sysop", "E:\\TEXT\\", "CHAT", "h", "f"));
  bbs.pc.AddFile("E:\\TEXT\\NODE.DAT", testing::NodeRecordBytes(false)).read_only = true;
  EXPECT_EQ(bbs.Failure(), "");
  EXPECT_EQ(bbs.pc.Contents("E:\\TEXT\\NODE.DAT"), testing::NodeRecordBytes(false));
  EXPECT_EQ(bbs.pc.Contents("D:\\BBS\\NODE1\\CHAT.BBS"), "h\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nf\r\n");
}

}  // namespace
}  // namespace chtbcn::bulletin
