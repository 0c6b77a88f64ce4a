#include "runtime/host/posix/posix_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/posix/posix_files.h"

namespace chtbcn::host {
namespace {

// A temporary tree, named by its real path.
class Tree {
 public:
  Tree() {
    char pattern[] = "/tmp/chtbcn-drives-XXXXXX";
    char* made = ::mkdtemp(pattern);
    char* real = made ? ::realpath(made, nullptr) : nullptr;
    root_ = real ? real : "/nonexistent";
    std::free(real);
  }
  ~Tree() { EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }
  std::string operator()(const std::string& rest) const { return root_ + "/" + rest; }
  void Directory(const std::string& rest) const {
    EXPECT_EQ(std::system(("mkdir -p '" + (*this)(rest) + "'").c_str()), 0);
  }
  void File(const std::string& rest, const std::string& bytes = "") const {
    const int fd = ::open((*this)(rest).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void Link(const std::string& target, const std::string& rest) const {
    EXPECT_EQ(::symlink((*this)(target).c_str(), (*this)(rest).c_str()), 0);
  }

 private:
  std::string root_;
};

// A host path as DOS gives a directory: without its leading separator, parts joined by '\'.
std::string Dos(const std::string& path) {
  std::string text = path.substr(1);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// NAME=value strings as `environ` holds them.
class Environment {
 public:
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (const std::string& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

// The letters that exist, each as "C" or "C*" for the current drive, "C-" for
// one that is not ready, "C=ro" for a read-only one, with its current directory.
std::string Describe(const PosixDrives& table, const std::string& working_directory) {
  std::string text;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const PosixDrive* drive = table.Find(letter);
    if (drive == nullptr) continue;
    if (!text.empty()) text += " ";
    text += letter;
    if (letter == table.current()) text += "*";
    if (drive->root.empty()) text += "-";
    if (drive->read_only) text += "=ro";
    if (letter == table.current()) text += "(" + table.CurrentDirectory(letter, working_directory).value_or("?") + ")";
  }
  return text;
}

TEST(DriveTable, CurrentDriveAndDirectories) {
  Tree t;
  t.Directory("c/BBS/NODE1");
  t.Directory("cc/x");
  t.Directory("c/BBS/d/TEXT");
  t.Directory("e");
  t.Directory("Drive Mixed/sub");
  t.Link("c", "link-to-c");
  t.File("plain");
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string working_directory;
    std::string table;  // Describe(); "" when the run cannot go on
    std::string report = "";
  } cases[] = {
      {"one drive", {"CHTBCN_DRIVE_C=" + t("c")}, t("c/BBS/NODE1"), "C*(BBS\\NODE1)"},
      {"at the root", {"CHTBCN_DRIVE_C=" + t("c")}, t("c"), "C*()"},
      {"two drives, the other at its root", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_E=" + t("e")},
       t("e"), "C E*()"},
      {"whole components: c does not hold cc", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("cc")},
       t("cc/x"), "C D*(x)"},
      {"the deepest folder wins", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("c/BBS/d")},
       t("c/BBS/d/TEXT"), "C D*(TEXT)"},
      {"the outer drive outside the inner folder", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("c/BBS/d")},
       t("c/BBS"), "C*(BBS) D"},
      {"a folder named by a symbolic link", {"CHTBCN_DRIVE_L=" + t("link-to-c")}, t("c/BBS"), "L*(BBS)"},
      {"a folder with a trailing separator and a dot part", {"CHTBCN_DRIVE_C=" + t("c") + "/./"}, t("c/BBS"),
       "C*(BBS)"},
      {"two letters, one folder: the first", {"CHTBCN_DRIVE_Q=" + t("c"), "CHTBCN_DRIVE_F=" + t("c")}, t("c"),
       "F*() Q"},
      {"case and blanks as the host has them", {"CHTBCN_DRIVE_M=" + t("Drive Mixed")}, t("Drive Mixed/sub"),
       "M*(sub)"},
      {"the host root", {"CHTBCN_DRIVE_R=/"}, t("c/BBS"), "R*(" + Dos(t("c/BBS")) + ")"},
      {"missing and non-directory folders are not ready",
       {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("gone"), "CHTBCN_DRIVE_E=" + t("plain")}, t("c"),
       "C*() D- E-"},
      {"an empty value maps nothing", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D="}, t("c"), "C*()"},
      {"lower case is not read", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_d=" + t("e")}, t("c"), "C*()"},
      {"not on a drive", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("gone")}, t("e"), "",
       "Working directory not on a drive"},
      {"not on a drive: the inner folder alone", {"CHTBCN_DRIVE_D=" + t("c/BBS/d")}, t("c/BBS"), "",
       "Working directory not on a drive"},
      {"no working directory", {"CHTBCN_DRIVE_C=" + t("c")}, "", "", "Working directory not on a drive"},
      {"a relative folder", {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=srv/d"}, t("c"), "",
       "Drive folder not absolute"},
  };
  for (const Case& c : cases) {
    const Environment environment(c.environment);
    const std::optional<std::string> working =
        c.working_directory.empty() ? std::nullopt : std::optional<std::string>(c.working_directory);
    const PosixDrives table = PosixDrives::Build(environment.get(), working);
    EXPECT_TRUE(table.mapped()) << c.what;
    EXPECT_EQ(table.problem() ? table.problem()->report : "", c.report) << c.what;
    if (!table.problem()) {
      EXPECT_EQ(Describe(table, c.working_directory), c.table) << c.what;
    }
  }
}

TEST(DriveTable, WhatTheSysopIsTold) {
  Tree t;
  t.Directory("c");
  t.File("plain");
  const Environment environment(
      {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("gone"), "CHTBCN_DRIVE_E=" + t("plain")});
  const PosixDrives table = PosixDrives::Build(environment.get(), t("plain"));
  ASSERT_TRUE(table.problem().has_value());
  EXPECT_EQ(table.problem()->detail, "the working directory " + t("plain") + " is on no drive; the drives are C: " +
                                         t("c") + ", D: " + t("gone") + " (not ready), E: " + t("plain") +
                                         " (not ready)");
  const PosixDrives usable = PosixDrives::Build(environment.get(), t("c"));
  EXPECT_EQ(usable.Find('D')->not_ready, t("gone") + ": No such file or directory");
  EXPECT_EQ(usable.Find('E')->not_ready, t("plain") + " is not a directory");
  EXPECT_EQ(usable.Find('e')->origin, "CHTBCN_DRIVE_E");

  const Environment relative({"CHTBCN_DRIVE_C=srv/c"});
  EXPECT_EQ(PosixDrives::Build(relative.get(), t("c")).problem()->detail,
            "CHTBCN_DRIVE_C=srv/c: the folder of a drive is an absolute path");

  const Environment odd({"CHTBCN_DRIVE_c=/x", "CHTBCN_DRIVE_CD=/x", "CHTBCN_DRIVE_=/x"});
  const PosixDrives none = PosixDrives::Build(odd.get(), t("c"));
  EXPECT_FALSE(none.mapped());
  ASSERT_EQ(none.notes().size(), 3u);
  EXPECT_EQ(none.notes()[0].text, "CHTBCN_DRIVE_c is not read: a drive variable ends in one letter A to Z");
}

TEST(DriveTable, MentionedOnlyByItsOwnVariables) {
  struct Case {
    std::vector<std::string> environment;
    bool mentioned;
  };
  const Case cases[] = {
      {{}, false},
      {{"HOME=/root", "PATH=/bin", "COLUMNS=80"}, false},
      {{"CHTBCN_DRIVE_D=/srv/d"}, true},
      {{"PATH=/bin", "CHTBCN_DRIVE_=/x"}, true},  // read, to tell the sysop it is not
      {{"CHTBCN_DRIVE_C="}, true},
      {{"CHTBCN_DOSBOX_CONF=/etc/dosbox.conf"}, true},
      {{"CHTBCN_DOSBOX_CONF="}, true},
      {{"CHTBCN_DOSBOX_CONFIG=/etc/dosbox.conf", "CHTBCN_DOSBOX_CONF"}, false},
      {{"CHTBCN_DRIVE", "CHTBCN_DRIVES=/x", "chtbcn_drive_d=/x", "XCHTBCN_DRIVE_D=/x"}, false},
  };
  for (const Case& c : cases) {
    const Environment environment(c.environment);
    EXPECT_EQ(PosixDrives::Mentioned(environment.get()), c.mentioned) << ::testing::PrintToString(c.environment);
  }
  EXPECT_FALSE(PosixDrives::Mentioned(nullptr));
}

TEST(DriveTable, WithoutVariablesTheHostRootIsC) {
  const Environment environment({"HOME=/root", "CHTBCN_DRIVE_C=", "CHTBCN_DOSBOX_CONF=", "PATH=/bin"});
  for (const PosixDrives& table : {PosixDrives(), PosixDrives::FromEnvironment(environment.get()),
                                   PosixDrives::Build(environment.get(), std::string("/srv/bbs"))}) {
    EXPECT_FALSE(table.mapped());
    EXPECT_FALSE(table.problem().has_value());
    EXPECT_EQ(Describe(table, "/srv/bbs"), "C*(srv\\bbs)");
    EXPECT_EQ(table.Find('C')->root, "/");
    EXPECT_EQ(table.Refusal("C:\\SRV\\X", true), 0);
  }
}

TEST(DriveTable, DosboxConfiguration) {
  Tree t;
  t.Directory("conf/drives/c/BBS");
  t.Directory("home/dos d");
  t.Directory("cd");
  t.Directory("var-c");
  t.Directory("conf/a-directory.conf");
  t.File("conf/dosbox.conf",
         "[sdl]\nfullscreen=false\n[autoexec]\nmount c " + t("conf/drives/c") + "\r\nmount d \"~/dos d\" -freesize 100\n"
         "imgmount f disk.img\nmount e " + t("cd") + " -t cdrom\n");
  t.File("conf/empty.conf", "[autoexec]\n# You can put your MOUNT lines here.\n");
  t.File("conf/relative.conf", "[autoexec]\nmount c drives/c\n");
  const std::string home = "HOME=" + t("home");
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string working_directory;
    std::string table;
    std::string detail = "";  // of the problem
  } cases[] = {
      {"its drives", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/dosbox.conf")}, t("conf/drives/c/BBS"),
       "C*(BBS) D E=ro"},
      {"named relative to the working directory", {home, "CHTBCN_DOSBOX_CONF=../../dosbox.conf"},
       t("conf/drives/c"), "C*() D E=ro"},
      {"a variable wins for its letter", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/dosbox.conf"),
                                          "CHTBCN_DRIVE_C=" + t("var-c"), "CHTBCN_DRIVE_E=" + t("cd")},
       t("var-c"), "C*() D E"},
      {"variables add letters", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/dosbox.conf"), "CHTBCN_DRIVE_Q=" + t("var-c")},
       t("var-c"), "C D E=ro Q*()"},
      {"missing", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/gone.conf")}, t("cd"), "",
       t("conf/gone.conf") + ": No such file or directory"},
      {"a directory", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/a-directory.conf")}, t("cd"), "",
       t("conf/a-directory.conf") + ": it is a directory"},
      {"a device", {home, "CHTBCN_DOSBOX_CONF=/dev/null"}, t("cd"), "", "/dev/null: it is not a regular file"},
      {"no mount line", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/empty.conf")}, t("cd"), "",
       t("conf/empty.conf") + ": its [autoexec] section mounts no folder"},
      {"a relative folder", {home, "CHTBCN_DOSBOX_CONF=" + t("conf/relative.conf")}, t("conf/drives/c"), "",
       t("conf/relative.conf") + ": line 2 mounts the relative folder drives/c, which DOSBox takes from the folder "
                                 "it is started in (not known here); write an absolute folder or ~/..."},
      {"no HOME for ~", {"CHTBCN_DOSBOX_CONF=" + t("conf/dosbox.conf")}, t("cd"), "",
       t("conf/dosbox.conf") + ": line 5 names ~/dos d, and HOME is not set"},
  };
  for (const Case& c : cases) {
    const Environment environment(c.environment);
    const PosixDrives table = PosixDrives::Build(environment.get(), c.working_directory);
    EXPECT_EQ(table.problem() ? table.problem()->detail : "", c.detail) << c.what;
    if (table.problem()) {
      EXPECT_EQ(table.problem()->report, "DOSBox configuration unusable") << c.what;
    } else {
      EXPECT_EQ(Describe(table, c.working_directory), c.table) << c.what;
    }
  }
  const Environment environment({home, "CHTBCN_DOSBOX_CONF=" + t("conf/dosbox.conf")});
  const PosixDrives table = PosixDrives::Build(environment.get(), t("cd"));
  EXPECT_EQ(table.Find('C')->root, t("conf/drives/c"));
  EXPECT_EQ(table.Find('D')->root, t("home/dos d"));
  EXPECT_EQ(table.Find('D')->origin, t("conf/dosbox.conf") + " line 5");
  ASSERT_EQ(table.notes().size(), 1u);
  EXPECT_EQ(table.notes()[0].text, t("conf/dosbox.conf") +
                                  " line 6: imgmount f disk.img: a disk image cannot be reached from the host; skipped");
}

// The files of a run through the drive table, on real folders.
TEST(DriveTable, FilesOnTheDrives) {
  Tree t;
  t.Directory("c/BBS/Nodes");
  t.Directory("cd/TEXT");
  t.File("c/BBS/Nodes/node.dat", "record");
  t.File("cd/TEXT/CHAT.BBS", "old");
  const Environment environment(
      {"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("gone"), "CHTBCN_DRIVE_E=" + t("cd"), "CHTBCN_DRIVE_F=/"});
  PosixDrives drives = PosixDrives::Build(environment.get(), t("c/BBS"));
  // E: as a CD-ROM.
  Environment with_cd({"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("gone"), "CHTBCN_DRIVE_F=/", "HOME=/",
                       "CHTBCN_DOSBOX_CONF=" + t("cd.conf")});
  t.File("cd.conf", "[autoexec]\nmount e " + t("cd") + " -t cdrom\n");
  PosixDrives cd_drives = PosixDrives::Build(with_cd.get(), t("c/BBS"));
  ASSERT_FALSE(cd_drives.problem().has_value());

  PosixFiles files;
  files.UseDrives(cd_drives);
  struct Case {
    const char* what;
    std::string full_name;
    Access access;
    bool create;
    uint16_t error;       // 0: opened
    DeviceFailureKind failure = DeviceFailureKind::kNone;
  } cases[] = {
      {"found by case below the drive's folder", "C:\\BBS\\NODES\\NODE.DAT", Access::kReadWrite, false, 0},
      {"the same name on F: at the host root", "F:" + t("c/BBS/Nodes/node.dat"), Access::kRead, false, 0},
      {"missing file", "C:\\BBS\\NODES\\GONE.DAT", Access::kRead, false, dos::kFileNotFound},
      {"unmapped letter", "G:\\BBS\\NODE.DAT", Access::kRead, false, dos::kPathNotFound},
      {"unmapped letter, create", "G:\\BBS\\NODE.DAT", Access::kRead, true, dos::kPathNotFound},
      {"read on the CD-ROM", "E:\\TEXT\\CHAT.BBS", Access::kRead, false, 0},
      {"write on the CD-ROM", "E:\\TEXT\\CHAT.BBS", Access::kWrite, false, dos::kAccessDenied},
      {"read and write on the CD-ROM", "E:\\TEXT\\CHAT.BBS", Access::kReadWrite, false, dos::kAccessDenied},
      {"create on the CD-ROM", "E:\\TEXT\\NEW.BBS", Access::kWrite, true, dos::kAccessDenied},
      {"not ready", "D:\\NODE.DAT", Access::kRead, false, 0, DeviceFailureKind::kNotReady},
      {"not ready, create", "D:\\NODE.DAT", Access::kWrite, true, 0, DeviceFailureKind::kNotReady},
  };
  for (const Case& c : cases) {
    const DosResult result = c.create ? files.Create(c.full_name) : files.Open(c.full_name, c.access);
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.failure.kind, c.failure) << c.what;
    if (c.error == dos::kAccessDenied) {
      EXPECT_EQ(files.ExtendedError(), dos::kAccessDenied) << c.what;
    }
    if (result.ok()) files.Close(static_cast<uint16_t>(result.value));
  }
  // The sysop's words come with a refusal only.
  std::string why = "as it was";
  EXPECT_EQ(cd_drives.Refusal("E:\\TEXT\\CHAT.BBS", false, &why), 0);
  EXPECT_EQ(cd_drives.Refusal("C:\\BBS\\NEW.BBS", true, &why), 0);
  EXPECT_EQ(cd_drives.Refusal("G:\\NEW.BBS", true, &why), 0);
  EXPECT_EQ(why, "as it was");
  EXPECT_EQ(cd_drives.Refusal("e:\\TEXT\\CHAT.BBS", true, &why), EACCES);
  EXPECT_EQ(why, "drive E: (" + t("cd.conf") + " line 2) is read-only");
  EXPECT_EQ(cd_drives.Refusal("D:\\NODE.DAT", false, &why), ENOMEDIUM);
  EXPECT_EQ(why, "drive D: (CHTBCN_DRIVE_D) is not ready: " + t("gone") + ": No such file or directory");
  EXPECT_EQ(cd_drives.Refusal("D:\\NODE.DAT", true), ENOMEDIUM);
  struct stat info;
  EXPECT_NE(::stat(t("cd/TEXT/NEW.BBS").c_str(), &info), 0) << "nothing created on the CD-ROM";
  EXPECT_NE(::stat(t("gone").c_str(), &info), 0);

  // A create on a drive that can take it lands in the drive's folder.
  files.UseDrives(drives);
  const DosResult created = files.Create("E:\\TEXT\\NEW.BBS");
  ASSERT_TRUE(created.ok());
  files.Close(static_cast<uint16_t>(created.value));
  EXPECT_EQ(::stat(t("cd/TEXT/NEW.BBS").c_str(), &info), 0);
  EXPECT_EQ(LookUp("E:\\TEXT\\chat.bbs", drives)->path, t("cd/TEXT/CHAT.BBS"));
  EXPECT_EQ(LookUp("E:\\", drives)->path, t("cd"));
  EXPECT_FALSE(LookUp("C:\\BBS", PosixDrives::Build(Environment({"CHTBCN_DRIVE_E=/"}).get(), "/")).has_value());
}

// The current directory as the platform gives it, from the process's own.
TEST(DriveTable, CurrentDirectoryOfTheProcess) {
  Tree t;
  t.Directory("c/BBS/Node 1");
  char* before = ::getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(::chdir(t("c/BBS/Node 1").c_str()), 0);
  const Environment environment({"CHTBCN_DRIVE_C=" + t("c"), "CHTBCN_DRIVE_D=" + t("c/BBS")});
  PosixFiles files;
  files.UseDrives(PosixDrives::FromEnvironment(environment.get()));
  EXPECT_EQ(files.drives().current(), 'D');
  EXPECT_EQ(files.CurrentDirectory('D').value_or("?"), "Node 1");
  EXPECT_EQ(files.CurrentDirectory('C').value_or("?"), "");
  EXPECT_FALSE(files.CurrentDirectory('E').has_value());
  PosixFiles unmapped;
  EXPECT_EQ(unmapped.CurrentDirectory('C').value_or("?"), Dos(t("c/BBS/Node 1")));
  EXPECT_FALSE(unmapped.CurrentDirectory('D').has_value());
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
}

}  // namespace
}  // namespace chtbcn::host
