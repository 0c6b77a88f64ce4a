#include "runtime/file_channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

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
  // A drive whose files are written in place: an output open of a missing file
  // asks for a replacement (refused), then creates the file as random opens do.
  auto in_place = [](FakeFault f) {
    return [f](FakePlatform& pc) {
      pc.drives['C'].replaces = false;
      pc.fault = f;
      ++pc.fault.call;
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
      {"output, creation denied", FileMode::kOutput, in_place(Fail(1, 5, 5)), 75},
      {"random, creation denied", FileMode::kRandom, fault(Fail(1, 5, 5)), 75},
      {"output, creation: not found", FileMode::kOutput, in_place(Fail(1, 2)), 53},
      {"random, creation: not found", FileMode::kRandom, fault(Fail(1, 2)), 53},
      {"output, creation: other", FileMode::kOutput, in_place(Fail(1, 4)), 67},
      {"random, creation: other", FileMode::kRandom, fault(Fail(1, 4)), 75},
      {"output, creation before DOS 3",
       FileMode::kOutput, [](FakePlatform& pc) { pc.version = {2, 11}; pc.drives['C'].replaces = false; pc.fault = Fail(2, 5, 0); }, 67},
      // The second open after the creation (call 3, after create and close) fails.
      {"output, reopen: not found", FileMode::kOutput, in_place(Fail(3, 2)), 53},
      {"random, reopen: not found", FileMode::kRandom, fault(Fail(3, 2)), 53},
      {"output, reopen: path", FileMode::kOutput, in_place(Fail(3, 3)), 67},
      {"random, reopen: path", FileMode::kRandom, fault(Fail(3, 3)), 75},
      {"output, reopen: denied", FileMode::kOutput, in_place(Fail(3, 5, 5)), 75},
      {"output, reopen: sharing", FileMode::kOutput, in_place(Fail(3, 5, 32)), 70},
      // A missing output file whose replacement (call 1) is refused is created as before.
      {"output, missing: replacement refused", FileMode::kOutput, fault(Fail(1, 5, 5)), 0},
      {"output, missing: replacement and creation refused", FileMode::kOutput,
       [](FakePlatform& pc) { pc.LockDirectory("C:\\BBS"); }, 75},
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
    f.pc.drives['C'].replaces = false;
    f.pc.fault = FakeFault{2, DosResult::Failed(c.kind), 0};  // the creation, after the refused replacement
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

// Output files on a drive that replaces them, and on one that writes them in place.
struct Way {
  const char* what;
  bool replaces;
};
constexpr Way kWays[] = {{"replaced", true}, {"in place", false}};

TEST(FileWriteOut, OldContentStaysUntilTheCloseOrTheFirstWriteOut) {
  for (const Way& way : kWays) {
    Files f;
    f.pc.drives['C'].replaces = way.replaces;
    f.pc.AddFile(kFile, std::string(1000, 'o'));
    f.files.Open(kFile, 1, -1, FileMode::kOutput);
    f.files.Print(1, {std::string(512, 'a')}, false);
    f.files.Print(1, {"b"}, false);  // the full buffer goes out
    EXPECT_EQ(f.pc.Contents(kFile), way.replaces ? std::string(1000, 'o') : std::string(512, 'a')) << way.what;
    f.files.Print(1, {std::string(600, 'c')}, true);
    EXPECT_EQ(f.pc.Contents(kFile).size(), way.replaces ? 1000u : 1024u) << way.what;
    f.files.Close(1);
    EXPECT_EQ(f.pc.Contents(kFile), std::string(512, 'a') + "b" + std::string(600, 'c') + "\r\n") << way.what;
    // In place: the truncating write first, then a write a block. A replacement
    // starts empty and gets its whole text in one write.
    EXPECT_EQ(f.pc.CountCalls("write"), way.replaces ? 1u : 4u) << way.what;
    EXPECT_EQ(f.pc.CountCalls("commit"), way.replaces ? 1u : 0u) << way.what;
    EXPECT_EQ(f.pc.open_handles(), 0u) << way.what;
  }
}

TEST(FileWriteOut, TheRequestsOfAReplacedFile) {
  Files f;
  f.pc.AddFile(kFile, "old");
  f.files.Open(kFile, 1, -1, FileMode::kOutput);
  f.files.Print(1, {"0123456789"}, false);
  f.files.Close(1);
  EXPECT_EQ(f.pc.Contents(kFile), "0123456789");
  std::vector<std::string> services;
  for (const auto& call : f.pc.calls) services.push_back(call.service);
  // The open shows the file may be written; its handle is closed before the replacement is made.
  EXPECT_EQ(services, (std::vector<std::string>{"open", "info", "close", "replace", "write", "commit"}));
  EXPECT_EQ(f.pc.calls[4].count, 10u);
}

// A channel opened after a long replaced file was closed starts on that file's
// memory: it must hold only its own text, and in place still go out in blocks.
TEST(FileWriteOut, AFileAfterALongerOneHoldsOnlyItsOwnText) {
  const char* kSecond = "C:\\BBS\\G.DAT";
  for (const Way& way : kWays) {
    Files f;
    f.pc.AddFile(kFile, "old");
    f.files.Open(kFile, 1, -1, FileMode::kOutput);
    f.files.Print(1, {std::string(9000, 'a')}, true);
    f.files.Close(1);
    f.pc.drives['C'].replaces = way.replaces;
    f.pc.AddFile(kSecond, "old");
    f.pc.calls.clear();
    f.files.Open(kSecond, 2, -1, FileMode::kOutput);
    f.files.Print(2, {std::string(600, 'b')}, true);
    f.files.Close(2);
    EXPECT_EQ(f.pc.Contents(kSecond), std::string(600, 'b') + "\r\n") << way.what;
    std::vector<uint32_t> writes;
    for (const auto& call : f.pc.calls) {
      if (call.service == "write") writes.push_back(call.count);
    }
    // In place: the truncating write, then a block and the rest.
    const std::vector<uint32_t> expected = way.replaces ? std::vector<uint32_t>{602} : std::vector<uint32_t>{0, 512, 90};
    EXPECT_EQ(writes, expected) << way.what;
  }
}

TEST(FileWriteOut, CloseAllWritesOutDiscardAllThrowsAReplacementAway) {
  struct Case {
    const char* what;
    bool replaces;
    bool discard;
    std::string after;
  } cases[] = {
      {"close all, replaced", true, false, "kept\r\n"},
      {"close all, in place", false, false, "kept\r\n"},
      {"discard all, replaced", true, true, "old"},
      {"discard all, in place", false, true, "kept\r\n"},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.drives['C'].replaces = c.replaces;
    f.pc.AddFile(kFile, "old");
    f.files.Open(kFile, 1, -1, FileMode::kOutput);
    f.files.Print(1, {"kept"}, true);
    if (c.discard) {
      f.files.DiscardAll();
    } else {
      f.files.CloseAll();
    }
    EXPECT_EQ(f.pc.Contents(kFile), c.after) << c.what;
    EXPECT_EQ(f.files.Find(1), nullptr) << c.what;
    EXPECT_EQ(f.pc.open_handles(), 0u) << c.what;
  }
  Files missing;
  missing.files.Open(kFile, 1, -1, FileMode::kOutput);
  missing.files.Print(1, {"never seen"}, true);
  missing.files.DiscardAll();
  EXPECT_FALSE(missing.pc.Exists(kFile)) << "a new file that was thrown away never appears";
}

TEST(FileWriteOut, ShortWriteReleasesTheChannel) {
  for (const Way& way : kWays) {
    Files f;
    f.pc.drives['C'].replaces = way.replaces;
    f.pc.drives['C'].free_bytes = 100;
    f.pc.AddFile(kFile, "old");
    f.files.Open(kFile, 1, -1, FileMode::kOutput);
    // In place the first block goes out at once; a replacement's whole text at the close.
    EXPECT_EQ(ErrorOf([&] {
                f.files.Print(1, {std::string(600, 'd')}, true);
                f.files.Close(1);
              }),
              61)
        << way.what;
    EXPECT_EQ(f.files.Find(1), nullptr) << way.what;
    EXPECT_EQ(f.pc.open_handles(), 0u) << way.what;
    // In place, what was written stays; a replacement leaves the old text whole.
    EXPECT_EQ(f.pc.Contents(kFile), way.replaces ? "old" : std::string(100, 'd')) << way.what;
    const std::size_t writes = f.pc.CountCalls("write");
    f.files.DiscardAll();
    EXPECT_EQ(f.pc.CountCalls("write"), writes) << way.what;
  }
}

// A replacement refused as a sharing violation (other runs taking the new
// files' names at that moment) fails the open: the bulletin is never written in
// place for it, existing or missing.
TEST(FileWriteOut, ASharingViolationOfTheReplacementFailsTheOpen) {
  for (const bool exists : {true, false}) {
    Files f;
    f.pc.drives['C'].replaces = true;
    if (exists) f.pc.AddFile(kFile, "old");
    // Existing: open 0, info 1, close 2, replace 3. Missing: open 0, replace 1.
    f.pc.fault = FakeFault{exists ? 3u : 1u, DosResult::Failed(DeviceFailureKind::kSharingViolation), 0};
    EXPECT_EQ(ErrorOf([&] {
                f.files.Open(kFile, 1, -1, FileMode::kOutput);
                f.files.Print(1, {"new"}, true);
                f.files.Close(1);
              }),
              err::kPermissionDenied)
        << exists;
    EXPECT_EQ(f.files.Find(1), nullptr) << exists;
    EXPECT_EQ(f.pc.open_handles(), 0u) << exists;
    EXPECT_EQ(f.pc.CountCalls("write"), 0u) << exists;
    if (exists) {
      EXPECT_EQ(f.pc.Contents(kFile), "old");
    } else {
      EXPECT_EQ(f.pc.CountCalls("create"), 0u);
    }
  }
}

TEST(FileWriteOut, FailuresAtClose) {
  const FakeFault disk_full{5, DosResult::Error(dos::kHandleDiskFull), dos::kHandleDiskFull};
  struct Case {
    const char* what;
    bool replaces;
    // Replaced: open 0, info 1, close of the old handle 2, replace 3, write 4, commit 5.
    // In place: open 0, info 1, close 2, replace 3 (refused), open again 4, write 5
    // (truncation), write 6, close 7.
    FakeFault fault;
    int error;
  } cases[] = {
      {"in place: the open again, refused", false, Fail(4, 5, 5), 75},
      {"in place: truncation, sharing", false, Fail(5, 5, 32), 70},
      {"in place: write refused", false, Fail(6, 5, 5), 75},
      {"in place: write fault", false, FakeFault{6, DosResult::Failed(DeviceFailureKind::kWriteFault), 0}, 25},
      {"in place: write-protected", false, FakeFault{6, DosResult::Failed(DeviceFailureKind::kWriteProtected), 0}, 70},
      {"in place: close", false, Fail(7, 6), 75},
      {"replaced: the old handle's close", true, Fail(2, 6), 75},
      {"replaced: write refused", true, Fail(4, 5, 5), 75},
      {"replaced: write fault", true, FakeFault{4, DosResult::Failed(DeviceFailureKind::kWriteFault), 0}, 25},
      {"replaced: commit refused", true, Fail(5, 5, 5), 75},
      {"replaced: commit, sharing", true, Fail(5, 5, 32), 70},
      {"replaced: commit, no room", true, disk_full, 61},
      {"replaced: commit, not ready", true, FakeFault{5, DosResult::Failed(DeviceFailureKind::kNotReady), 0}, 71},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.drives['C'].replaces = c.replaces;
    f.pc.AddFile(kFile, "old");
    f.pc.fault = c.fault;
    EXPECT_EQ(ErrorOf([&] {
                f.files.Open(kFile, 1, -1, FileMode::kOutput);
                f.files.Print(1, {"new"}, true);
                f.files.Close(1);
              }),
              c.error)
        << c.what;
    EXPECT_EQ(f.files.Find(1), nullptr) << c.what;
    EXPECT_EQ(f.pc.open_handles(), 0u) << c.what << ": the handle is closed before the error is raised";
    if (c.replaces) {
      EXPECT_EQ(f.pc.Contents(kFile), "old") << c.what;
    }
  }
  Files full;
  full.pc.drives['C'].full_at_commit = true;
  full.pc.AddFile(kFile, "old");
  full.files.Open(kFile, 1, -1, FileMode::kOutput);
  full.files.Print(1, {"new"}, true);
  EXPECT_EQ(ErrorOf([&] { full.files.Close(1); }), 61);
  EXPECT_EQ(full.pc.Contents(kFile), "old");
}

TEST(FileWriteOut, WhatKeepsAFileFromBeingReplaced) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> setup;
    OutputPlan plan;
  } cases[] = {
      {"a plain file", [](FakePlatform&) {}, OutputPlan::kReplacedWhole},
      {"a missing file", [](FakePlatform& pc) { pc.Remove(kFile); }, OutputPlan::kReplacedWhole},
      {"two names", [](FakePlatform& pc) { pc.Find(kFile)->links = 2; }, OutputPlan::kInPlaceHardLinks},
      {"a foreign owner", [](FakePlatform& pc) { pc.Find(kFile)->foreign_owner = true; }, OutputPlan::kInPlaceOwner},
      {"extended attributes", [](FakePlatform& pc) { pc.Find(kFile)->extended_attributes = true; },
       OutputPlan::kInPlaceAttributes},
      {"a locked directory", [](FakePlatform& pc) { pc.LockDirectory("C:\\BBS"); }, OutputPlan::kInPlaceDirectory},
      {"a full directory", [](FakePlatform& pc) { pc.drives['C'].directory_full = true; },
       OutputPlan::kInPlaceDirectory},
      {"a host without the service", [](FakePlatform& pc) { pc.drives['C'].replaces = false; },
       OutputPlan::kInPlaceHost},
      {"a read-only file", [](FakePlatform& pc) { pc.Find(kFile)->read_only = true; }, OutputPlan::kRefused},
      {"a missing file in a locked directory",
       [](FakePlatform& pc) {
         pc.Remove(kFile);
         pc.LockDirectory("C:\\BBS");
       },
       OutputPlan::kRefused},
  };
  for (const Case& c : cases) {
    Files f;
    f.pc.AddFile(kFile, "old");
    c.setup(f.pc);
    EXPECT_EQ(f.pc.PlanOutput(kFile), c.plan) << c.what;
    EXPECT_TRUE(f.pc.calls.empty()) << c.what << ": the plan asks nothing of the files";
    const bool refused = c.plan == OutputPlan::kRefused;
    const std::string before = f.pc.Contents(kFile);
    const int error = ErrorOf([&] {
      f.files.Open(kFile, 1, -1, FileMode::kOutput);
      f.files.Print(1, {"new"}, false);
      f.files.Print(1, {std::string(512, 'x')}, false);  // the first write-out
      // In place the file now holds the first block; a replacement leaves the old text, or no file.
      if (c.plan == OutputPlan::kReplacedWhole) {
        EXPECT_EQ(f.pc.Contents(kFile), before) << c.what;
      } else {
        EXPECT_EQ(f.pc.Contents(kFile), "new" + std::string(509, 'x')) << c.what;
      }
      f.files.Close(1);
    });
    EXPECT_EQ(error != 0, refused) << c.what;
    EXPECT_EQ(f.pc.Contents(kFile), refused ? before : "new" + std::string(512, 'x')) << c.what;
    EXPECT_EQ(f.pc.CountCalls("commit"), c.plan == OutputPlan::kReplacedWhole ? 1u : 0u) << c.what;
    EXPECT_EQ(f.pc.open_handles(), 0u) << c.what;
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
  EXPECT_EQ(f.pc.CountCalls("replace"), 0u) << "a device is never replaced";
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
