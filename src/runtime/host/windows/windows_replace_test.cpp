#include "runtime/host/windows/windows_replace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/windows/windows_test_folder.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {


// A new text for `name` through a replacement, ended as `how`.
DosResult Replace(WindowsReplacements& replacements, WindowsFiles& files, const std::string& name,
                  const std::string& text, OutputClose how) {
  const DosResult made = replacements.Create(name, files);
  if (!made.ok()) return made;
  const auto handle = static_cast<uint16_t>(made.value);
  const DosResult written =
      files.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  EXPECT_EQ(written.value, text.size());
  return replacements.Close(handle, how, files);
}

TEST(WindowsReplacements, CommitAndDiscard) {
  TestFolder folder;
  folder.File(L"CHAT.BBS", "old text");
  ASSERT_TRUE(SetFileAttributesW(folder.Host(L"CHAT.BBS").c_str(), FILE_ATTRIBUTE_HIDDEN));
  WindowsFiles files;
  WindowsReplacements replacements;

  const DosResult made = replacements.Create(folder.Dos(L"CHAT.BBS"), files);
  ASSERT_TRUE(made.ok());
  const auto handle = static_cast<uint16_t>(made.value);
  const uint8_t text[] = {'n', 'e', 'w'};
  EXPECT_EQ(files.Write(handle, text, 3).value, 3u);
  EXPECT_EQ(folder.Read(L"CHAT.BBS"), "old text") << "the old text until the commit";
  EXPECT_TRUE(replacements.Close(handle, OutputClose::kCommit, files).ok());
  EXPECT_EQ(folder.Read(L"CHAT.BBS"), "new");
  EXPECT_NE(GetFileAttributesW(folder.Host(L"CHAT.BBS").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
      << "the old file's attributes stay";
  EXPECT_EQ(folder.Names(), "CHAT.BBS") << "no temporary file left";

  EXPECT_TRUE(Replace(replacements, files, folder.Dos(L"CHAT.BBS"), "thrown away", OutputClose::kDiscard).ok());
  EXPECT_EQ(folder.Read(L"CHAT.BBS"), "new");
  EXPECT_TRUE(Replace(replacements, files, folder.Dos(L"NEW.ANS"), "late", OutputClose::kDiscard).ok());
  EXPECT_EQ(folder.Names(), "CHAT.BBS") << "a discarded new name never appears";
  EXPECT_TRUE(Replace(replacements, files, folder.Dos(L"NEW.ANS"), "made", OutputClose::kCommit).ok());
  EXPECT_EQ(folder.Read(L"NEW.ANS"), "made");
  EXPECT_FALSE(replacements.Close(handle, OutputClose::kCommit, files).ok()) << "ended already";
}

// A reader that lets go of the old file after a while, on a thread of its own.
struct Release {
  HANDLE file;
  DWORD after;
  DWORD letting;  // when the reader began to let go (GetTickCount)
  DWORD done;     // and when it had
};
DWORD WINAPI LetGoLater(void* context) {
  auto* r = static_cast<Release*>(context);
  Sleep(r->after);
  r->letting = GetTickCount();
  CloseHandle(r->file);
  r->done = GetTickCount();
  return 0;
}

TEST(WindowsReplacements, ReaderHoldingTheOldFile) {
  TestFolder folder;
  WindowsFiles files;
  WindowsReplacements replacements;
  struct Case {
    const char* what;
    DWORD share;        // of the reader
    DWORD release_ms;   // when the reader lets go; 0: after the commit
    bool replaced;      // a new file in the old one's place, else the old file written
    uint16_t code;      // of the commit
    uint16_t extended;
  } cases[] = {
      {"lets go within the second", FILE_SHARE_READ | FILE_SHARE_WRITE, 300, true, 0, 0},
      {"keeps it, sharing writing", FILE_SHARE_READ | FILE_SHARE_WRITE, 0, false, 0, 0},
      {"keeps it, sharing reading only", FILE_SHARE_READ, 0, false, dos::kAccessDenied, dos::kSharingViolation},
  };
  for (const Case& c : cases) {
    folder.File(L"CHAT.BBS", "old text");
    const uint64_t before = folder.Identity(L"CHAT.BBS");
    const DosResult made = replacements.Create(folder.Dos(L"CHAT.BBS"), files);
    ASSERT_TRUE(made.ok()) << c.what;
    const auto handle = static_cast<uint16_t>(made.value);
    const uint8_t text[] = {'n', 'e', 'w'};
    files.Write(handle, text, 3);
    HANDLE reader = CreateFileW(folder.Host(L"CHAT.BBS").c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << c.what;
    HANDLE letting_go = nullptr;
    static Release release;
    if (c.release_ms != 0) {
      release = Release{reader, c.release_ms, 0, 0};
      letting_go = CreateThread(nullptr, 0, LetGoLater, &release, 0, nullptr);
    }
    const DWORD start = GetTickCount();
    const DosResult committed = replacements.Close(handle, OutputClose::kCommit, files);
    const DWORD took = GetTickCount() - start;
    if (letting_go != nullptr) {
      WaitForSingleObject(letting_go, INFINITE);
      CloseHandle(letting_go);
    } else {
      CloseHandle(reader);
      EXPECT_GE(took, kCommitPatienceMilliseconds - 100) << c.what << ": tried for about a second";
    }
    EXPECT_EQ(committed.error, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(files.ExtendedError(), c.extended) << c.what;
    }
    // The tries end; the limit is generous, for a machine of any speed.
    EXPECT_LT(took, kCommitPatienceMilliseconds + 60000) << c.what;
    EXPECT_EQ(folder.Read(L"CHAT.BBS"), c.code == 0 ? "new" : "old text") << c.what;
    // Whether the new file took the old one's place: yes where the reader let go
    // within the tries (a tick's error aside), so that the last of them found it
    // gone; no where it let go only after them. A reader that let go as they
    // ended (a slow machine) may leave either.
    bool replaced = c.replaced;
    bool known = true;
    if (letting_go != nullptr && release.done - start + 100 >= kCommitPatienceMilliseconds) {
      replaced = false;
      known = release.letting - start > took;
    }
    if (known) {
      EXPECT_EQ(folder.Identity(L"CHAT.BBS") != before, replaced) << c.what;
    } else {
      std::printf("%s: the reader let go as the tries ended; not told apart\n", c.what);
    }
    EXPECT_EQ(folder.Names(), "CHAT.BBS") << c.what << ": no temporary file left";
  }
}

// Another run's new file under `name`, as a run holds it (open and locked) while
// it lives, or as a killed run leaves it (neither).
class OtherRun {
 public:
  OtherRun(const std::wstring& name, bool live) {
    file_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(file_, "left", 4, &done, nullptr);
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFF0u;
    if (live) {
      EXPECT_TRUE(LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    } else {
      End();
    }
  }
  ~OtherRun() { End(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;
  void End() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// What killed runs left beside a bulletin is gone after the next run, whatever
// else is there: live runs' names, and what is no leftover, stay.
TEST(WindowsReplacements, LeftoversClearedByTheNextRun) {
  TestFolder folder;
  const std::wstring me = std::to_wstring(GetCurrentProcessId());
  struct Case {
    const char* what;
    std::vector<std::wstring> dead;      // left by killed runs
    std::vector<std::wstring> live;      // held by running runs
    std::vector<std::wstring> foreign;   // folders and read-only files under the names
    OutputClose how;
    std::string names;                   // the folder's names after the run
  } cases[] = {
      {"the fixed name", {L"CHAT.BBS.chtbcn"}, {}, {}, OutputClose::kCommit, "CHAT.BBS"},
      {"earlier versions' names", {L"CHAT.BBS.chtbcn-4242", L"CHAT.BBS.chtbcn-17-3", L"chat.bbs.CHTBCN-9"}, {}, {},
       OutputClose::kCommit, "CHAT.BBS"},
      {"names in the folder", {L"CHAT.BBS.chtbcn.d\\17", L"CHAT.BBS.chtbcn.d\\" + me, L"CHAT.BBS.chtbcn.d\\" + me + L".1"},
       {}, {}, OutputClose::kCommit, "CHAT.BBS"},
      {"a discarded run clears them too", {L"CHAT.BBS.chtbcn", L"CHAT.BBS.chtbcn-4242", L"CHAT.BBS.chtbcn.d\\17"},
       {}, {}, OutputClose::kDiscard, "CHAT.BBS"},
      {"a live run holds the fixed name", {L"CHAT.BBS.chtbcn.d\\17", L"CHAT.BBS.chtbcn-4242"}, {L"CHAT.BBS.chtbcn"}, {},
       OutputClose::kCommit, "CHAT.BBS CHAT.BBS.chtbcn"},
      {"live runs in the folder", {L"CHAT.BBS.chtbcn", L"CHAT.BBS.chtbcn.d\\17"}, {L"CHAT.BBS.chtbcn.d\\18"}, {},
       OutputClose::kCommit, "CHAT.BBS CHAT.BBS.chtbcn.d"},
      {"what is no leftover", {L"CHAT.BBS.chtbcn-4242"}, {},
       {L"CHAT.BBS.chtbcn-1", L"CHAT.BBS.chtbcn-2\\", L"CHAT.BBS.chtbcn-x", L"CHAT.BBS.chtbcnX"}, OutputClose::kCommit,
       "CHAT.BBS CHAT.BBS.chtbcn-1 CHAT.BBS.chtbcn-2 CHAT.BBS.chtbcn-x CHAT.BBS.chtbcnX"},
  };
  for (const Case& c : cases) {
    folder.File(L"CHAT.BBS", "old text");
    auto place = [&](const std::wstring& name) {
      if (name.find(L'\\') != std::wstring::npos && name.back() != L'\\') {
        CreateDirectoryW(folder.Host(name.substr(0, name.find(L'\\'))).c_str(), nullptr);
      }
    };
    std::vector<std::unique_ptr<OtherRun>> runs;
    for (const std::wstring& name : c.dead) {
      place(name);
      runs.push_back(std::make_unique<OtherRun>(folder.Host(name), false));
    }
    for (const std::wstring& name : c.live) {
      place(name);
      runs.push_back(std::make_unique<OtherRun>(folder.Host(name), true));
    }
    for (const std::wstring& name : c.foreign) {
      if (name.back() == L'\\') {
        folder.Directory(name.substr(0, name.size() - 1));
      } else {
        folder.File(name, "mine");
        SetFileAttributesW(folder.Host(name).c_str(), FILE_ATTRIBUTE_READONLY);
      }
    }
    WindowsFiles files;
    WindowsReplacements replacements;
    EXPECT_TRUE(Replace(replacements, files, folder.Dos(L"CHAT.BBS"), "new", c.how).ok()) << c.what;
    EXPECT_EQ(folder.Read(L"CHAT.BBS"), c.how == OutputClose::kCommit ? "new" : "old text") << c.what;
    EXPECT_EQ(folder.Names(), c.names) << c.what;
    for (const std::wstring& name : c.live) {
      EXPECT_EQ(folder.Read(name), "left") << c.what << ": a live run's file is never touched";
    }
    runs.clear();
    // The next run, with every run ended, clears what the live runs held.
    for (const std::wstring& name : c.foreign) SetFileAttributesW(folder.Host(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(Replace(replacements, files, folder.Dos(L"CHAT.BBS"), "newer", OutputClose::kCommit).ok()) << c.what;
    if (c.foreign.empty()) {
      EXPECT_EQ(folder.Names(), "CHAT.BBS") << c.what << ": after the live runs ended";
    }
    for (const std::wstring& name : c.foreign) {
      if (name.back() == L'\\') {
        RemoveDirectoryW(folder.Host(name.substr(0, name.size() - 1)).c_str());
      } else {
        DeleteFileW(folder.Host(name).c_str());
      }
    }
  }
}

// Two runs at once: the second takes a name of its own beside the first's, and
// both commits succeed, the last one's text in place.
TEST(WindowsReplacements, RunsAtOnceTakeNamesOfTheirOwn) {
  TestFolder folder;
  folder.File(L"CHAT.BBS", "old");
  WindowsFiles files;
  WindowsReplacements first;
  WindowsReplacements second;
  const DosResult a = first.Create(folder.Dos(L"CHAT.BBS"), files);
  const DosResult b = second.Create(folder.Dos(L"CHAT.BBS"), files);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  const std::wstring own = L"CHAT.BBS.chtbcn.d\\" + std::to_wstring(GetCurrentProcessId());
  EXPECT_TRUE(folder.Exists(L"CHAT.BBS.chtbcn"));
  EXPECT_EQ(folder.Read(own), "") << "the second run's own name";
  const uint8_t one[] = {'1'};
  const uint8_t two[] = {'2', '2'};
  files.Write(static_cast<uint16_t>(a.value), one, 1);
  files.Write(static_cast<uint16_t>(b.value), two, 2);
  EXPECT_TRUE(first.Close(static_cast<uint16_t>(a.value), OutputClose::kCommit, files).ok());
  EXPECT_EQ(folder.Read(L"CHAT.BBS"), "1");
  EXPECT_EQ(folder.Names(), "CHAT.BBS CHAT.BBS.chtbcn.d") << "the first run leaves the second's name alone";
  EXPECT_TRUE(second.Close(static_cast<uint16_t>(b.value), OutputClose::kCommit, files).ok());
  EXPECT_EQ(folder.Read(L"CHAT.BBS"), "22");
  EXPECT_EQ(folder.Names(), "CHAT.BBS");
}

// Written in place beside a reader, the old text is cut to the new length
// before the new text is written: whether the new text is shorter or longer,
// the file ends up holding it and nothing else.
TEST(WindowsReplacements, InPlaceLeavesNoOldTail) {
  TestFolder folder;
  WindowsFiles files;
  WindowsReplacements replacements;
  for (const std::string& text : {std::string("short"), std::string(3000, 'L'), std::string("x")}) {
    if (!folder.Exists(L"CHAT.BBS")) folder.File(L"CHAT.BBS", std::string(700, 'o'));
    HANDLE reader = CreateFileW(folder.Host(L"CHAT.BBS").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const DosResult made = replacements.Create(folder.Dos(L"CHAT.BBS"), files);
    ASSERT_TRUE(made.ok());
    const auto handle = static_cast<uint16_t>(made.value);
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      const std::string block = text.substr(at, 1000);
      files.Write(handle, reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint16_t>(block.size()));
    }
    EXPECT_TRUE(replacements.Close(handle, OutputClose::kCommit, files).ok());
    LARGE_INTEGER size{};
    GetFileSizeEx(reader, &size);
    CloseHandle(reader);
    EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(text.size())) << text.size();
    EXPECT_EQ(folder.Read(L"CHAT.BBS").substr(0, 5), text.substr(0, 5)) << text.size();
    EXPECT_EQ(folder.Names(), "CHAT.BBS");
  }
}

// A deep folder's device names stay devices: no replacement is made for them.
TEST(WindowsReplacements, NoReplacementForADevice) {
  TestFolder folder;
  WindowsFiles files;
  WindowsReplacements replacements;
  for (const char* name : {"NUL.BBS", "PRN.BBS", "COM9.ANS", "CON"}) {
    EXPECT_FALSE(replacements.Create(folder.Dos(std::string(name)), files).ok()) << name;
  }
  EXPECT_EQ(folder.Names(), "");
}

TEST(WindowsReplacements, WhatIsWrittenInPlace) {
  TestFolder folder;
  folder.File(L"CHAT.BBS", "old");
  ASSERT_TRUE(CreateHardLinkW(folder.Host(L"OTHER.BBS").c_str(), folder.Host(L"CHAT.BBS").c_str(), nullptr));
  folder.File(L"READONLY.BBS", "old");
  SetFileAttributesW(folder.Host(L"READONLY.BBS").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW(folder.Host(L"SUB").c_str(), nullptr);
  WindowsReplacements replacements;
  struct Case {
    std::wstring name;
    OutputPlan plan;
  } cases[] = {
      {L"NEW.BBS", OutputPlan::kReplacedWhole},
      {L"CHAT.BBS", OutputPlan::kInPlaceHardLinks},
      {L"NUL", OutputPlan::kInPlaceDevice},
      {L"con.ans", OutputPlan::kInPlaceDevice},
      {L"READONLY.BBS", OutputPlan::kRefused},
      {L"SUB", OutputPlan::kRefused},
      {L"GONE\\CHAT.BBS", OutputPlan::kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(replacements.Plan(folder.Dos(c.name))), static_cast<int>(c.plan))
        << Cp437FromWide(c.name).value_or("?");
  }
  WindowsFiles files;
  EXPECT_FALSE(replacements.Create(folder.Dos(L"CHAT.BBS"), files).ok()) << "both names must see the new text";
  EXPECT_EQ(folder.Names(), "CHAT.BBS OTHER.BBS READONLY.BBS SUB");
}

}  // namespace
}  // namespace chtbcn::host
