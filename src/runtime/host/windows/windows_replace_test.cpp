#include "runtime/host/windows/windows_replace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
