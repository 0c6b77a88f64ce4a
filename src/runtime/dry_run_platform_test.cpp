/*
 * Runs DryRunPlatform over a FakePlatform that serves as both the host and its inspection, so
 * predictions and file contents come from one place. The tests follow a common path: set up files
 * or drives on the fake, make requests through the dry run, then compare the answers and records
 * with what the fake still holds. Changes counts the calls that would have altered the fake, and
 * the tests of writing expect it to be zero.
 */
#include "runtime/dry_run_platform.h"

#include <gtest/gtest.h>

#include "testing/fake_platform.h"

namespace chtbcn {
namespace {

using testing::FakePlatform;

const uint8_t kBytes[] = {'n', 'e', 'w'};

// The fake's calls that change something on it, or could: an open for
// writing is one.
std::size_t Changes(const FakePlatform& pc) {
  // For an "open" call the fake's `count` is compared with the access asked for, and each true
  // comparison adds one. Opens for reading stay out of the sum because the dry run does make
  // those.
  std::size_t opens_for_writing = 0;
  for (const testing::FakeCall& call : pc.calls) {
    opens_for_writing += call.service == "open" && call.count != static_cast<uint32_t>(Access::kRead);
  }
  return pc.CountCalls("write") + pc.CountCalls("create") + pc.CountCalls("replace") + opens_for_writing;
}

TEST(DryRunPlatform, ReadsPassThroughAndAreRecorded) {
  FakePlatform pc;
  pc.AddFile("C:\\BBS\\IN.TXT", "hello");
  DryRunPlatform dry(pc, pc);
  const DosResult opened = dry.Open("C:\\BBS\\IN.TXT", Access::kRead);
  ASSERT_TRUE(opened.ok());
  uint8_t buffer[8] = {};
  const DosResult got = dry.Read(static_cast<uint16_t>(opened.value), buffer, sizeof buffer);
  // Eight bytes are asked for and five come back; the record must hold those five and not the
  // unused rest of the buffer.
  EXPECT_EQ(got.value, 5u);
  EXPECT_EQ(dry.read().at("C:\\BBS\\IN.TXT"), "hello");
  EXPECT_TRUE(dry.Close(static_cast<uint16_t>(opened.value)).ok());
  // The dry run's handle number differs from the host's, so this shows that the close was passed
  // on to the right one.
  EXPECT_EQ(pc.open_handles(), 0u) << "the host's handle closed";
}

TEST(DryRunPlatform, WritesAreRecordedNeverMade) {
  FakePlatform pc;
  pc.AddFile("C:\\BBS\\OUT.BBS", "old bytes");
  DryRunPlatform dry(pc, pc);
  const DosResult opened = dry.Open("C:\\BBS\\OUT.BBS", Access::kWrite);
  ASSERT_TRUE(opened.ok());
  const auto handle = static_cast<uint16_t>(opened.value);
  // A null buffer will do for a count of 0, which truncates at position 0 and returns before any
  // bytes are copied.
  EXPECT_TRUE(dry.Write(handle, nullptr, 0).ok());
  EXPECT_EQ(dry.Write(handle, kBytes, 3).value, 3u);
  // The position stands at 3 after the first write, so "ne" lands behind "new" and gives "newne".
  // None of the old bytes enter the record.
  EXPECT_EQ(dry.Write(handle, kBytes, 2).value, 2u);
  dry.Close(handle);
  EXPECT_EQ(dry.written().at("C:\\BBS\\OUT.BBS"), "newne");
  EXPECT_EQ(pc.Contents("C:\\BBS\\OUT.BBS"), "old bytes");
  EXPECT_EQ(Changes(pc), 0u);
}

TEST(DryRunPlatform, CreateAnswersAsTheHostWouldWithoutCreating) {
  struct Case {
    const char* what;
    void (*setup)(FakePlatform&);
    const char* name;
    uint16_t error;  // 0: success
  } cases[] = {
      {"missing file in a folder", [](FakePlatform&) {}, "C:\\BBS\\NEW.DAT", 0},
      {"missing folder", [](FakePlatform&) {}, "C:\\BBS\\GONE\\NEW.DAT", dos::kPathNotFound},
      {"missing drive", [](FakePlatform&) {}, "Q:\\NEW.DAT", dos::kPathNotFound},
      {"full directory", [](FakePlatform& pc) { pc.drives['C'].directory_full = true; }, "C:\\BBS\\NEW.DAT",
       dos::kAccessDenied},
      {"read-only file that exists", [](FakePlatform& pc) { pc.AddFile("C:\\BBS\\RO.DAT", "x").read_only = true; },
       "C:\\BBS\\RO.DAT", dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    FakePlatform pc;
    c.setup(pc);
    // The read-only case has its file beforehand, so the test is that existence stays the same,
    // not that the file is missing.
    const bool existed = pc.Exists(c.name);
    DryRunPlatform dry(pc, pc);
    const DosResult created = dry.Create(c.name);
    EXPECT_EQ(created.error, c.error) << c.what;
    EXPECT_EQ(pc.Exists(c.name), existed) << c.what << ": nothing created";
    EXPECT_EQ(Changes(pc), 0u) << c.what;
    // A refused create gives no handle, so the steps below are for the success case alone.
    if (c.error != 0) continue;
    // The file the run made exists for the run: it opens again, reads empty,
    // takes writes.
    dry.Close(static_cast<uint16_t>(created.value));
    // The host would not find this file. The open succeeds because created_ is looked at before
    // the host's prediction is asked for.
    const DosResult again = dry.Open(c.name, Access::kReadWrite);
    ASSERT_TRUE(again.ok()) << c.what;
    uint8_t buffer[4];
    EXPECT_EQ(dry.Read(static_cast<uint16_t>(again.value), buffer, 4).value, 0u);
    // There is no host handle behind a created file, so this seek is settled within the dry run.
    EXPECT_TRUE(dry.Seek(static_cast<uint16_t>(again.value), 0).ok());
    dry.Write(static_cast<uint16_t>(again.value), kBytes, 3);
    EXPECT_EQ(dry.created().count(c.name), 1u);
    EXPECT_EQ(dry.written().at(c.name), "new");
    EXPECT_FALSE(pc.Exists(c.name));
  }
}

TEST(DryRunPlatform, ReplacementsCountOnlyWhenCommitted) {
  struct Case {
    bool replaces;
    OutputClose how;
    bool written;
  } cases[] = {{true, OutputClose::kCommit, true}, {true, OutputClose::kDiscard, false}, {false, OutputClose::kCommit, false}};
  for (const Case& c : cases) {
    FakePlatform pc;
    // Decides the plan the fake reports. The third case turns it off, and CreateReplacement must
    // then refuse, so that case's `how` is not used.
    pc.drives['C'].replaces = c.replaces;
    pc.AddFile("C:\\BBS\\OUT.BBS", "old");
    DryRunPlatform dry(pc, pc);
    const DosResult replaced = dry.CreateReplacement("C:\\BBS\\OUT.BBS");
    EXPECT_EQ(replaced.ok(), c.replaces) << "as the host's plan says";
    EXPECT_EQ(pc.replacements_open(), 0u) << "nothing made on the host";
    if (!replaced.ok()) {
      EXPECT_EQ(replaced.error, dos::kInvalidFunction);
      continue;
    }
    const auto handle = static_cast<uint16_t>(replaced.value);
    dry.Write(handle, kBytes, 3);
    // Until the close the bytes sit in the handle's `pending`, where a discard can still drop
    // them.
    EXPECT_EQ(dry.written().count("C:\\BBS\\OUT.BBS"), 0u) << "not before the close";
    EXPECT_TRUE(dry.CloseReplacement(handle, c.how).ok());
    EXPECT_EQ(dry.written().count("C:\\BBS\\OUT.BBS"), c.written ? 1u : 0u);
    EXPECT_EQ(pc.Contents("C:\\BBS\\OUT.BBS"), "old");
    // The counts are added up, and a sum of zero requires every one of them to be zero.
    EXPECT_EQ(Changes(pc) + pc.CountCalls("replace") + pc.CountCalls("commit"), 0u);
  }
}

TEST(DryRunPlatform, ConsoleIsNeverTheTerminal) {
  FakePlatform pc;
  DryRunPlatform dry(pc, pc);
  // A clear character bit means a disk file, which is how the run learns that its output is no
  // console.
  EXPECT_EQ(dry.DeviceInformation(dos::kStandardOutput).value & dos::kDeviceCharacter, 0u);
  EXPECT_EQ(dry.DeviceInformation(dos::kStandardInput).value & dos::kDeviceCharacter, 0u);
  dry.Write(dos::kStandardOutput, kBytes, 3);
  dry.DirectConsoleOutput('!');
  dry.WriteStandardError("line\n");
  dry.SetBreakCheck(false);
  // Writes to the handle and direct console output share one string in the order made: "new", then
  // "!".
  EXPECT_EQ(dry.standard_output(), "new!");
  EXPECT_EQ(dry.standard_error(), "line\n");
  EXPECT_FALSE(dry.StandardErrorIsConsole());
  EXPECT_EQ(pc.standard_output, "");
  EXPECT_TRUE(pc.break_check) << "the host's switch untouched";
  EXPECT_THROW(dry.Terminate(1), DryRunEnd);
}

TEST(DryRunPlatform, RefusalsComeAsTheHostWouldGiveThemWithTheirWords) {
  FakePlatform pc;
  pc.AddFile("C:\\BBS\\RO.BBS", "x").read_only = true;
  DryRunPlatform dry(pc, pc);
  DosResult result = dry.Open("C:\\BBS\\RO.BBS", Access::kWrite);
  EXPECT_EQ(result.error, dos::kAccessDenied);
  // After a refusal predicted for an open, the extended code must come from the prediction, as the
  // host itself was not asked to open the file.
  EXPECT_EQ(dry.ExtendedError(), dos::kAccessDenied);
  ASSERT_NE(result.detail, nullptr);
  EXPECT_EQ(result.detail->path, "C:\\BBS\\RO.BBS");
  EXPECT_EQ(result.detail->message, "DOS error 5");
  // Set only now, after the open was judged, so the refusal below comes from the full directory.
  pc.drives['C'].directory_full = true;
  // The detail of the first refusal had to be checked before this call, which overwrites the
  // storage it points to.
  result = dry.Create("C:\\BBS\\NEW.DAT");
  EXPECT_EQ(result.error, dos::kAccessDenied);
  // The extended code can say more than the error: the create reports kAccessDenied, and only this
  // tells that the directory entry was the trouble.
  EXPECT_EQ(dry.ExtendedError(), dos::kCannotMakeDirectoryEntry);
  EXPECT_EQ(dry.Create("C:\\BBS\\GONE\\X.DAT").error, dos::kPathNotFound);
  EXPECT_EQ(Changes(pc), 0u);
}

TEST(DryRunPlatform, DevicesAreJudgedByWhatTheyAre) {
  FakePlatform pc;
  // The device word set here, not the file's name, makes it the null device; the next file has the
  // character bit alone.
  pc.AddFile("C:\\BBS\\NUL.BBS", "").device_word = dos::kDeviceCharacter | dos::kDeviceNull;
  pc.AddFile("C:\\BBS\\PRN.BBS", "").device_word = dos::kDeviceCharacter;
  DryRunPlatform dry(pc, pc);
  for (const char* name : {"C:\\BBS\\NUL.BBS", "C:\\BBS\\PRN.BBS"}) {
    const DosResult opened = dry.Open(name, Access::kWrite);
    ASSERT_TRUE(opened.ok()) << name;
    const auto handle = static_cast<uint16_t>(opened.value);
    EXPECT_NE(dry.DeviceInformation(handle).value & dos::kDeviceCharacter, 0u) << name;
    EXPECT_EQ(dry.Write(handle, kBytes, 3).value, 3u) << name;
    EXPECT_TRUE(dry.Close(handle).ok());
  }
  // Writes to a device return before the full-disk doubt is noted, so the one entry is from
  // opening PRN.BBS.
  ASSERT_EQ(dry.unknowns().size(), 1u) << "the null device takes anything; another device is its own judge";
  EXPECT_NE(dry.unknowns()[0].find("PRN.BBS"), std::string::npos);
  EXPECT_EQ(pc.Find("C:\\BBS\\PRN.BBS")->bytes, "") << "nothing reached the device";
  EXPECT_EQ(Changes(pc), 0u);
}

}  // namespace
}  // namespace chtbcn
