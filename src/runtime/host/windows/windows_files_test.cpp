/*
 * Runs WindowsFiles and the path functions around it against real files, folders, drives and
 * devices, and compares the DOS codes, handle numbers and names that come back. What one process
 * cannot show by itself comes from two helpers: Holder starts a second program that keeps a file
 * to itself, and DeepFolder makes folders long enough to need the extended path form. The last
 * test goes one layer up, through WindowsPlatform and FileChannels, to the numbers that a run
 * reports. The working directory belongs to the whole process, so a test that switches it saves it
 * first and sets it back after the calls that depend on it.
 */
#include "runtime/host/windows/windows_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/file_channels.h"
#include "runtime/host/windows/windows_platform.h"
#include "runtime/host/windows/windows_test_folder.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {

// Another process that holds a file open without sharing until it is let go.
class Holder {
 public:
  // Starts chtbcn_hold.exe from the test program's own folder, with its input and output on two
  // pipes, and returns when the child has answered or its end of the pipe is gone. A step that
  // fails leaves held_ false, so a test must check held() before it relies on the file being held.
  explicit Holder(const std::wstring& path) {
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring program(self, length);
    program.erase(program.find_last_of(L'\\') + 1).append(L"chtbcn_hold.exe");
    // TRUE makes the pipe handles inheritable; without it the child could not use the ends named
    // in its startup information.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &to_child_, &inherit, 0) || !CreatePipe(&from_child_, &child_out, &inherit, 0)) return;
    // The test's own ends must stay out of the child. A child that inherited the writing end of
    // its own input would keep that pipe open, and would not see it end when the destructor closes
    // to_child_.
    SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = child_in;
    start.hStdOutput = child_out;
    start.hStdError = child_out;
    // Both names are quoted, so that a space in a folder's name does not split an argument. The
    // text lies in a string of its own because CreateProcessW may write into the command line it
    // is given.
    std::wstring command = L"\"" + program + L"\" \"" + path + L"\"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &start, &process);
    // The child has its own copies by now. If this process kept child_out open, the read below
    // would wait for good on a child that ended without a word.
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!started) return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    char said[5] = {};
    DWORD got = 0;
    // The read blocks until the child writes, which puts the tests in order: the file is held
    // before the constructor returns. Fewer than four bytes, other bytes or a broken pipe all
    // count as not held.
    held_ = ReadFile(from_child_, said, 4, &got, nullptr) && got == 4 && std::string(said, 4) == "held";
  }
  ~Holder() {
    // Closing this end is the signal to let go: the child's input ends. The wait of up to 10
    // seconds then lets the process finish, so that its hold on the file is over before the test's
    // folder is cleared.
    if (to_child_ != nullptr) CloseHandle(to_child_);
    if (process_ != nullptr) {
      WaitForSingleObject(process_, 10000);
      CloseHandle(process_);
    }
    if (from_child_ != nullptr) CloseHandle(from_child_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  HANDLE process_ = nullptr;
  bool held_ = false;
};

// CONOUT$ names the screen of the process's console even when standard output is redirected, so
// this tells whether there is a console at all and not where the output goes.
bool HaveConsole() {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  CloseHandle(screen);
  return true;
}

// Host paths of full names: as they stand below the classic limit, and from 248
// characters on in the extended form, whose separators the system takes
// literally: "\\/" and "\\\\" are written as the one '\\' of the classic form.
TEST(WindowsFiles, HostPathsOfShortAndLongNames) {
  // Three characters of "C:\" and 230 of the folder. "\NOD\/NODE.DAT" adds 14 and gives 247, which
  // stays as it stands; "\NODE\/NODE.DAT" adds 15 and gives 248, the first length in the extended
  // form. In the last case the bytes 0x82 and 0xC9 are single characters of code page 437 and must
  // come out as U+00E9 and U+2554.
  const std::string deep = "C:\\" + std::string(230, 'D');  // 233 characters
  struct Case {
    std::string full_name;
    std::wstring path;
  } cases[] = {
      {"C:\\BBS\\NODE1\\/NODE.DAT", L"C:\\BBS\\NODE1\\/NODE.DAT"},
      {"C:/BBS//CHAT.BBS", L"C:/BBS//CHAT.BBS"},
      {deep + "\\NOD\\/NODE.DAT", L"C:\\" + std::wstring(230, L'D') + L"\\NOD\\/NODE.DAT"},  // 247
      {deep + "\\NODE\\/NODE.DAT", L"\\\\?\\C:\\" + std::wstring(230, L'D') + L"\\NODE\\NODE.DAT"},  // 248
      {deep + "\\NODE1\\\\NODE.DAT", L"\\\\?\\C:\\" + std::wstring(230, L'D') + L"\\NODE1\\NODE.DAT"},
      {deep + "/NODE1//\\/NODE.DAT", L"\\\\?\\C:\\" + std::wstring(230, L'D') + L"\\NODE1\\NODE.DAT"},
      {deep + "\\\x82T\xc9" "ABC\\CHAT.BBS",
       L"\\\\?\\C:\\" + std::wstring(230, L'D') + L"\\\x00E9T\x2554" L"ABC\\CHAT.BBS"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.full_name), c.path) << c.full_name.size() << " " << c.full_name;
}

// Each row opens one name with one access and compares the code returned and the extended code.
// The two differ in the rows for HELD.DAT: the call answers access denied, and the extended code
// tells that it was a sharing violation. The NUL rows show that a device opens in a folder that
// exists, under an extension and in lower case too, but not in a folder that is missing.
TEST(WindowsFiles, OpenResultsOnRealFiles) {
  TestFolder dir;
  dir.File(L"READONLY.DAT", "kept");
  ASSERT_TRUE(SetFileAttributesW(dir.Host(L"READONLY.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  dir.Directory(L"SUB");
  dir.File(L"HELD.DAT", "held");
  // Declared after dir and so destroyed before it: the child lets go of HELD.DAT before the
  // folder's own destructor runs.
  Holder holder(dir.Host(L"HELD.DAT"));
  ASSERT_TRUE(holder.held());
  struct Case {
    std::string name;
    Access access;
    uint16_t code;  // 0: opened
    uint16_t extended;
  } cases[] = {
      {dir.Dos("MISSING.DAT"), Access::kRead, dos::kFileNotFound, dos::kFileNotFound},
      {dir.Dos("GONE\\NODE.DAT"), Access::kReadWrite, dos::kPathNotFound, dos::kPathNotFound},
      {dir.Dos("READONLY.DAT"), Access::kReadWrite, dos::kAccessDenied, dos::kAccessDenied},
      {dir.Dos("READONLY.DAT"), Access::kWrite, dos::kAccessDenied, dos::kAccessDenied},
      {dir.Dos("READONLY.DAT"), Access::kRead, 0, 0},
      {dir.Dos("HELD.DAT"), Access::kRead, dos::kAccessDenied, dos::kSharingViolation},
      {dir.Dos("HELD.DAT"), Access::kWrite, dos::kAccessDenied, dos::kSharingViolation},
      {dir.Dos("SUB"), Access::kRead, dos::kAccessDenied, dos::kAccessDenied},
      {dir.Dos("SUB"), Access::kWrite, dos::kAccessDenied, dos::kAccessDenied},
      {dir.Dos("NUL"), Access::kWrite, 0, 0},
      {dir.Dos("nul.bbs"), Access::kReadWrite, 0, 0},
      {dir.Dos("GONE\\NUL"), Access::kWrite, dos::kPathNotFound, dos::kPathNotFound},
  };
  for (const Case& c : cases) {
    // A new table for each row, so that the extended code of an earlier row cannot pass for this
    // one's.
    WindowsFiles files;
    const DosResult opened = files.Open(c.name, c.access);
    EXPECT_EQ(opened.error, c.code) << c.name << " access " << static_cast<int>(c.access);
    if (c.code != 0) {
      EXPECT_EQ(files.ExtendedError(), c.extended) << c.name;
    }
    if (opened.ok()) {
      EXPECT_TRUE(files.Close(static_cast<uint16_t>(opened.value)).ok()) << c.name;
    }
  }
  // The refused opens for writing must not have touched the contents.
  EXPECT_EQ(dir.Read(L"READONLY.DAT"), "kept");
}

// Checks the device word for a disk file, the null device and the console, and that writing to a
// device leaves no file of its name in the folder.
TEST(WindowsFiles, DevicesAndFilesTellThemselvesApart) {
  TestFolder dir;
  dir.File(L"NODE.DAT", "x");
  WindowsFiles files;
  const DosResult file = files.Open(dir.Dos("NODE.DAT"), Access::kRead);
  ASSERT_TRUE(file.ok());
  const DosResult word = files.DeviceInformation(static_cast<uint16_t>(file.value));
  EXPECT_EQ(word.value & dos::kDeviceCharacter, 0u);
  // The low six bits of a disk file's word are its drive, counted from 0 for A:, so a test folder
  // on C: gives 2.
  EXPECT_EQ(word.value & 0x3Fu, static_cast<uint32_t>(dir.Dos("")[0] - 'A')) << "the drive of the file";

  const DosResult null = files.Open(dir.Dos("NUL.BBS"), Access::kWrite);
  ASSERT_TRUE(null.ok());
  const auto handle = static_cast<uint16_t>(null.value);
  const DosResult device = files.DeviceInformation(handle);
  EXPECT_NE(device.value & dos::kDeviceCharacter, 0u);
  EXPECT_EQ(device.value & (dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput), 0u) << "the null device";
  const uint8_t bytes[] = {'a', 'b'};
  EXPECT_EQ(files.Write(handle, bytes, 2).value, 2u);
  // On a disk file a write of zero bytes cuts the file at the current position; on a device it
  // must simply succeed.
  EXPECT_TRUE(files.Write(handle, nullptr, 0).ok()) << "nothing to cut on a device";
  EXPECT_FALSE(dir.Exists(L"NUL.BBS"));

  const DosResult console = files.Open(dir.Dos("CON"), Access::kWrite);
  if (HaveConsole()) {
    ASSERT_TRUE(console.ok());
    const DosResult console_word = files.DeviceInformation(static_cast<uint16_t>(console.value));
    EXPECT_NE(console_word.value & dos::kDeviceCharacter, 0u);
    EXPECT_NE(console_word.value & dos::kDeviceConsoleOutput, 0u);
  } else {
    // A process without a console has no CON to open: a device that is not
    // there, never a file.
    EXPECT_FALSE(console.ok());
    EXPECT_EQ(console.failure.kind, DeviceFailureKind::kBadUnit);
  }
  EXPECT_FALSE(dir.Exists(L"CON"));
}

// A folder beyond the classic limit under a test folder, made and removed
// through the extended form.
class DeepFolder {
 public:
  // Adds folders of 100 letters until the path without its prefix reaches 248 characters. From a
  // top of 50 characters it goes to 151 and then 252, which makes two folders. The checks are
  // EXPECT because a fatal ASSERT, which returns, cannot be used in a constructor.
  explicit DeepFolder(const TestFolder& base) : top_(std::wstring(kExtendedPrefix) + base.Host(L"DEEP")) {
    std::wstring path = top_;
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    while (path.size() - kExtendedPrefix.size() < kExtendedPathFrom) {
      path += L"\\" + std::wstring(100, L'D');
      EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
      parts_.push_back(path);
    }
    // The prefix is dropped here, so that Dos() gives plain full names and HostPath has to find
    // the extended form by itself.
    dos_ = Cp437FromWide(path.substr(kExtendedPrefix.size())).value_or("");
  }
  ~DeepFolder() {
    // Deepest first, since RemoveDirectoryW removes a folder only when it is empty.
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) RemoveDirectoryW(part->c_str());
    RemoveDirectoryW(top_.c_str());
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  std::string Dos(const std::string& name) const { return dos_ + "\\" + name; }
  // Needs at least one entry in parts_, which the constructor makes when the top is shorter than
  // 248 characters.
  std::wstring Extended(const std::wstring& name) const { return parts_.back() + L"\\" + name; }
  // Is there a file of that name in the folder (which asking for it by name would not tell)?
  bool Holds(const std::wstring& name) const {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Extended(name).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    DeleteFileW(Extended(name).c_str());  // so that the folder can be removed
    return true;
  }

 private:
  std::wstring top_;
  // Full extended paths from the shallowest folder to the deepest, so back() is the one that the
  // names are put in.
  std::vector<std::wstring> parts_;
  std::string dos_;
};

// Every device name that Windows knows is the device at any depth, opened as in
// a short folder, and the prediction of an open for writing is what the open
// then gives, whatever devices this machine has.
TEST(WindowsFiles, DevicesAtEveryDepthAndTheirPredictions) {
  TestFolder dir;
  const DeepFolder deep(dir);
  const std::string names[] = {"NUL.BBS", "nul", "CON.ANS", "AUX.BBS", "PRN.BBS", "COM1.BBS", "COM4.BBS",
                               "COM5.ANS", "COM9.BBS", "LPT1.BBS", "LPT3.BBS", "LPT4.BBS", "LPT9.ANS"};
  for (const std::string& name : names) {
    // The same name in a short and in a deep folder. HostPath turns the deep one into the bare
    // device name, because the extended form would otherwise take "NUL.BBS" literally and make a
    // file of it.
    for (const std::string& full_name : {dir.Dos(name), deep.Dos(name)}) {
      const std::wstring device = DeviceName(WideFromCp437(name));
      if (full_name.size() >= kExtendedPathFrom) {
        EXPECT_EQ(HostPath(full_name), device) << full_name;
      }
      WindowsFiles files;
      // Predicted before the create, as a caller would do it. Which COM and LPT ports exist
      // depends on the machine, so the test compares the two answers with each other and expects
      // no fixed result.
      const WritePrediction predicted = files.PredictCreate(full_name);
      const DosResult opened = files.Create(full_name);
      EXPECT_EQ(predicted.result.error, opened.error) << full_name;
      EXPECT_EQ(predicted.extended, files.ExtendedError()) << full_name;
      EXPECT_EQ(predicted.result.failure.kind, opened.failure.kind) << full_name;
      if (opened.ok()) {
        EXPECT_NE(files.DeviceInformation(static_cast<uint16_t>(opened.value)).value & dos::kDeviceCharacter, 0u)
            << full_name;
        files.Close(static_cast<uint16_t>(opened.value));
      }
    }
    EXPECT_FALSE(dir.Exists(WideFromCp437(name))) << name << ": no file of the device's name";
    EXPECT_FALSE(deep.Holds(WideFromCp437(name))) << name << ": no file of the device's name in the deep folder";
  }
  // In a deep folder that is not there, as in a short one: the path is not found.
  WindowsFiles files;
  for (const std::string& missing : {dir.Dos("GONE\\NUL.BBS"), deep.Dos("GONE\\NUL.BBS")}) {
    const DosResult opened = files.Create(missing);
    const DosResult predicted = files.PredictCreate(missing).result;
    EXPECT_EQ(opened.error, predicted.error) << missing;
  }
}

// Follows one file through its life: created, written, cut, created again over itself, read to its
// end and closed twice.
TEST(WindowsFiles, CreateReadWriteSeekAndCut) {
  TestFolder dir;
  WindowsFiles files;
  // Bytes above 0x7F are code page 437: 0x90 is a capital E with acute.
  const DosResult created = files.Create(dir.Dos("CAF\x90.BBS"));
  ASSERT_TRUE(created.ok());
  const auto handle = static_cast<uint16_t>(created.value);
  const uint8_t text[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(files.Write(handle, text, 10).value, 10u);
  // Ten bytes are in the file and the position moves back to 4, so the zero-byte write that
  // follows keeps bytes 0 to 3, "0123".
  EXPECT_TRUE(files.Seek(handle, 4).ok());
  EXPECT_TRUE(files.Write(handle, nullptr, 0).ok());
  EXPECT_TRUE(files.Close(handle).ok());
  EXPECT_EQ(dir.Read(L"CAF\x00C9.BBS"), "0123") << "the zero-byte write ends the file there";

  // A file that exists by the time of the create is left as it is.
  const DosResult again = files.Create(dir.Dos("CAF\x90.BBS"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(files.Close(static_cast<uint16_t>(again.value)).ok());
  EXPECT_EQ(dir.Read(L"CAF\x00C9.BBS"), "0123");

  const DosResult opened = files.Open(dir.Dos("caf\x90.bbs"), Access::kRead);  // letter case is the system's
  ASSERT_TRUE(opened.ok());
  uint8_t buffer[8] = {};
  // Four bytes are left in the file. From position 2 a read of 8 gives the two bytes "23", and the
  // next one gives 0 bytes, which is how the end of the file shows.
  EXPECT_TRUE(files.Seek(static_cast<uint16_t>(opened.value), 2).ok());
  EXPECT_EQ(files.Read(static_cast<uint16_t>(opened.value), buffer, 8).value, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "23");
  EXPECT_EQ(files.Read(static_cast<uint16_t>(opened.value), buffer, 8).value, 0u) << "end of file";
  EXPECT_TRUE(files.Close(static_cast<uint16_t>(opened.value)).ok());
  EXPECT_FALSE(files.Close(static_cast<uint16_t>(opened.value)).ok()) << "closed already";

  const DosResult nowhere = files.Create(dir.Dos("GONE\\NODE.DAT"));
  EXPECT_EQ(nowhere.error, dos::kPathNotFound);
}

// Opens one file again and again until the table is full. Handles run from 5 to 255, which makes
// 256 - 5 = 251 opens before the refusal; the bound of 300 only keeps the loop from running on if
// no refusal comes.
TEST(WindowsFiles, HandlesRunOutAsTooManyOpenFiles) {
  TestFolder dir;
  dir.File(L"F.DAT");
  WindowsFiles files;
  int opened = 0;
  DosResult last;
  for (; opened < 300; ++opened) {
    last = files.Open(dir.Dos("F.DAT"), Access::kRead);
    if (!last.ok()) break;
    EXPECT_GE(last.value, 5u) << "standard handles are never given out";
    EXPECT_LT(last.value, 256u);
  }
  EXPECT_EQ(opened, 251);
  EXPECT_EQ(last.error, dos::kTooManyOpenFiles);
}

// Puts the process in a folder with a space and mixed case in its name, then asks for the current
// drive and directory, and for the same on a drive that does not exist.
TEST(WindowsFiles, DrivesAndTheWorkingDirectory) {
  TestFolder dir;
  ASSERT_TRUE(CreateDirectoryW(dir.Host(L"Bbs Node").c_str(), nullptr));
  wchar_t saved[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Host(L"Bbs Node").c_str()));
  WindowsFiles files;
  const std::string expected = dir.Dos("Bbs Node");
  EXPECT_EQ(files.CurrentDrive(), expected[0]);
  // substr(3) drops the drive, the colon and the first separator: "C:\T\Bbs Node" is expected as
  // "T\Bbs Node".
  EXPECT_EQ(files.CurrentDirectory(expected[0]), expected.substr(3)) << "as the system spells it";
  char absent = 0;
  // Looks from Z: downwards for a letter without a volume. The test needs one such letter on the
  // machine, or the assertion below ends it.
  for (char letter = 'Z'; letter >= 'A' && absent == 0; --letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) absent = letter;
  }
  ASSERT_NE(absent, 0);
  EXPECT_FALSE(files.CurrentDirectory(absent).has_value());
  EXPECT_EQ(files.Open(std::string(1, absent) + ":\\CHAT.BBS", Access::kWrite).error, dos::kPathNotFound);
  SetCurrentDirectoryW(saved);
}

// The rows show the rules one by one: the drive letter is raised to a capital, a separator at the
// end is dropped, '/' becomes '\', and U+00E9 becomes byte 0x82. Network paths and a drive that is
// not a letter give nothing.
TEST(WindowsFiles, WorkingDirectoriesAsDosGivesThem) {
  struct Case {
    std::wstring path;
    std::optional<std::string> directory;  // nothing: no drive to give it on
    char drive;
  } cases[] = {
      {L"C:\\", "", 'C'},
      {L"c:\\BBS\\Node 1\\", "BBS\\Node 1", 'C'},
      {L"D:/bbs/nodes", "bbs\\nodes", 'D'},
      {L"Z:\\caf\x00E9", "caf\x82", 'Z'},
      {L"\\\\server\\share\\bbs", std::nullopt, 0},
      {L"\\\\?\\UNC\\server\\share", std::nullopt, 0},
      {L"1:\\x", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<WorkingDirectory> got = DosDirectoryOf(c.path);
    // Fatal, because the lines below read both optionals and may do so only when the two agree.
    ASSERT_EQ(got.has_value(), c.directory.has_value()) << Cp437FromWide(c.path).value_or("?");
    if (!got) continue;
    EXPECT_EQ(got->drive, c.drive);
    EXPECT_EQ(got->directory, *c.directory);
  }
}

// Outside code page 437 the working directory is taken by its short name.
TEST(WindowsFiles, WorkingDirectoryOutsideTheCodePage) {
  TestFolder dir;
  // U+03BB has no place in code page 437, so the long name cannot be written there. The test needs
  // a volume that gives its folders short names.
  const std::wstring name = L"\x03BB-node";
  ASSERT_TRUE(CreateDirectoryW(dir.Host(name).c_str(), nullptr));
  wchar_t saved[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Host(name).c_str()));
  const std::optional<WorkingDirectory> working = ReadWorkingDirectory();
  // Set back before the first check of the result, so that a failure there does not leave the
  // later tests in this folder.
  SetCurrentDirectoryW(saved);
  ASSERT_TRUE(working.has_value());
  wchar_t short_name[MAX_PATH + 1];
  const DWORD length = GetShortPathNameW(dir.Host(name).c_str(), short_name, MAX_PATH + 1);
  // The text after "C:\" is compared, so the length must exceed 3 for length - 3 to count real
  // characters.
  ASSERT_GT(length, 3u);
  EXPECT_EQ(working->directory, Cp437FromWide(std::wstring(short_name + 3, length - 3)).value_or("?"));
}

// The error numbers that a sysop sees, from real files through the file channels.
TEST(WindowsFiles, ErrorNumbersOfTheFileChannels) {
  TestFolder dir;
  dir.File(L"READONLY.DAT", "kept");
  SetFileAttributesW(dir.Host(L"READONLY.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
  dir.File(L"HELD.DAT", "held");
  dir.Directory(L"SUB");
  Holder holder(dir.Host(L"HELD.DAT"));
  ASSERT_TRUE(holder.held());
  // Names relative to the working directory, as a configuration gives them.
  wchar_t saved[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  // A missing file gives 53 and a missing folder 76; a read-only file opened for output and a
  // folder give 75, and a file held by another program gives 70 in all three modes.
  struct Case {
    std::string name;
    FileMode mode;
    int error;  // 0: opened
  } cases[] = {
      {"MISSING.CFG", FileMode::kInput, 53},
      {"GONE\\NODE.DAT", FileMode::kRandom, 76},
      {"GONE\\CHAT.BBS", FileMode::kOutput, 76},
      {"READONLY.DAT", FileMode::kOutput, 75},
      {"READONLY.DAT", FileMode::kRandom, 0},  // the access fall-back reaches read-only
      {"HELD.DAT", FileMode::kInput, 70},
      {"HELD.DAT", FileMode::kOutput, 70},
      {"HELD.DAT", FileMode::kRandom, 70},
      {"SUB", FileMode::kInput, 75},
      {"SUB", FileMode::kOutput, 75},
      {"NEW.DAT", FileMode::kRandom, 0},
      // The bulletins to the console: "Device unavailable" when there is none.
      {"CON.BBS", FileMode::kOutput, HaveConsole() ? 0 : 68},
  };
  for (const Case& c : cases) {
    // Platform, console and channels are made anew for each row, so that a failed open leaves
    // nothing behind for the next one.
    WindowsPlatform platform;
    Console console(platform);
    FileChannels channels(platform, console);
    int error = 0;
    try {
      channels.Open(c.name, 1, -1, c.mode);
      channels.Close(1);
    } catch (const RunFailure& failure) {
      // A failure's code carries its class as an offset; taking that off leaves the number in the
      // table. Without a failure, error stays 0.
      error = failure.code - msg::kErrorClass;
    }
    EXPECT_EQ(error, c.error) << c.name << " mode " << static_cast<int>(c.mode);
  }
  SetCurrentDirectoryW(saved);
  // Opening a missing file in random mode creates it, while the refused opens must not have made
  // the missing folder.
  EXPECT_TRUE(dir.Exists(L"NEW.DAT"));
  EXPECT_FALSE(dir.Exists(L"GONE"));
}

}  // namespace
}  // namespace chtbcn::host
