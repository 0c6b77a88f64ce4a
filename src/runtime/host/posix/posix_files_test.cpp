#include "runtime/host/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/host/posix/posix_errors.h"

namespace chtbcn::host {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/chtbcn-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  const std::string& path() const { return path_; }
  void File(const std::string& name, const std::string& bytes = "") const {
    const int fd = ::open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void Directory(const std::string& name) const { ::mkdir((path_ + "/" + name).c_str(), 0755); }
  // The full name that the file-name rules make of `rest` behind this directory.
  std::string Dos(const std::string& rest) const { return "C:" + path_ + "\\" + rest; }

 private:
  std::string path_;
};

TEST(HostLookup, ExactThenCaseThenDosForm) {
  TempDir dir;
  dir.File("chtbcn.cfg");
  dir.Directory("synchronet");
  dir.File("synchronet/node.dat");
  dir.Directory("Nodes");
  dir.Directory("NODES");
  dir.File("Chat.Bbs");
  dir.File("chat.bbs");
  dir.File("CHAT.ANS");
  struct Case {
    std::string full_name;
    std::string path;  // behind the directory; "" when not found
    bool parent_exists;
  } cases[] = {
      {dir.Dos("CHTBCN.CFG"), "/chtbcn.cfg", true},
      {dir.Dos("SYNCHRON.ET\\NODE.DAT"), "/synchronet/node.dat", true},
      {dir.Dos("SYNCHRON.ET/NODE.DAT"), "/synchronet/node.dat", true},
      {dir.Dos("NODES\\"), "/NODES", true},              // the exact name wins
      {dir.Dos("CHAT.BBS"), "/Chat.Bbs", true},          // of one rank, the first in byte order
      {dir.Dos("CHAT.ANS"), "/CHAT.ANS", true},
      {dir.Dos("NEW.BBS"), "", true},
      {dir.Dos("GONE\\NODE.DAT"), "", false},
      {dir.Dos("CHAT.BBS\\NODE.DAT"), "", false},        // a file where a directory should be
  };
  for (const Case& c : cases) {
    const std::optional<HostLookup> found = LookUp(c.full_name);
    ASSERT_TRUE(found.has_value()) << c.full_name;
    EXPECT_EQ(found->exists, !c.path.empty()) << c.full_name;
    if (!c.path.empty()) {
      EXPECT_EQ(found->path, dir.path() + c.path) << c.full_name;
    }
    EXPECT_EQ(found->parent_exists, c.parent_exists) << c.full_name;
  }
  EXPECT_FALSE(LookUp("D:\\X").has_value()) << "one drive only";
}

TEST(HostLookup, DosDevices) {
  TempDir dir;
  EXPECT_EQ(LookUp(dir.Dos("NUL"))->path, "/dev/null");
  EXPECT_EQ(LookUp(dir.Dos("nul.bbs"))->path, "/dev/null");
  EXPECT_EQ(LookUp(dir.Dos("CON.ANS"))->path, "/dev/tty");
  EXPECT_EQ(LookUp(dir.Dos("NULL.BBS"))->exists, false);
}

TEST(PosixFiles, NewFilesTakeTheFoldedName) {
  TempDir dir;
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
  TempDir dir;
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

TEST(PosixFiles, DevicesAreKnownByKind) {
  PosixFiles files;
  const DosResult null_device = files.Open("C:\\DEV\\NUL", Access::kWrite);
  ASSERT_TRUE(null_device.ok());
  const DosResult info = files.DeviceInformation(static_cast<uint16_t>(null_device.value));
  EXPECT_NE(info.value & dos::kDeviceCharacter, 0u);  // (the null-device bit is not reported: nothing reads it)
  EXPECT_EQ(info.value & (dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput), 0u) << "not the console";
  files.Close(static_cast<uint16_t>(null_device.value));
  const DosResult full = files.Open("C:\\dev\\full", Access::kWrite);
  ASSERT_TRUE(full.ok());
  const uint8_t byte = 'x';
  EXPECT_EQ(files.Write(static_cast<uint16_t>(full.value), &byte, 1).value, 0u) << "a short write";
  files.Close(static_cast<uint16_t>(full.value));
}

TEST(HostErrors, TranslatedInOnePlace) {
  struct Case {
    int error;
    Operation operation;
    bool parent_exists;
    uint16_t code;
    uint16_t extended;
    DeviceFailureKind failure;
  } cases[] = {
      {ENOENT, Operation::kOpen, true, 2, 2, DeviceFailureKind::kNone},
      {ENOENT, Operation::kOpen, false, 3, 3, DeviceFailureKind::kNone},
      {ENOTDIR, Operation::kOpen, true, 3, 3, DeviceFailureKind::kNone},
      {ELOOP, Operation::kOpen, true, 3, 3, DeviceFailureKind::kNone},
      {ENAMETOOLONG, Operation::kOpen, true, 3, 3, DeviceFailureKind::kNone},
      {EMFILE, Operation::kOpen, true, 4, 4, DeviceFailureKind::kNone},
      {ENFILE, Operation::kCreate, true, 4, 4, DeviceFailureKind::kNone},
      {EACCES, Operation::kOpen, true, 5, 5, DeviceFailureKind::kNone},
      {EPERM, Operation::kOpen, true, 5, 5, DeviceFailureKind::kNone},
      {EISDIR, Operation::kOpen, true, 5, 5, DeviceFailureKind::kNone},
      {ETXTBSY, Operation::kOpen, true, 5, 32, DeviceFailureKind::kNone},
      {EBUSY, Operation::kOpen, true, 5, 32, DeviceFailureKind::kNone},
      {ENOSPC, Operation::kCreate, true, 5, 82, DeviceFailureKind::kNone},
      {EDQUOT, Operation::kCreate, true, 5, 82, DeviceFailureKind::kNone},
      {EROFS, Operation::kCreate, true, 0, kGeneralFailure, DeviceFailureKind::kWriteProtected},
      {ENXIO, Operation::kOpen, true, 0, kGeneralFailure, DeviceFailureKind::kBadUnit},
      {ENODEV, Operation::kOpen, true, 0, kGeneralFailure, DeviceFailureKind::kBadUnit},
      {ENOMEDIUM, Operation::kRead, true, 0, kGeneralFailure, DeviceFailureKind::kNotReady},
      {EMEDIUMTYPE, Operation::kRead, true, 0, kGeneralFailure, DeviceFailureKind::kUnrecognisedMedium},
      {EIO, Operation::kWrite, true, 0, kGeneralFailure, DeviceFailureKind::kWriteFault},
      {EIO, Operation::kRead, true, 0, kGeneralFailure, DeviceFailureKind::kOther},
      {EINVAL, Operation::kSeek, true, kGeneralFailure, kGeneralFailure, DeviceFailureKind::kNone},
  };
  for (const Case& c : cases) {
    const HostError translated = TranslateErrno(c.error, c.operation, c.parent_exists, true);
    EXPECT_EQ(translated.result.error, c.code) << c.error;
    EXPECT_EQ(translated.extended, c.extended) << c.error;
    EXPECT_EQ(translated.result.failure.kind, c.failure) << c.error;
  }
}

}  // namespace
}  // namespace chtbcn::host
