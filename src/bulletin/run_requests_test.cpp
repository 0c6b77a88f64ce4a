#include "bulletin/run_requests.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bulletin/config_file.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::Config;
using testing::FakeBbs;
using testing::FakePlatform;

TEST(RunRequests, EveryRequestHasWordsOfItsOwn) {
  std::set<std::string> seen;
  for (uint16_t n = 1; n <= static_cast<uint16_t>(Request::kEnd); ++n) {
    const RequestDescription description = DescribeRunRequest(n);
    EXPECT_FALSE(description.doing.empty()) << n;
    EXPECT_TRUE(seen.insert(std::string(description.doing)).second) << description.doing;
  }
  EXPECT_TRUE(DescribeRunRequest(0).doing.empty());
  EXPECT_TRUE(DescribeRunRequest(static_cast<uint16_t>(Request::kEnd) + 1).doing.empty());
  EXPECT_EQ(DescribeRunRequest(static_cast<uint16_t>(ReadEntryRequest(4))).doing,
            "reading entry 4 (bulletin base name) of the configuration");
}

// The run's failures, each with the one line that it puts on standard error. The
// fake's host path is the DOS path, its message the DOS result.
TEST(RunRequests, EachFailureGivesOneLineNamingItsRequest) {
  const std::string long_base(kMaxEntryLength, 'B');
  struct Case {
    const char* what;
    void (*setup)(FakePlatform&);
    std::size_t budget;
    std::string line;
  } cases[] = {
      {"missing configuration", [](FakePlatform& pc) { pc.Remove(testing::kConfigPath); }, 0,
       "chtbcn: opening the configuration for input C:\\BBS\\CHTBCN.CFG (host path C:\\BBS\\CHTBCN.CFG): DOS error "
       "2: File not found\n"},
      {"five lines", [](FakePlatform& pc) { pc.AddFile(testing::kConfigPath, "1\r\n2\r\n3\r\n4\r\n5\r\n"); }, 0,
       "chtbcn: reading entry 6 (footer line) of the configuration C:\\BBS\\CHTBCN.CFG (host path "
       "C:\\BBS\\CHTBCN.CFG): Input past end of file\n"},
      {"node directory missing",
       [](FakePlatform& pc) { pc.AddFile(testing::kConfigPath, Config("S", "GONE", "CHAT", "h", "f")); }, 0,
       "chtbcn: opening the node data file for random access C:\\BBS\\GONE/NODE.DAT (host path "
       "C:\\BBS\\GONE\\NODE.DAT): DOS error 3: Path not found\n"},
      {"node directory refused by the name rules",
       [](FakePlatform& pc) { pc.AddFile(testing::kConfigPath, Config("S", "a+b", "CHAT", "h", "f")); }, 0,
       "chtbcn: opening the node data file for random access named \"a+b/NODE.DAT\": Bad file name\n"},
      {"node directory on a missing drive",
       [](FakePlatform& pc) { pc.AddFile(testing::kConfigPath, Config("S", "Q:NODES", "CHAT", "h", "f")); }, 0,
       "chtbcn: opening the node data file for random access named \"Q:NODES/NODE.DAT\": Device unavailable\n"},
      {"read-only plain bulletin", [](FakePlatform& pc) { pc.Find(testing::kPlainPath)->read_only = true; }, 0,
       "chtbcn: opening the plain bulletin for output C:\\BBS\\CHAT.BBS (host path C:\\BBS\\CHAT.BBS): DOS error 5: "
       "Path/File access error\n"},
      {"disk full at the colour bulletin", [](FakePlatform& pc) { pc.drives['C'].free_bytes = 60; }, 0,
       "chtbcn: writing out and closing the colour bulletin C:\\BBS\\CHAT.ANS (host path C:\\BBS\\CHAT.ANS): Disk "
       "full\n"},
      {"drive not ready", [](FakePlatform& pc) { pc.drives['C'].failure = DeviceFailureKind::kNotReady; }, 0,
       "chtbcn: opening the configuration for input C:\\BBS\\CHTBCN.CFG (host path C:\\BBS\\CHTBCN.CFG): device "
       "failure: Disk not ready\n"},
      {"string store full", [](FakePlatform&) {}, 30,
       "chtbcn: reading entry 5 (header line) of the configuration C:\\BBS\\CHTBCN.CFG (host path "
       "C:\\BBS\\CHTBCN.CFG): Out of string space\n"},
  };
  for (const Case& c : cases) {
    FakeBbs bbs;
    c.setup(bbs.pc);
    EXPECT_NE(bbs.Failure(c.budget), "") << c.what;
    EXPECT_EQ(bbs.pc.standard_error, c.line) << c.what;
  }

  FakeBbs too_long(Config("S", "NODES", long_base, "h", "f"));
  EXPECT_EQ(too_long.Failure(), "Illegal function call");
  EXPECT_EQ(too_long.pc.standard_error, "chtbcn: joining the bulletin base name and \".BBS\": Illegal function call\n");
}

TEST(RunRequests, EachEntryFailsAtALocationOfItsOwn) {
  std::set<std::string> locations;
  for (int lines = 0; lines < kEntryCount; ++lines) {
    std::string config;
    for (int i = 0; i < lines; ++i) config += "x\r\n";
    FakeBbs bbs(config);
    EXPECT_EQ(bbs.Failure(), "Input past end of file");
    const std::string& out = bbs.pc.standard_output;
    locations.insert(out.substr(out.size() - 11, 9));
    EXPECT_NE(bbs.pc.standard_error.find("reading entry " + std::to_string(lines + 1)), std::string::npos)
        << bbs.pc.standard_error;
  }
  EXPECT_EQ(locations.size(), static_cast<std::size_t>(kEntryCount));
}

// A string store a byte larger each time runs out at every request that keeps
// a string, one after another: each such failure names its request in words.
TEST(RunRequests, EveryRequestThatKeepsAStringIsDescribed) {
  std::set<std::string> described;
  for (std::size_t budget = 1; budget < 400; ++budget) {
    FakeBbs bbs;
    if (bbs.Failure(budget) != "Out of string space") continue;
    const std::string& line = bbs.pc.standard_error;
    EXPECT_EQ(line.find("serving the request"), std::string::npos) << budget << ": " << line;
    described.insert(line.substr(0, line.find(" C:\\")));
  }
  // The six entries and the requests behind them that keep a string (17 as the
  // store is used today: a request whose string fits where an earlier one was
  // freed is never the first to fail).
  EXPECT_GE(described.size(), 15u);
  FakeBbs whole;
  EXPECT_EQ(whole.Failure(400), "") << "400 bytes hold a whole run";
}

TEST(RunRequests, ANormalRunWritesNothingToStandardError) {
  FakeBbs bbs;
  EXPECT_EQ(bbs.Failure(), "");
  EXPECT_EQ(bbs.pc.standard_error, "");
}

}  // namespace
}  // namespace chtbcn::bulletin
