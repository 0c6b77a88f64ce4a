#include "runtime/host/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/posix/posix_errors.h"
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

// The names in a folder, in byte order.
std::vector<std::string> Entries(const TestFolder& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.path().c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostLookup, NamesOnARealTree) {
  TestFolder dir;
  dir.File("chtbcn.cfg~");    // a backup: never the configuration
  dir.Directory("synchronet");
  dir.File("synchronet/node.dat~");
  dir.File("synchronet/NODE.DAT");
  dir.Directory("wildcatbbs01");  // two directories of one DOS form, WILDCATB.BS0
  dir.Directory("wildcatbbs01/nodes");
  dir.File("wildcatbbs01/nodes/NODE.DAT");
  dir.Directory("wildcatbbs02");
  dir.Directory("bulletins");  // BULLETIN.S, and a file of the same form beside it
  dir.File("bulletinsx");
  dir.Link("synchronet", "mysticbbs");  // a link to a directory: MYSTICBB.S
  dir.File("longfilename");            // a file whose DOS form is LONGFILE.NAM
  dir.Directory("Nodes");
  dir.Directory("NODES");
  dir.File("chat.bbs-old");
  dir.File("chat.bbs~");
  dir.File("chat.ans");
  dir.File("Chat.ANS");
  dir.File("CHAT.TXT");
  dir.File("notes");  // a file where a directory is named
  struct Case {
    std::string rest;  // behind the directory, as the file-name rules make it
    std::string path;  // behind the directory; "" when not found
    bool parent_exists;
  } cases[] = {
      // The last part: exact, then without regard to case, never by DOS form.
      {"CHAT.TXT", "/CHAT.TXT", true},
      {"CHAT.ANS", "/Chat.ANS", true},     // of two equal without regard to case, the first in byte order
      {"CHAT.BBS", "", true},              // not chat.bbs-old, not chat.bbs~
      {"CHTBCN.CFG", "", true},            // not chtbcn.cfg~
      {"SYNCHRON.ET\\NODE.DAT", "/synchronet/NODE.DAT", true},  // not node.dat~
      {"LONGFILE.NAM", "", true},
      // Directory parts: also by DOS form, when exactly one directory has it.
      {"SYNCHRON.ET/NODE.DAT", "/synchronet/NODE.DAT", true},
      {"BULLETIN.S\\CHAT.BBS", "", true},                     // found; the bulletin is to be made
      {"MYSTICBB.S\\NODE.DAT", "/mysticbbs/NODE.DAT", true},
      {"WILDCATB.BS0\\NODES\\NODE.DAT", "", false},             // two directories: none is guessed
      {"LONGFILE.NAM\\NODE.DAT", "", false},                  // a file is no directory part
      {"NODES", "/NODES", true},                              // the exact name wins
      {"SYNCHRON.ET", "", true},                              // a last part: never by DOS form
      {"GONE\\NODE.DAT", "", false},
      {"NOTES\\NODE.DAT", "", false},
      {"CHAT.TXT\\NODE.DAT", "", false},
  };
  for (const Case& c : cases) {
    const std::optional<HostLookup> found = LookUp(dir.Dos(c.rest));
    ASSERT_TRUE(found.has_value()) << c.rest;
    EXPECT_EQ(found->exists, !c.path.empty()) << c.rest;
    if (!c.path.empty()) {
      EXPECT_EQ(found->path, dir.path() + c.path) << c.rest;
    }
    EXPECT_EQ(found->parent_exists, c.parent_exists) << c.rest;
    EXPECT_EQ(found->device, DosDevice::kNone) << c.rest;
  }
  EXPECT_EQ(LookUp(dir.Dos("BULLETIN.S\\CHAT.BBS"))->path, dir.path() + "/bulletins/CHAT.BBS")
      << "a missing file is made with its DOS name in the directory found";
  EXPECT_FALSE(LookUp("D:\\X").has_value()) << "one drive only";
  // The same lookup below another root folder, as a drive mapped to a folder has.
  const HostLookup below = LookUp(dir.path(), {"SYNCHRON.ET", "NODE.DAT"});
  EXPECT_TRUE(below.exists);
  EXPECT_EQ(below.path, dir.path() + "/synchronet/NODE.DAT");
}

// The path that an open tries first is the one that the parts of the name make.
TEST(HostLookup, DosboxShortNamesOfFilesAndFolders) {
  TestFolder t;
  t.Directory("synchronet");
  t.File("synchronet/chatbulletin.bbs", "old");
  t.File("synchronet/CHATBU~1.TXT");  // a DOS name as it stands: no series of its own
  struct Case {
    const char* name;
    std::string path;
    bool exists;
    bool parent_exists;
  } cases[] = {
      {"SYNCHR~1\\CHATBU~1.BBS", t.At("synchronet/chatbulletin.bbs"), true, true},
      {"SYNCHR~1\\CHATBU~1.TXT", t.At("synchronet/CHATBU~1.TXT"), true, true},
      // No host file behind it in DOSBox either: made as written.
      {"SYNCHR~1\\CHATBU~1.ANS", t.At("synchronet/CHATBU~1.ANS"), false, true},
      {"SYNCHR~1\\CHATBU~2.BBS", t.At("synchronet/CHATBU~2.BBS"), false, true},
      {"SYNCHR~2\\CHATBU~1.BBS", t.At("SYNCHR~2"), false, false},
  };
  for (const Case& c : cases) {
    const HostLookup found = *LookUp(t.Dos(c.name));
    EXPECT_EQ(found.path, c.path) << c.name;
    EXPECT_EQ(found.exists, c.exists) << c.name;
    EXPECT_EQ(found.parent_exists, c.parent_exists) << c.name;
    EXPECT_TRUE(found.dosbox_short_name || !c.parent_exists) << c.name;
  }
  PosixFiles files;
  ASSERT_TRUE(files.Open(t.Dos("SYNCHR~1\\CHATBU~1.ANS"), Access::kWrite).error != 0);
  const DosResult made = files.Create(t.Dos("SYNCHR~1\\CHATBU~1.ANS"));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(files.Close(static_cast<uint16_t>(made.value)).ok());
  EXPECT_EQ(t.Read("synchronet/CHATBU~1.ANS"), "");
  EXPECT_EQ(t.Read("synchronet/chatbulletin.bbs"), "old");
}

TEST(HostLookup, ANewFileThatWouldMoveADosboxNameIsRefused) {
  // CHAT~1.BBS twice; a CHAT~1.ANS would make DOSBox's search meet the other.
  TestFolder t;
  for (const char* name : {"chatbulletin0.bbs", "chat.bbs-old", "chat.news.bbs", "A.TXT", "B.TXT", "C.TXT", "D.TXT",
                           "E.TXT", "F.TXT"}) {
    t.File(name, name);
  }
  const HostLookup counterpart = LookUp(t.path(), {"CHAT~1.ANS"});
  EXPECT_FALSE(counterpart.exists);
  EXPECT_NE(counterpart.moves_short_name.find("would change DOSBox's CHAT~1.BBS from " + t.path() + "/chat."),
            std::string::npos)
      << counterpart.moves_short_name;
  // A name of another base moves nothing of it.
  EXPECT_EQ(LookUp(t.path(), {"NEWS.ANS"}, true).moves_short_name, "");
  EXPECT_EQ(LookUp(t.path(), {"CHATBU~2.ANS"}).moves_short_name, "");

  PosixFiles files;
  const DosResult made = files.Create(t.Dos("CHAT~1.ANS"));
  EXPECT_EQ(made.error, dos::kAccessDenied);
  ASSERT_NE(made.detail, nullptr);
  EXPECT_EQ(made.detail->message, counterpart.moves_short_name);
  EXPECT_EQ(t.Read("CHAT~1.ANS"), "<missing>");
}

TEST(HostLookup, AFolderWhoseNameEndsInADotIsTheNameWithout) {
  TestFolder t;
  t.Directory("nodes.");
  t.File("nodes./NODE.DAT", "node");
  t.File("news.", "a file");
  EXPECT_EQ(LookUp(t.path(), {"NODES", "NODE.DAT"}).path, t.At("nodes./NODE.DAT"));
  const HostLookup file = LookUp(t.path(), {"NEWS"});
  EXPECT_FALSE(file.exists) << "files keep their rule";
}

TEST(HostLookup, PathAsWrittenJoinsTheParts) {
  const PosixDrives unmapped;
  struct Case {
    std::string full_name;
    std::string path;       // "" for no drive
    std::string last_part;
  } cases[] = {
      {"C:\\BBS\\CHAT.BBS", "/BBS/CHAT.BBS", "CHAT.BBS"},
      {"c:/BBS/NODES/NODE.DAT", "/BBS/NODES/NODE.DAT", "NODE.DAT"},
      {"C:\\\\BBS//\\NODES\\\\", "/BBS/NODES", "NODES"},  // separators of either kind, any number
      {"C:\\", "/", ""},
      {"C:", "/", ""},
      {"C:NUL", "/NUL", "NUL"},
      {"C:\\A\\B.C\\", "/A/B.C", "B.C"},
      {"D:\\BBS\\CHAT.BBS", "", "CHAT.BBS"},
      {"C", "", "C"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> path = PathAsWritten(c.full_name, unmapped);
    EXPECT_EQ(path.value_or(""), c.path) << c.full_name;
    EXPECT_EQ(LastPart(c.full_name), c.last_part) << c.full_name;
    const std::optional<DrivePath> parts = PartsOf(c.full_name, unmapped);
    ASSERT_EQ(parts.has_value(), path.has_value()) << c.full_name;
    if (!parts) continue;
    std::string joined = parts->root;
    for (const std::string& part : parts->parts) joined += (joined.back() == '/' ? "" : "/") + part;
    EXPECT_EQ(*path, joined) << c.full_name;
    EXPECT_EQ(LastPart(c.full_name), parts->parts.empty() ? "" : parts->parts.back()) << c.full_name;
  }
  // Below a drive's folder, mapped or at the host root.
  TestFolder dir;
  const std::string variable = "CHTBCN_DRIVE_D=" + dir.path();
  const char* const environment[] = {variable.c_str(), "CHTBCN_DRIVE_F=/", nullptr};
  const PosixDrives drives = PosixDrives::Build(environment, dir.path());
  ASSERT_FALSE(drives.Find('D')->root.empty());
  EXPECT_EQ(PathAsWritten("D:\\NODES\\NODE.DAT", drives).value_or("?"), drives.Find('D')->root + "/NODES/NODE.DAT");
  EXPECT_EQ(PathAsWritten("F:\\NODE.DAT", drives).value_or("?"), "/NODE.DAT");
  EXPECT_FALSE(PathAsWritten("C:\\NODE.DAT", drives).has_value());
}

TEST(HostLookup, DosDevicesWhereTheirDirectoryExists) {
  TestFolder dir;
  dir.Directory("synchronet");
  struct Case {
    std::string rest;
    DosDevice device;  // kNone: not a device
    bool exists;
    bool parent_exists;
  } cases[] = {
      {"NUL", DosDevice::kNull, true, true},
      {"nul.bbs", DosDevice::kNull, true, true},
      {"CON.ANS", DosDevice::kConsole, true, true},
      {"SYNCHRON.ET\\NUL", DosDevice::kNull, true, true},
      {"NOSUCH\\NUL", DosDevice::kNone, false, false},  // path not found, as on DOS
      {"NOSUCH\\CON", DosDevice::kNone, false, false},
      {"NULL.BBS", DosDevice::kNone, false, true},
  };
  for (const Case& c : cases) {
    const HostLookup found = *LookUp(dir.Dos(c.rest));
    EXPECT_EQ(found.device, c.device) << c.rest;
    EXPECT_EQ(found.exists, c.exists) << c.rest;
    EXPECT_EQ(found.parent_exists, c.parent_exists) << c.rest;
  }
  EXPECT_EQ(LookUp(dir.Dos("CON"))->path, "/dev/tty");

  PosixFiles files;
  EXPECT_EQ(files.Open(dir.Dos("NOSUCH\\NUL"), Access::kWrite).error, dos::kPathNotFound);
  EXPECT_EQ(files.Create(dir.Dos("NOSUCH\\NUL")).error, dos::kPathNotFound);
  for (const DosResult& opened : {files.Open(dir.Dos("NUL.BBS"), Access::kWrite), files.Create(dir.Dos("NUL"))}) {
    ASSERT_TRUE(opened.ok());
    const auto handle = static_cast<uint16_t>(opened.value);
    EXPECT_EQ(files.DeviceInformation(handle).value, uint32_t{dos::kDeviceCharacter | dos::kDeviceNull});
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    EXPECT_EQ(files.Write(handle, bytes, 3).value, 3u) << "the null device takes every byte";
    uint8_t in[4];
    EXPECT_EQ(files.Read(handle, in, 4).value, 0u) << "and gives none";
    EXPECT_TRUE(files.Seek(handle, 100).ok());
    EXPECT_TRUE(files.Close(handle).ok());
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"synchronet"}) << "the null device makes no file";
}

TEST(PosixFiles, NewFilesTakeTheFoldedName) {
  TestFolder dir;
  PosixFiles files;
  const DosResult created = files.Create(dir.Dos("CHAT.BBS"));
  ASSERT_TRUE(created.ok());
  files.Close(static_cast<uint16_t>(created.value));
  struct stat info;
  EXPECT_EQ(::stat((dir.path() + "/CHAT.BBS").c_str(), &info), 0);
  EXPECT_EQ(files.Create(dir.Dos("GONE\\CHAT.BBS")).error, dos::kPathNotFound);
  // A file that another program made after the open found nothing is kept.
  dir.File("NODE.DAT", "record");
  const DosResult again = files.Create(dir.Dos("NODE.DAT"));
  ASSERT_TRUE(again.ok());
  files.Close(static_cast<uint16_t>(again.value));
  ::stat((dir.path() + "/NODE.DAT").c_str(), &info);
  EXPECT_EQ(info.st_size, 6);
  EXPECT_EQ(files.Open(dir.Dos("GONE.BBS"), Access::kRead).error, dos::kFileNotFound);
  EXPECT_EQ(files.Open(dir.Dos("GONE\\X.BBS"), Access::kRead).error, dos::kPathNotFound);
}

TEST(PosixFiles, ZeroByteWriteEndsTheFile) {
  TestFolder dir;
  dir.File("F.DAT", "0123456789");
  PosixFiles files;
  const DosResult opened = files.Open(dir.Dos("F.DAT"), Access::kWrite);
  ASSERT_TRUE(opened.ok());
  const auto handle = static_cast<uint16_t>(opened.value);
  EXPECT_TRUE(files.Seek(handle, 4).ok());
  EXPECT_TRUE(files.Write(handle, nullptr, 0).ok());
  files.Close(handle);
  struct stat info;
  ::stat((dir.path() + "/F.DAT").c_str(), &info);
  EXPECT_EQ(info.st_size, 4);
}

// Every open and create of a FIFO or socket is refused as access denied at
// once, with a peer or without. The alarm ends the test if an open waits.
TEST(PosixFiles, FifosAndSocketsAreRefusedWithoutWaiting) {
  TestFolder dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/FIFO").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/HELD").c_str(), 0644), 0);
  const int held = ::open((dir.path() + "/HELD").c_str(), O_RDWR);  // a peer at both ends
  ASSERT_GE(held, 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.path() + "/SOCKET";
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::alarm(10);
  PosixFiles files;
  for (const std::string name : {"FIFO", "fifo", "HELD", "SOCKET"}) {  // "fifo": found without regard to case
    for (const Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
      const DosResult opened = files.Open(dir.Dos(name), access);
      EXPECT_EQ(opened.error, dos::kAccessDenied) << name << " access " << static_cast<int>(access);
      EXPECT_EQ(files.ExtendedError(), dos::kAccessDenied) << name;
    }
    EXPECT_EQ(files.Create(dir.Dos(name)).error, dos::kAccessDenied) << name << " (made after the open)";
  }
  ::alarm(0);
  ::close(held);
  ::close(listener);
  struct stat info;
  ASSERT_EQ(::stat((dir.path() + "/FIFO").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

TEST(PosixFiles, CharacterDevicesGiveOneOpenAtMost64KiB) {
  PosixFiles files;
  struct Case {
    const char* name;
    Access access;
    uint16_t request;
  } cases[] = {
      {"C:\\dev\\zero", Access::kRead, 1},         // an input channel on a device reads a byte at a time
      {"C:\\dev\\zero", Access::kReadWrite, 512},
      {"C:\\dev\\urandom", Access::kRead, 500},
  };
  for (const Case& c : cases) {
    const DosResult opened = files.Open(c.name, c.access);
    ASSERT_TRUE(opened.ok()) << c.name;
    const auto handle = static_cast<uint16_t>(opened.value);
    EXPECT_EQ(files.DeviceInformation(handle).value, uint32_t{dos::kDeviceCharacter}) << c.name;
    std::vector<uint8_t> buffer(c.request);
    uint32_t total = 0;
    for (int reads = 0; reads <= 70000; ++reads) {
      const DosResult read = files.Read(handle, buffer.data(), c.request);
      ASSERT_TRUE(read.ok()) << c.name;
      if (read.value == 0) break;
      total += read.value;
    }
    EXPECT_EQ(total, PosixFiles::kDeviceReadLimit) << c.name << " then the end of its data";
    EXPECT_TRUE(files.Close(handle).ok());
  }
  // The limit is per open: a new open reads again, and a disk file has none.
  const DosResult again = files.Open("C:\\dev\\zero", Access::kRead);
  uint8_t record[256];
  EXPECT_EQ(files.Read(static_cast<uint16_t>(again.value), record, 256).value, 256u);
  files.Close(static_cast<uint16_t>(again.value));
}

TEST(PosixFiles, DevicesAreKnownByKind) {
  PosixFiles files;
  const DosResult null_device = files.Open("C:\\dev\\null", Access::kWrite);  // the host's, by its name
  ASSERT_TRUE(null_device.ok());
  const DosResult info = files.DeviceInformation(static_cast<uint16_t>(null_device.value));
  EXPECT_NE(info.value & dos::kDeviceCharacter, 0u);
  EXPECT_EQ(info.value & (dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput), 0u) << "not the console";
  files.Close(static_cast<uint16_t>(null_device.value));
  const DosResult full = files.Open("C:\\dev\\full", Access::kWrite);
  ASSERT_TRUE(full.ok());
  const uint8_t byte = 'x';
  const DosResult written = files.Write(static_cast<uint16_t>(full.value), &byte, 1);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0u) << "a short write";
  files.Close(static_cast<uint16_t>(full.value));
}

// The process's descriptors are not the run's handles: with 300 inherited,
// the host's new ones above 255, files open, read and close as always.
TEST(PosixFiles, HandlesAreTheRunsOwn) {
  TestFolder dir;
  dir.File("CHTBCN.CFG", "entry\r\n");
  std::vector<int> inherited;
  while (inherited.size() < 300) inherited.push_back(::dup(2));
  ASSERT_GT(inherited.back(), 255);
  PosixFiles files;
  const DosResult opened = files.Open(dir.Dos("CHTBCN.CFG"), Access::kRead);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_LT(opened.value, 256u);
  EXPECT_GE(opened.value, 5u) << "the standard handles are not given out";
  uint8_t bytes[16];
  EXPECT_EQ(files.Read(static_cast<uint16_t>(opened.value), bytes, sizeof bytes).value, 7u);
  EXPECT_EQ(files.DeviceInformation(static_cast<uint16_t>(opened.value)).value, 2u) << "a disk file on C:";
  EXPECT_TRUE(files.Close(static_cast<uint16_t>(opened.value)).ok());
  EXPECT_EQ(files.Read(static_cast<uint16_t>(opened.value), bytes, 1).error, dos::kInvalidHandle);
  // Every handle taken: the next open fails as DOS's would, and closes what the host gave.
  std::vector<uint16_t> handles;
  for (;;) {
    const DosResult more = files.Open(dir.Dos("CHTBCN.CFG"), Access::kRead);
    if (!more.ok()) {
      EXPECT_EQ(more.error, dos::kTooManyOpenFiles);
      break;
    }
    handles.push_back(static_cast<uint16_t>(more.value));
  }
  EXPECT_EQ(handles.size(), 251u);
  const int next = ::dup(2);
  EXPECT_EQ(next, inherited.back() + 1 + 251) << "the refused descriptor was closed";
  ::close(next);
  for (const uint16_t handle : handles) files.Close(handle);
  for (const int fd : inherited) ::close(fd);
}

// A file-size limit stops a write short, as a full disk does.
TEST(PosixFiles, FileSizeLimitIsAShortWrite) {
  TestFolder dir;
  PosixFiles files;
  const DosResult opened = files.Create(dir.Dos("CHAT.BBS"));
  ASSERT_TRUE(opened.ok());
  const auto handle = static_cast<uint16_t>(opened.value);
  const std::vector<uint8_t> bytes(512, 'x');
  DosResult first;
  DosResult second;
  {
    const FileSizeLimit limit(100);
    first = files.Write(handle, bytes.data(), 512);
    second = files.Write(handle, bytes.data(), 512);
  }
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.value, 100u) << "the bytes up to the limit";
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.value, 0u) << "then none: EFBIG is no failure of its own";
  files.Close(handle);
}

// A '\\' in a folder name below the current drive's root cannot be named by a
// DOS name: the run is refused before it starts. Above the root it does no harm.
TEST(PosixFiles, BackslashInTheWorkingDirectory) {
  TestFolder dir;
  dir.Directory("plain");
  dir.Directory("a\\b");
  dir.Directory("a\\b/plain");
  dir.Directory("plain/c\\d");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  struct Case {
    std::string working_directory;  // behind the temporary directory
    std::string drive_c;            // the folder of C:, behind it; "-" for the host's root
    bool refused;
  } cases[] = {
      {"/plain", "-", false},
      {"/a\\b", "-", true},
      {"/plain/c\\d", "-", true},
      {"/a\\b/plain", "/a\\b", false},  // the '\\' is in the drive's folder: never in a DOS name
      {"/plain/c\\d", "/plain", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chdir((dir.path() + c.working_directory).c_str()), 0) << c.working_directory;
    PosixFiles files;
    if (c.drive_c != "-") {
      const std::string variable = "CHTBCN_DRIVE_C=" + dir.path() + c.drive_c;
      const char* const environment[] = {variable.c_str(), nullptr};
      files.UseDrives(PosixDrives::FromEnvironment(environment));
      ASSERT_FALSE(files.drives().problem().has_value()) << c.working_directory;
    }
    const std::optional<StartupProblem> problem = files.WorkingDirectoryProblem();
    EXPECT_EQ(problem.has_value(), c.refused) << c.working_directory << " on " << c.drive_c;
    if (problem) {
      EXPECT_EQ(problem->report, "Bad working directory name");
      EXPECT_NE(problem->detail.find(dir.path() + c.working_directory), std::string::npos) << problem->detail;
    } else {
      EXPECT_TRUE(files.CurrentDirectory('C').has_value());
    }
  }
  ASSERT_EQ(::chdir(saved), 0);
}

// What every host error becomes, by its kind of answer rather than row by row:
// each is exactly one of a DOS error code, a device failure or a short write;
// a short write only at a write; a FIFO or socket refused at every open; a
// device failure on a disk only for a disk.
TEST(HostErrors, EveryErrnoTranslatesToOneKindOfAnswer) {
  const Operation operations[] = {Operation::kOpen,  Operation::kCreate, Operation::kRead,        Operation::kWrite,
                                  Operation::kSeek,  Operation::kClose,  Operation::kInformation, Operation::kCommit};
  const FileKind kinds[] = {FileKind::kDisk, FileKind::kCharacterDevice, FileKind::kPeer};
  for (int error = 1; error < 256; ++error) {
    for (const Operation operation : operations) {
      for (const FileKind kind : kinds) {
        for (const bool parent_exists : {true, false}) {
          const HostError answer = TranslateErrno(error, ErrorContext{operation, kind, parent_exists});
          const std::string what = std::string(std::strerror(error)) + " at operation " +
                                   std::to_string(static_cast<int>(operation)) + ", kind " +
                                   std::to_string(static_cast<int>(kind)) + (parent_exists ? "" : ", no parent");
          const bool failure = answer.result.failure.kind != DeviceFailureKind::kNone;
          const bool code = answer.result.error != 0;
          EXPECT_EQ(int{failure} + int{code} + int{answer.short_write}, 1) << what;
          EXPECT_NE(answer.extended == 0, code || failure) << what << ": an extended error with each refusal";
          if (answer.short_write) {
            EXPECT_EQ(operation, Operation::kWrite) << what;
            EXPECT_TRUE(answer.result.ok()) << what;
          }
          if (failure) {
            EXPECT_EQ(answer.extended, kGeneralFailure) << what;
            EXPECT_EQ(answer.result.failure.on_disk, kind == FileKind::kDisk) << what;
          }
          if (kind == FileKind::kPeer && (operation == Operation::kOpen || operation == Operation::kCreate)) {
            EXPECT_EQ(answer.result.error, dos::kAccessDenied) << what << ": a peer is never waited for";
          }
          // Only a missing file tells a missing folder apart.
          if (error != ENOENT) {
            const HostError other = TranslateErrno(error, ErrorContext{operation, kind, !parent_exists});
            EXPECT_EQ(other.result.error, answer.result.error) << what;
            EXPECT_EQ(other.extended, answer.extended) << what;
          }
        }
      }
    }
  }
  // The answers a run's reports rest on.
  const ErrorContext open{Operation::kOpen, FileKind::kDisk, true};
  EXPECT_EQ(TranslateErrno(ENOENT, open).result.error, dos::kFileNotFound);
  EXPECT_EQ(TranslateErrno(ENOENT, ErrorContext{Operation::kOpen, FileKind::kDisk, false}).result.error,
            dos::kPathNotFound);
  // An open refused on a read-only file system: random mode goes on read-only.
  EXPECT_EQ(TranslateErrno(EROFS, open).result.error, dos::kAccessDenied);
  // No room is a short write, which the channel reports as a full disk.
  for (const int error : {ENOSPC, EDQUOT, EFBIG}) {
    EXPECT_TRUE(TranslateErrno(error, ErrorContext{Operation::kWrite, FileKind::kDisk, true}).short_write) << error;
  }
  EXPECT_EQ(TranslateErrno(ENOSPC, ErrorContext{Operation::kCommit, FileKind::kDisk, true}).result.error,
            dos::kHandleDiskFull);
  // An error the host gives that no rule names is a general failure.
  EXPECT_EQ(TranslateErrno(100000, open).result.error, kGeneralFailure);
}

}  // namespace
}  // namespace chtbcn::host
