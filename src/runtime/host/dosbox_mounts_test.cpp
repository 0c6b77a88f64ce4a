#include "runtime/host/dosbox_mounts.h"

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

// The drives as "C=/srv/c" (" ro" behind a read-only one, " cdrom" behind a
// CD-ROM, "@N" its line), joined by "; ".
std::string Drives(const DosboxMounts& read) {
  std::string text;
  for (const DosboxMount& m : read.mounts) {
    if (!text.empty()) text += "; ";
    text += std::string(1, m.letter) + "=" + m.folder + (m.read_only ? " ro" : "") + (m.cdrom ? " cdrom" : "") + "@" +
            std::to_string(m.line);
  }
  return text;
}

constexpr const char* kNoFolder = "its [autoexec] section mounts no folder";

TEST(DosboxMounts, Table) {
  struct Case {
    const char* what;
    std::string text;
    std::string drives;
    std::string problem = "";
    std::string notes = "";
  } cases[] = {
      {"plain", "[autoexec]\nmount c /srv/c\n", "C=/srv/c@2"},
      {"as DOSBox writes it, then the sysop's lines",
       "[sdl]\nfullscreen=false\n\n[autoexec]\n# Lines in this section will be run at startup.\n"
       "# You can put your MOUNT lines here.\nmount c /srv/bbs\nc:\ncd \\BBS\n",
       "C=/srv/bbs@7"},
      {"CR LF line ends", "[autoexec]\r\nmount c /srv/c\r\nmount d /srv/d \r\n", "C=/srv/c@2; D=/srv/d@3"},
      {"quoted folder with blanks", "[autoexec]\nmount d \"/srv/drive d\"\n", "D=/srv/drive d@2"},
      {"unterminated quote runs to the end", "[autoexec]\nmount d \"/srv/drive d\n", "D=/srv/drive d@2"},
      {"a quote inside a word is a byte of it", "[autoexec]\nmount d /srv/a\"b\n", "D=/srv/a\"b@2"},
      {"home", "[autoexec]\nmount c ~/dos/c\nmount d ~\n", "C=/home/sysop/dos/c@2; D=/home/sysop@3"},
      {"quoted home", "[autoexec]\nmount c \"~/dos c\"\n", "C=/home/sysop/dos c@2"},
      {"~user is another user's home", "[autoexec]\nmount c /srv/c\nmount d ~bob/d\n", "C=/srv/c@2",
       "line 3 names ~bob/d, another user's home, which is not looked up here; write the absolute folder"},
      {"a relative folder is DOSBox's working directory's", "[autoexec]\nmount c /srv/c\nmount d drives/d\n",
       "C=/srv/c@2",
       "line 3 mounts the relative folder drives/d, which DOSBox takes from the folder it is started in (not "
       "known here); write an absolute folder or ~/..."},
      {"the first unusable line is named", "[autoexec]\nmount c ./c\nmount d d\n", "",
       "line 2 mounts the relative folder ./c, which DOSBox takes from the folder it is started in (not known "
       "here); write an absolute folder or ~/..."},
      {"a byte-order mark right before [autoexec]", "\xEF\xBB\xBF[autoexec]\r\nmount c /srv/c\r\n", "",
       "it begins with a UTF-8 byte-order mark right before [autoexec], so DOSBox 0.74-3 runs nothing of that "
       "section and mounts no folder from it; save the file without the mark"},
      {"a byte-order mark before [AutoExec] and blanks", "\xEF\xBB\xBF  [AutoExec]\nmount c /srv/c\n", "",
       "it begins with a UTF-8 byte-order mark right before [autoexec], so DOSBox 0.74-3 runs nothing of that "
       "section and mounts no folder from it; save the file without the mark"},
      {"a byte-order mark before another first line",
       "\xEF\xBB\xBF[sdl]\nfullscreen=false\n[autoexec]\nmount c /srv/c\n", "C=/srv/c@4"},
      {"a byte-order mark before a comment", "\xEF\xBB\xBF# made by hand\n[autoexec]\nmount c /srv/c\n", "C=/srv/c@3"},
      {"options after the folder", "[autoexec]\nmount c /srv/c -freesize 1024 -label BBS\n", "C=/srv/c@2"},
      {"options before the letter", "[autoexec]\nmount -t cdrom -label CD e /srv/cd\n", "E=/srv/cd ro cdrom@2"},
      {"floppy and dir types", "[autoexec]\nmount a /srv/a -t floppy\nmount c /srv/c -t dir\n",
       "A=/srv/a@2; C=/srv/c@3"},
      {"cdrom is read-only, in any case", "[autoexec]\nmount e /srv/cd -T CDROM -usecd 0 -ioctl\n",
       "E=/srv/cd ro cdrom@2"},
      {"-ro", "[autoexec]\nmount c /srv/c -ro\n", "C=/srv/c ro@2"},
      {"an overlay is no drive of its own", "[autoexec]\nmount c /srv/c\nmount c /srv/o -t overlay\n"
       "mount d /srv/o -t overlay\n", "C=/srv/c@2", "",
       "C=line 3: mount c /srv/o -t overlay: a mount of type overlay is no folder of its own; skipped|"
       "D=line 4: mount d /srv/o -t overlay: a mount of type overlay is no folder of its own; skipped"},
      {"letter with colon, upper case", "[autoexec]\nmount D: /srv/d\n", "D=/srv/d@2"},
      {"command and section in any case", "[AUTOEXEC]\nMOUNT C /srv/c\nMount d /srv/d\n",
       "C=/srv/c@2; D=/srv/d@3"},
      {"DOSBox's own program named in full", "[autoexec]\n@Z:\\MOUNT.COM c /srv/c\nmount.com d /srv/d\n",
       "C=/srv/c@2; D=/srv/d@3"},
      {"comments and rem", "[autoexec]\n# mount c /srv/x\nrem mount d /srv/x\nREM mount e /srv/x\n"
       "echo mount f /srv/x\nmount g /srv/g\n", "G=/srv/g@6"},
      {"indented lines", "[autoexec]\n  \tmount c /srv/c\t\n", "C=/srv/c@2"},
      {"a letter mounted twice keeps its first folder", "[autoexec]\nmount c /srv/one\nmount c /srv/two\n",
       "C=/srv/one@2"},
      {"mount -u removes, then the letter can be mounted again",
       "[autoexec]\nmount c /srv/one\nmount d /srv/d\nmount -u c\nmount c /srv/two\n",
       "D=/srv/d@3; C=/srv/two@5"},
      {"mount -u behind the letter", "[autoexec]\nmount c /srv/c\nmount d /srv/d\nmount c -u\n", "D=/srv/d@3"},
      {"Z: is DOSBox's own", "[autoexec]\nmount z /srv/z\nmount -u z\nmount y /srv/y\n", "Y=/srv/y@4"},
      {"no folder, a bad letter, nothing", "[autoexec]\nmount c\nmount cd /srv/x\nmount 1 /srv/x\nmount\n"
       "mount d /srv/d\n", "D=/srv/d@6"},
      {"nothing after exit runs", "[autoexec]\nmount c /srv/c\nexit\nmount d /srv/d\n", "C=/srv/c@2"},
      {"[autoexec] not last", "[autoexec]\nmount c /srv/c\n[dos]\nmount d /srv/d\n", "C=/srv/c@2"},
      {"[autoexec] twice: one section", "[autoexec]\nmount c /srv/c\n[dos]\nxms=true\n[autoexec]\nmount d /srv/d\n",
       "C=/srv/c@2; D=/srv/d@6"},
      {"mount lines outside [autoexec]", "mount c /srv/c\n[dos]\nmount d /srv/d\n[autoexec]\n", "", kNoFolder},
      {"a section name with blanks", "[ AutoExec ]\nmount c /srv/c\n", "C=/srv/c@2"},
      {"no last line end", "[autoexec]\nmount c /srv/c", "C=/srv/c@2"},
      {"imgmount is noted and skipped",
       "[autoexec]\nimgmount d /srv/cd.iso -t iso\nIMGMOUNT.COM a floppy.img -t floppy\nmount c /srv/c\n",
       "C=/srv/c@4", "",
       "D=line 2: imgmount d /srv/cd.iso -t iso: a disk image cannot be reached from the host; skipped|"
       "A=line 3: IMGMOUNT.COM a floppy.img -t floppy: a disk image cannot be reached from the host; skipped"},
      {"only imgmount", "[autoexec]\nimgmount c /srv/hd.img\n", "", kNoFolder,
       "C=line 2: imgmount c /srv/hd.img: a disk image cannot be reached from the host; skipped"},
      {"no mounts", "[sdl]\nfullscreen=false\n[autoexec]\n# You can put your MOUNT lines here.\n", "", kNoFolder},
      {"no [autoexec]", "[sdl]\nfullscreen=false\n", "", kNoFolder},
      {"every drive removed again", "[autoexec]\nmount c /srv/c\nmount -u c\n", "", kNoFolder},
      {"empty file", "", "", kNoFolder},
  };
  for (const Case& c : cases) {
    const DosboxMounts read = ReadDosboxMounts(c.text, std::string("/home/sysop"));
    EXPECT_EQ(Drives(read), c.drives) << c.what;
    EXPECT_EQ(read.problem, c.problem) << c.what;
    std::string notes;
    for (const DriveNote& note : read.notes) {
      notes += (notes.empty() ? "" : "|") + (note.letter == 0 ? std::string() : std::string(1, note.letter) + "=") +
               note.text;
    }
    EXPECT_EQ(notes, c.notes) << c.what;
  }
}

TEST(DosboxMounts, HomeNeededButNotSet) {
  const std::string text = "[autoexec]\nmount c /srv/c\nmount d ~/d\n";
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const DosboxMounts read = ReadDosboxMounts(text, home);
    EXPECT_EQ(read.problem, "line 3 names ~/d, and HOME is not set");
  }
  EXPECT_EQ(ReadDosboxMounts(text, std::string("/h")).problem, "");
  // A folder given in full needs no HOME.
  EXPECT_EQ(Drives(ReadDosboxMounts("[autoexec]\nmount c /srv/c\n", std::nullopt)), "C=/srv/c@2");
}

}  // namespace
}  // namespace chtbcn::host
