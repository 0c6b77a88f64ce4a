/*
 * Checks the facts, messages and stopping places reported for real files in a test folder. The
 * same names also go through the write predictions and through opens on the platform, so that what
 * is foretold and what is reported after a failure can be held against the facts. Expected
 * messages come from HostMessage and not from fixed text, because Windows words them in its own
 * language.
 */
#include "runtime/host/windows/windows_inspect.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/host/windows/windows_files.h"
#include "runtime/host/windows/windows_platform.h"
#include "runtime/host/windows/windows_test_folder.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {


TEST(WindowsInspect, FactsOfRealFiles) {
  TestFolder folder;
  folder.File(L"F.DAT", "12345");
  folder.File(L"READONLY.DAT", "x");
  SetFileAttributesW(folder.Host(L"READONLY.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW(folder.Host(L"SUB").c_str(), nullptr);
  // `writable` is not one of the facts: it says whether the prediction for an output open should
  // succeed. The folder SUB exists and still cannot be written, while NEW.BBS does not exist and
  // can be created.
  struct Case {
    std::wstring name;
    std::wstring path;  // as reported
    bool lookup_stopped, exists, directory, device;
    uint64_t size;
    bool writable;
  } cases[] = {
      {L"F.DAT", folder.Host(L"F.DAT"), false, true, false, false, 5, true},
      {L"READONLY.DAT", folder.Host(L"READONLY.DAT"), false, true, false, false, 1, false},
      {L"NEW.BBS", folder.Host(L"NEW.BBS"), false, false, false, false, 0, true},
      {L"SUB", folder.Host(L"SUB"), false, true, true, false, 0, false},
      {L"NUL", folder.Host(L"NUL"), false, true, false, true, 0, true},
      {L"GONE\\DEEPER\\NODE.DAT", folder.Host(L"").substr(0, folder.Host(L"").size() - 1), true, false, false, false,
       0, false},
  };
  // For "GONE\DEEPER\NODE.DAT" both folders are absent, so the path reported is the test folder
  // itself, without its final separator.
  for (const Case& c : cases) {
    const std::string what = Cp437Shown(c.name);
    const std::optional<HostFileFacts> facts = InspectHostFile(folder.Dos(c.name));
    ASSERT_TRUE(facts.has_value()) << what;
    EXPECT_EQ(facts->path, Cp437Shown(c.path)) << what;
    EXPECT_EQ(facts->lookup_stopped, c.lookup_stopped) << what;
    EXPECT_EQ(facts->exists, c.exists) << what;
    EXPECT_EQ(facts->directory, c.directory) << what;
    EXPECT_EQ(facts->character_device, c.device) << what;
    EXPECT_EQ(facts->size, c.size) << what;
    // What an output open would get, foretold without opening anything for writing.
    WindowsFiles files;
    // A name that exists is judged as an open for writing and any other as a create.
    const WritePrediction prediction = c.exists ? files.PredictOpen(folder.Dos(c.name), Access::kWrite)
                                                : files.PredictCreate(folder.Dos(c.name));
    EXPECT_EQ(prediction.result.ok(), c.writable) << what;
    // The prediction carries a system message exactly when it foretells a failure.
    EXPECT_EQ(prediction.detail.message.empty(), c.writable) << what;
  }
  EXPECT_FALSE(InspectHostFile("1:\\X").has_value()) << "no such drive";
}

// The host's words travel in the result they explain.
TEST(WindowsInspect, DetailInTheResult) {
  TestFolder folder;
  folder.File(L"F.DAT", "x");
  WindowsPlatform platform;
  const DosResult opened = platform.Open(folder.Dos(L"F.DAT"), Access::kRead);
  ASSERT_TRUE(opened.ok());
  // The detail is there on success too, with the path that was reached and an empty message.
  ASSERT_NE(opened.detail, nullptr);
  EXPECT_EQ(opened.detail->path, folder.Dos(L"F.DAT"));
  EXPECT_EQ(opened.detail->message, "") << "a request that succeeded has nothing to say";
  EXPECT_TRUE(platform.Close(static_cast<uint16_t>(opened.value)).ok());

  DosResult failed = platform.Open(folder.Dos(L"MISSING.DAT"), Access::kRead);
  EXPECT_FALSE(failed.ok());
  ASSERT_NE(failed.detail, nullptr);
  EXPECT_EQ(failed.detail->path, folder.Dos(L"MISSING.DAT"));
  // Only the file is absent and its folder exists, so the lookup did not stop early and the full
  // path is reported.
  EXPECT_FALSE(failed.detail->lookup_stopped);
  EXPECT_EQ(failed.detail->message, HostMessage(ERROR_FILE_NOT_FOUND));

  failed = platform.Open(folder.Dos(L"GONE\\DEEPER\\X.DAT"), Access::kRead);
  EXPECT_FALSE(failed.ok());
  ASSERT_NE(failed.detail, nullptr);
  // Here a folder on the way is absent, so the path names the last folder found in place of the
  // file.
  EXPECT_TRUE(failed.detail->lookup_stopped);
  EXPECT_EQ(failed.detail->path, Cp437Shown(folder.Host(L"").substr(0, folder.Host(L"").size() - 1)));
  EXPECT_EQ(failed.detail->message, HostMessage(ERROR_PATH_NOT_FOUND));
}

// A long path that leads into a missing folder: the lookup stops in the deepest
// folder that is there, named in the extended form, and at a drive's root.
TEST(WindowsInspect, WhereTheLookupStopsOnLongPaths) {
  TestFolder folder;
  const std::wstring base = folder.Host(L"");  // ends in '\\'
  const std::wstring extended = std::wstring(kExtendedPrefix) + base;
  // The 250 letters stay within the 255 allowed for one name but take the whole path past
  // MAX_PATH, so only the extended form can ask for it. Two cuts lead back to the test folder,
  // with the prefix kept and no separator at the end.
  EXPECT_EQ(DeepestExistingFolder(extended + std::wstring(250, L'G') + L"\\X.DAT"), extended.substr(0, extended.size() - 1));
  const std::wstring root = std::wstring(kExtendedPrefix) + base.substr(0, 3);
  // The name is 15 + 240 = 255 characters, the longest one part may have. The walk ends at the
  // drive's root, which keeps its separator, unlike the folder above.
  EXPECT_EQ(DeepestExistingFolder(root + L"NO-SUCH-FOLDER-" + std::wstring(240, L'G') + L"\\X.DAT"), root);
}

TEST(WindowsInspect, TheSystemsMessagesWithoutLineEnds) {
  for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
    const std::string message = HostMessage(error);
    EXPECT_FALSE(message.empty()) << error;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << error;
  }
  // Two different errors have to give different words, so a single fixed text would not pass.
  EXPECT_NE(HostMessage(ERROR_FILE_NOT_FOUND), HostMessage(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace chtbcn::host
