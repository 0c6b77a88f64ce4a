#include "bulletin/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "testing/fake_platform.h"

namespace chtbcn::bulletin {
namespace {

// Every entry that read entry takes from `bytes`, then how it stopped.
std::vector<std::string> Entries(const std::string& bytes) {
  testing::FakePlatform pc;
  pc.AddFile("C:\\BBS\\IN.TXT", bytes);
  Console console(pc);
  Runtime runtime(pc, console, 1 << 20);
  runtime.Open("IN.TXT", 1, kDefaultRecordLength, FileMode::kInput);
  std::vector<std::string> entries;
  try {
    for (int i = 0; i < 10; ++i) entries.emplace_back(ReadEntry(runtime, 1).view());
  } catch (const RunFailure& failure) {
    entries.push_back("error " + std::to_string(failure.code - msg::kErrorClass));
  }
  return entries;
}

using List = std::vector<std::string>;

TEST(ReadEntry, LineEnds) {
  struct Case {
    std::string bytes;
    List entries;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b", "error 62"}},
      {"a\rb\r", {"a", "b", "error 62"}},        // CR alone: the byte after it is given back
      {"a\nb\n", {"a\nb\n", "error 62"}},        // LF alone ends nothing
      {"a\n\rb\n\r", {"a\n\rb\n\r", "error 62"}},  // nor does LF CR
      {"a\n\n\rb\rc", {"a\n\n\rb", "c", "error 62"}},  // a CR behind a run of LFs stays
      {"a\r\r\nb", {"a", "", "b", "error 62"}},  // CR CR LF: one empty entry
      {"\r\n\r\n", {"", "", "error 62"}},
      {"last", {"last", "error 62"}},            // no line end at the end of the file
      {"", {"error 62"}},
      {"\x1a" "a\r\n", {"error 62"}},
      {"a\x1a" "b\r\nc\r\n", {"a", "error 62"}},  // nothing behind a Ctrl-Z is read
      {std::string("A\0B\r\n", 5), {"AB", "error 62"}},
      {std::string("\n\0\rx\r", 5), {"\n", "x", "error 62"}},  // the NUL, not the LF, came before the CR
      {"  \"quoted\", more\t\r\n", {"  \"quoted\", more\t", "error 62"}},
      {"\x1b[1m\x80\xff\r\n", {"\x1b[1m\x80\xff", "error 62"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Entries(c.bytes), c.entries) << c.bytes;
}

TEST(ReadEntry, Length) {
  const std::string longest(kMaxEntryLength, 'x');
  EXPECT_EQ(Entries(longest + "\r\n"), (List{longest, "error 62"}));
  EXPECT_EQ(Entries(longest + "x\r\n"), (List{"error 5"}));
  EXPECT_EQ(Entries(longest + std::string(5, '\0') + "\r\n"), (List{longest, "error 62"}));  // NULs do not count
}

// Read entry takes the plain bytes that wait in the buffer as one run: what it
// delivers, and where it leaves the file, are what a reader fetching byte by
// byte (the rules as they stand) gets, across blocks, with NUL, LF, CR and
// Ctrl-Z anywhere and at the longest entry.
TEST(ReadEntry, RunsAsFetchedByteByByte) {
  auto by_bytes = [](const std::string& bytes) {
    List entries;
    std::size_t at = 0;
    auto next = [&]() -> int { return at < bytes.size() && bytes[at] != '\x1a' ? static_cast<uint8_t>(bytes[at++]) : -1; };
    for (int i = 0; i < 10; ++i) {
      std::string entry;
      int byte = next();
      if (byte < 0) return entries.push_back("error 62"), entries;
      auto append = [&](int b) {
        if (b == 0) return true;
        if (entry.size() == kMaxEntryLength) return false;
        entry.push_back(static_cast<char>(b));
        return true;
      };
      bool full = false;
      for (;;) {
        if (byte == '\r') {
          const std::size_t mark = at;
          if (next() != '\n') at = mark;  // given back
          break;
        }
        if (!append(byte)) { full = true; break; }
        if (byte == '\n') {
          int after = next();
          while (after == '\n' && !full) { full = !append('\n'); after = next(); }
          if (full) break;
          if (after < 0) break;
          if (!append(after)) { full = true; break; }
        }
        byte = next();
        if (byte < 0) break;
      }
      if (full) return entries.push_back("error 5"), entries;
      entries.push_back(entry);
    }
    return entries;
  };
  std::vector<std::string> inputs = {std::string(kMaxEntryLength, 'x') + "\r\n", std::string(kMaxEntryLength + 1, 'x'),
                                     std::string(kMaxEntryLength - 1, 'x') + "\nx\r\n"};
  uint32_t seed = 18;
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    const std::size_t size = 1 + (seed = seed * 1103515245u + 12345u) % 3000;
    while (bytes.size() < size) {
      seed = seed * 1103515245u + 12345u;
      const char special[] = {'\r', '\n', '\0', '\x1a', 'a'};
      const std::size_t run = (seed >> 8) % 700;
      bytes.append(run, static_cast<char>('a' + seed % 26));
      bytes.push_back(special[(seed >> 20) % (i % 10 == 0 ? 5 : 4)]);
    }
    inputs.push_back(bytes);
  }
  for (const std::string& bytes : inputs) EXPECT_EQ(Entries(bytes), by_bytes(bytes)) << bytes.size();
}

// A failure inside an entry is a failure of the entry's own request, however
// many bytes it has read and whatever ran before it.
TEST(ReadEntry, FailuresAreAtTheEntrysSite) {
  struct Case {
    const char* what;
    std::string bytes;
    bool refuse_second_read;
    int error;
  } cases[] = {
      {"too long", "a\r\n" + std::string(kMaxEntryLength + 1, 'x') + "\r\n", false, 5},
      {"a read refused in the middle", "a\r\n" + std::string(700, 'x') + "\r\n", true, 75},
  };
  for (const Case& c : cases) {
    testing::FakePlatform pc;
    pc.AddFile("C:\\BBS\\IN.TXT", c.bytes);
    Console console(pc);
    Runtime runtime(pc, console, 1 << 20);
    runtime.Open("IN.TXT", 1, kDefaultRecordLength, FileMode::kInput);
    const RequestSite first = RequestSite::Of(7);
    const RequestSite second = RequestSite::Of(8);
    EXPECT_EQ(ReadEntry(runtime, 1, first).view(), "a") << c.what;
    if (c.refuse_second_read) {
      pc.fault = testing::FakeFault{pc.calls.size(), DosResult::Error(dos::kAccessDenied), 0};  // the next read
    }
    try {
      ReadEntry(runtime, 1, second);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.code - msg::kErrorClass, c.error) << c.what;
    }
    EXPECT_EQ(runtime.site().request, second.request) << c.what;
  }
}

TEST(ReadEntry, FullStringStore) {
  testing::FakePlatform pc;
  pc.AddFile("C:\\BBS\\IN.TXT", "0123456789\r\n");
  Console console(pc);
  Runtime runtime(pc, console, 9);
  runtime.Open("IN.TXT", 1, kDefaultRecordLength, FileMode::kInput);
  try {
    ReadEntry(runtime, 1);
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code, msg::ForError(14));
  }
}

}  // namespace
}  // namespace chtbcn::bulletin
