#include "runtime/file_channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/errors.h"
#include "testing/fake_platform.h"

namespace chtbcn {
namespace {

using testing::FakePlatform;
using testing::FakeFault;
using testing::FakeFile;

// The error number that `action` raises, or 0.
int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return failure.code - msg::kErrorClass;
  }
  return 0;
}

struct Files {
  Files() { console.SetUpScreen(), console.DetectConsole(); }
  FakePlatform pc;
  Console console{pc};
  FileChannels files{pc, console};
};

const char* kFile = "C:\\BBS\\F.DAT";

FakeFault Fail(std::size_t call, uint16_t code, uint16_t extended = 0) {
  return FakeFault{call, DosResult::Error(code), extended};
}

TEST(FileOpen, ErrorTable) {
  using Setup = std::function<void(FakePlatform&)>;
  auto existing = [](FakePlatform& pc) { pc.AddFile(kFile, "data"); };
  auto fault = [](FakeFault f) { return [f](FakePlatform& pc) { pc.fault = f; }; };
  auto existing_with = [](FakeFault f) {
    return [f](FakePlatform& pc) {
      pc.AddFile(kFile, "data");
      pc.fault = f;
    };
  };
  struct Case {
    const char* what;
    FileMode mode;
    Setup setup;
    int error;
  } cases[] = {
      {"input, missing", FileMode::kInput, [](FakePlatform&) {}, 53},
      {"input, path not found", FileMode::kInput, fault(Fail(0, 3)), 76},
      {"input, sharing", FileMode::kInput, fault(Fail(0, 5, 32)), 70},
      {"input, lock", FileMode::kInput, fault(Fail(0, 5, 33)), 70},
      {"input, denied", FileMode::kInput, fault(Fail(0, 5, 5)), 75},
      {"input, other", FileMode::kInput, fault(Fail(0, 4)), 53},
      {"output, existing", FileMode::kOutput, existing, 0},
      {"output, missing: created", FileMode::kOutput, [](FakePlatform&) {}, 0},
      {"output, path not found", FileMode::kOutput, fault(Fail(0, 3)), 76},
      {"output, sharing", FileMode::kOutput, existing_with(Fail(0, 5, 32)), 70},
      {"output, denied", FileMode::kOutput, existing_with(Fail(0, 5, 5)), 75},
      {"output, other", FileMode::kOutput, existing_with(Fail(0, 4)), 67},
      {"random, path not found", FileMode::kRandom, fault(Fail(0, 3)), 76},
      {"random, other", FileMode::kRandom, existing_with(Fail(0, 12)), 75},
      {"random, denied read/write only", FileMode::kRandom, existing_with(Fail(0, 5, 5)), 0},
      {"random, held by another program",
       FileMode::kRandom, [](FakePlatform& pc) { pc.AddFile(kFile, "").held_by_other = 32; }, 70},
      {"random, a directory", FileMode::kRandom, [](FakePlatform& pc) { pc.AddDirectory(kFile); }, 75},
      {"output, a directory", FileMode::kOutput, [](FakePlatform& pc) { pc.AddDirectory(kFile); }, 75},
      // The creation of a missing file (call 1) refused.
      {"output, directory full", FileMode::kOutput, [](FakePlatform& pc) { pc.drives['C'].directory_full = true; }, 67},
      {"random, directory full", FileMode::kRandom, fault(Fail(1, 5, 82)), 67},
      {"output, creation denied", FileMode::kOutput, fault(Fail(1, 5, 5)), 75},
      {"random, creation denied", FileMode::kRandom, fault(Fail(1, 5, 5)), 75},
      {"output, creation: not found", FileMode::kOutput, fault(Fail(1, 2)), 53},
      {"random, creation: not found", FileMode::kRandom, fault(Fail(1, 2)), 53},
      {"output, creation: other", FileMode::kOutput, fault(Fail(1, 4)), 67},
      {"random, creation: other", FileMode::kRandom, fault(Fail(1, 4)), 75},
      {"output, creation before DOS 3",
       FileMode::kOutput, [](FakePlatform& pc) { pc.version = {2, 11}; pc.fault = Fail(1, 5, 0); }, 67},
      // The second open after the creation (call 3, after create and close) fails.
      {"output, reopen: not found", FileMode::kOutput, fault(Fail(3, 2)), 53},
      {"random, reopen: not found", FileMode::kRandom, fault(Fail(3, 2)), 53},
      {"output, reopen: path", FileMode::kOutput, fault(Fail(3, 3)), 67},
      {"random, reopen: path", FileMode::kRandom, fault(Fail(3, 3)), 75},
      {"output, reopen: denied", FileMode::kOutput, fault(Fail(3, 5, 5)), 75},
      {"random, reopen: sharing", FileMode::kOutput, fault(Fail(3, 5, 32)), 70},
      {"random, reopen: denied falls back", FileMode::kRandom, fault(Fail(3, 5, 5)), 0},
      // Sharing before DOS 3 cannot be told apart.
      {"input, denied on DOS 2", FileMode::kInput,
       [](FakePlatform& pc) { pc.version = {2, 10}; pc.fault = Fail(0, 5, 32); }, 75},
  };
  for (const Case& c : cases) {
    Files f;
    c.setup(f.pc);
    EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 1, kDefaultRecordLength, c.mode); }), c.error) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(f.files.Find(1), nullptr) << c.what;
      EXPECT_EQ(f.pc.open_handles(), 0u) << c.what << ": a failed open leaves nothing open";
    }
  }
}

TEST(FileOpen, DeviceFailures) {
  struct Case {
    DeviceFailureKind kind;
    int error;
    std::size_t resets;
  } cases[] = {
      {DeviceFailureKind::kWriteProtected, 70, 1},
      {DeviceFailureKind::kNotReady, 71, 0},
      {DeviceFailureKind::kBadUnit, 68, 0},
      {DeviceFailureKind::kUnrecognisedMedium, 72, 0},
      {DeviceFailureKind::kOther, 57, 0},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.fault = FakeFault{1, DosResult::Failed(c.kind), 0};  // the creation
    EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 1, kDefaultRecordLength, FileMode::kOutput); }), c.error);
    EXPECT_EQ(f.pc.disk_resets, c.resets);
  }
}

TEST(FileOpen, ChecksInOrder) {
  Files f;
  f.pc.AddFile(kFile, "x");
  EXPECT_EQ(ErrorOf([&] { f.files.Open("", 1, -1, FileMode::kInput); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.files.Open("A+B", 0, -1, FileMode::kInput); }), 64);  // the name comes first
  EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 0, -1, FileMode::kInput); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 256, -1, FileMode::kInput); }), 52);
  EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 1, 0, FileMode::kInput); }), 5);
  EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 1, -2, FileMode::kInput); }), 5);
  EXPECT_TRUE(f.pc.calls.empty());
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  const std::size_t calls = f.pc.calls.size();
  EXPECT_EQ(ErrorOf([&] { f.files.Open("OTHER", 1, -1, FileMode::kInput); }), 55);
  EXPECT_EQ(ErrorOf([&] { f.files.Open("f.dat", 2, -1, FileMode::kOutput); }), 55);  // the same file
  EXPECT_EQ(f.pc.calls.size(), calls) << "nothing touched";
  f.files.Close(1);
  f.files.Close(1);  // nothing open: nothing happens
  EXPECT_EQ(ErrorOf([&] { f.files.Open(kFile, 1, -1, FileMode::kInput); }), 0);
}

TEST(FileOpen, RandomFallsBackToReadOnly) {
  Files f;
  f.pc.AddFile(kFile, std::string(200, 'r')).read_only = true;
  f.files.Open(kFile, 1, 256, FileMode::kRandom);
  ASSERT_EQ(f.pc.CountCalls("open"), 3u);
  EXPECT_EQ(f.pc.calls[2].count, static_cast<uint32_t>(Access::kRead));
  uint8_t record[256];
  f.files.ReadRecord(1, record, 256);
  EXPECT_EQ(record[199], 'r');
  EXPECT_EQ(record[200], 0);
}

TEST(FileOpen, MissingRandomFileIsCreatedEmptyAndReadsAsZeros) {
  Files f;
  f.files.Open(kFile, 1, 256, FileMode::kRandom);
  uint8_t record[256];
  std::memset(record, 0xEE, sizeof record);
  f.files.ReadRecord(1, record, 256);
  for (const uint8_t byte : record) ASSERT_EQ(byte, 0);
  f.files.Close(1);
  EXPECT_EQ(f.pc.Contents(kFile), "");
  EXPECT_EQ(ErrorOf([&] { f.files.Open("C:\\NONE\\F.DAT", 1, 256, FileMode::kRandom); }), 76);
  EXPECT_FALSE(f.pc.Exists("C:\\NONE\\F.DAT"));
}

TEST(FileFetch, EndsAtCtrlZAndStaysThere) {
  Files f;
  f.pc.AddFile(kFile, "ab\x1a" "cd");
  f.files.Open(kFile, 1, -1, FileMode::kInput);
  EXPECT_EQ(f.files.Fetch(1), 'a');
  EXPECT_EQ(f.files.Fetch(1), 'b');
  f.files.GiveBack(1);
  EXPECT_EQ(f.files.Fetch(1), 'b');
  EXPECT_EQ(f.files.Fetch(1), std::nullopt);
  EXPECT_EQ(f.files.Fetch(1), std::nullopt);
  EXPECT_EQ(f.pc.CountCalls("read"), 1u);
}

TEST(FileFetch, BlocksOf512BytesOneReadEach) {
  Files f;
  f.pc.AddFile(kFile, std::string(512, 'x'));
  f.files.Open(kFile, 1, -1, FileMode::kInput);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(f.files.Fetch(1), 'x');
  EXPECT_EQ(f.pc.CountCalls("read"), 1u);
  EXPECT_EQ(f.files.Fetch(1), std::nullopt);
  EXPECT_EQ(f.files.Fetch(1), std::nullopt);
  EXPECT_EQ(f.pc.CountCalls("read"), 2u);  // the second yields nothing; no third
  EXPECT_EQ(f.pc.calls.back().count, 512u);
}

TEST(FileFetch, RefusedRead) {
  struct Case {
    FakeFault fault;
    int error;
  } cases[] = {
      {Fail(2, 5, 33), 70},
      {Fail(2, 5, 5), 75},
      {FakeFault{2, DosResult::Failed(DeviceFailureKind::kNotReady), 0}, 71},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.AddFile(kFile, "abc");
    f.pc.fault = c.fault;  // open, info, then the read
    f.files.Open(kFile, 1, -1, FileMode::kInput);
    EXPECT_EQ(ErrorOf([&] { f.files.Fetch(1); }), c.error);
  }
}

TEST(FileRecords, ZeroFillAndLimits) {
  Files f;
  std::string bytes(300, '\0');
  bytes[115] = 1;
  bytes[260] = 7;
  f.pc.AddFile(kFile, bytes);
  f.files.Open(kFile, 1, 256, FileMode::kRandom);
  uint8_t record[256];
  f.files.ReadRecord(1, record, 256);
  EXPECT_EQ(record[115], 1);
  f.files.ReadRecord(1, record, 256);  // the second record: bytes 256 to 299, then zeros
  EXPECT_EQ(record[4], 7);
  EXPECT_EQ(record[44], 0);
  f.files.ReadRecord(1, record, 256);  // past the end
  EXPECT_EQ(record[4], 0);
  EXPECT_EQ(ErrorOf([&] { f.files.ReadRecord(1, record, 257); }), 59);
  EXPECT_EQ(ErrorOf([&] { f.files.ReadRecord(2, record, 256); }), 52);
  f.pc.fault = Fail(f.pc.calls.size(), 1);  // the next seek is refused
  EXPECT_EQ(ErrorOf([&] { f.files.ReadRecord(1, record, 256); }), 63);
  f.files.Close(1);
  f.files.Open(kFile, 1, -1, FileMode::kInput);
  EXPECT_EQ(ErrorOf([&] { f.files.ReadRecord(1, record, 256); }), 54);
}

TEST(FileWriteOut, OldContentStaysUntilTheFirstWriteOut) {
  Files f;
  f.pc.AddFile(kFile, std::string(1000, 'o'));
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  f.files.Print(1, {"0123456789"}, false);
  EXPECT_EQ(f.pc.Contents(kFile).size(), 1000u);
  f.files.Close(1);
  EXPECT_EQ(f.pc.Contents(kFile), "0123456789");
  ASSERT_EQ(f.pc.CountCalls("write"), 2u);
  const std::size_t n = f.pc.calls.size();
  EXPECT_EQ(f.pc.calls[n - 3].count, 0u);  // the truncating write, then the data, then the close
  EXPECT_EQ(f.pc.calls[n - 2].count, 10u);
  EXPECT_EQ(f.pc.calls[n - 1].service, "close");
}

TEST(FileWriteOut, FullBufferGoesOutWhenThe513thByteArrives) {
  Files f;
  f.pc.AddFile(kFile, "old");
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  f.files.Print(1, {std::string(512, 'a')}, false);
  EXPECT_EQ(f.pc.Contents(kFile), "old");
  f.files.Print(1, {"b"}, false);
  EXPECT_EQ(f.pc.Contents(kFile), std::string(512, 'a'));
  f.files.Print(1, {std::string(600, 'c')}, true);
  f.files.Close(1);
  EXPECT_EQ(f.pc.Contents(kFile), std::string(512, 'a') + "b" + std::string(600, 'c') + "\r\n");
  EXPECT_EQ(f.pc.CountCalls("write"), 4u);  // truncation, 512, 512, the rest
}

TEST(FileWriteOut, CloseAllWritesOutWhatAFailureLeft) {
  Files f;
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  f.files.Print(1, {"kept"}, true);
  f.files.CloseAll();
  EXPECT_EQ(f.pc.Contents(kFile), "kept\r\n");
  EXPECT_EQ(f.files.Find(1), nullptr);
}

TEST(FileWriteOut, ShortWriteReleasesTheChannel) {
  Files f;
  f.pc.drives['C'].free_bytes = 100;
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { f.files.Print(1, {std::string(600, 'd')}, true); }), 61);
  EXPECT_EQ(f.files.Find(1), nullptr);
  EXPECT_EQ(f.pc.open_handles(), 0u);
  EXPECT_EQ(f.pc.Contents(kFile), std::string(100, 'd'));  // what was written stays
  f.files.CloseAll();
  EXPECT_EQ(f.pc.CountCalls("write"), 2u);
}

TEST(FileWriteOut, FailuresAtClose) {
  struct Case {
    FakeFault fault;  // among: open 0, info 1, write 2 (truncation), write 3, close 4
    int error;
  } cases[] = {
      {Fail(2, 5, 32), 70},
      {Fail(3, 5, 5), 75},
      {FakeFault{3, DosResult::Failed(DeviceFailureKind::kWriteFault), 0}, 25},
      {FakeFault{3, DosResult::Failed(DeviceFailureKind::kWriteProtected), 0}, 70},
      {Fail(4, 6), 75},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.AddFile(kFile, "old");
    f.pc.fault = c.fault;
    f.files.Open(kFile, 1, -1, FileMode::kOutput);
    f.files.Print(1, {"new"}, true);
    EXPECT_EQ(ErrorOf([&] { f.files.Close(1); }), c.error);
    EXPECT_EQ(f.files.Find(1), nullptr);
    EXPECT_EQ(f.pc.open_handles(), 0u) << "the handle is closed before the error is raised";
  }
}

TEST(FileDevices, OpensByDeviceName) {
  struct Case {
    const char* name;
    FileMode mode;
    int error;
  } cases[] = {
      {"KYBD:x", FileMode::kOutput, 54}, {"kybd:/NODE.DAT", FileMode::kRandom, 54},
      {"CONS:/NODE.DAT", FileMode::kRandom, 54}, {"COM1:.BBS", FileMode::kOutput, 64},
      {"COM2:/NODE.DAT", FileMode::kRandom, 64}, {"LPT1:.ANS", FileMode::kOutput, 64},
      {"LPT3:.ANS", FileMode::kOutput, 64}, {"PIPE:.BBS", FileMode::kOutput, 68},
      {"PIPE:/NODE.DAT", FileMode::kRandom, 68}, {"SCRN:/NODE.DAT", FileMode::kRandom, 0},
      {"SCRN:.BBS", FileMode::kOutput, 0}, {"CONS:.BBS", FileMode::kOutput, 0},
  };
  for (const Case& c : cases) {
    Files f;
    EXPECT_EQ(ErrorOf([&] { f.files.Open(c.name, 1, -1, c.mode); }), c.error) << c.name;
    EXPECT_TRUE(f.pc.calls.empty()) << c.name;
  }
  Files f;
  f.files.Open("SCRN:/NODE.DAT", 1, 256, FileMode::kRandom);
  uint8_t record[256];
  EXPECT_EQ(ErrorOf([&] { f.files.ReadRecord(1, record, 256); }), 54);
}

TEST(FileDevices, ScreenTakesTheScreenRouteEvenWhenRedirected) {
  Files f;
  f.pc.stdout_is_console = false;
  f.console.DetectConsole();
  f.files.Open("SCRN:.BBS", 1, -1, FileMode::kOutput);
  f.files.Print(1, {"Sysop is: ", "\x1b[36mAVAILABLE"}, true);
  f.files.Close(1);
  EXPECT_EQ(f.pc.Row(1).substr(0, 24), "Sysop is: \x1b[36mAVAILABLE");
  EXPECT_EQ(f.pc.standard_output, "");
}

TEST(FileDevices, ConsoleSendsEachByteButNot255) {
  Files f;
  f.files.Open("CONS:", 1, -1, FileMode::kOutput);
  f.files.Print(1, {"a\xff" "b"}, true);
  EXPECT_EQ(f.pc.standard_output, "ab\r\n");
}

TEST(FileDevices, CharacterDeviceHasAOneByteBuffer) {
  Files f;
  FakeFile& nul = f.pc.AddFile("C:\\BBS\\NUL.BBS", "");
  nul.device_word = dos::kDeviceCharacter | dos::kDeviceNull;
  f.files.Open("NUL.BBS", 1, -1, FileMode::kOutput);
  EXPECT_EQ(f.pc.CountCalls("raw"), 1u);
  f.files.Print(1, {"abc"}, true);
  EXPECT_EQ(f.pc.CountCalls("write"), 5u);  // each byte as the next arrives, the last at the line end
  f.files.Close(1);
  EXPECT_EQ(f.pc.CountCalls("write"), 5u);  // no truncation, nothing at close
  EXPECT_EQ(nul.bytes, "abc\r\n");

  Files g;
  FakeFile& stubborn = g.pc.AddFile("C:\\BBS\\LPT.BBS", "");
  stubborn.device_word = dos::kDeviceCharacter;
  stubborn.refuses_raw = true;
  EXPECT_EQ(ErrorOf([&] { g.files.Open("LPT.BBS", 1, -1, FileMode::kOutput); }), 57);
  EXPECT_EQ(g.pc.open_handles(), 0u);
}

}  // namespace
}  // namespace chtbcn
