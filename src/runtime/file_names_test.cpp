#include "runtime/file_names.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "testing/fake_platform.h"

namespace chtbcn {
namespace {

// "\AAAAAAAA" and then `separators` backslashes.
std::string Rooted(std::size_t separators) {
  std::string name = "\\AAAAAAAA";
  name.append(separators, '\\');
  return name;
}

// The full name, or "error N".
std::string Complete(testing::FakePlatform& pc, const std::string& name) {
  try {
    const ClassifiedName classified = ClassifyName(name, pc);
    if (classified.device != Device::kNone) {
      return "device " + std::to_string(static_cast<int>(classified.device)) + " [" + classified.option + "]";
    }
    return classified.full_name;
  } catch (const RunFailure& failure) {
    return "error " + std::to_string(failure.code - msg::kErrorClass);
  }
}

TEST(FileNames, Rules) {
  testing::FakePlatform pc;  // current drive C, current directory BBS
  pc.drives['D'].current_directory = std::nullopt;  // a drive whose directory cannot be had
  pc.drives['A'].current_directory = "";
  const std::string long_name(130, 'A');
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"CHTBCN.CFG", "C:\\BBS\\CHTBCN.CFG"},
      {"c:/bbs/NODE.DAT", "C:/BBS/NODE.DAT"},
      {"/NODE.DAT", "C:/NODE.DAT"},                // an empty node directory
      {"nodes\\/NODE.DAT", "C:\\BBS\\NODES\\/NODE.DAT"},  // "\" and "/" in a row both stay
      {"c:\\\\x", "C:\\\\X"},
      {"a:chat.bbs", "A:\\CHAT.BBS"},             // drive letter in upper case, its own directory
      {"D:CHAT", "error 68"},
      {"D:\\CHAT", "D:\\CHAT"},                   // absolute: no directory is needed
      // Dots and extensions.
      {"..\\X.BBS", "C:\\X.BBS"},
      {".\\X.BBS", "C:\\BBS\\X.BBS"},
      {"\\A\\.\\B\\..\\C", "C:\\A\\C"},
      {"..\\..\\X", "error 64"},                  // above the root
      {"...\\X", "error 64"},
      {".BBS", "error 64"},                       // an empty base name
      {"BULL.TXT.BBS", "error 64"},
      {"chat.bbsx", "C:\\BBS\\CHAT.BBS"},          // extension characters after the third dropped
      {"ABCDEFGHIJ", "C:\\BBS\\ABCDEFGH.IJ"},      // ten letters: eight, ".", two
      {"ABCDEFGHI.BBS", "error 64"},               // nine letters, then a second "."
      {"synchronet\\node.dat", "C:\\BBS\\SYNCHRON.ET\\NODE.DAT"},
      // Characters.
      {"my chat.bbs", "C:\\BBS\\MY CHAT.BBS"},
      {"A+B.BBS", "error 64"},
      {"A[B.BBS", "error 64"},
      {"A\x01" "B", "error 64"},
      {"A\"B", "error 64"},
      {"AB:C", "error 64"},
      {"X:Y", "error 68"},  // drive X, which is not there
      {"*.BBS", "error 64"},
      {"D?R\\X.BBS", "C:\\BBS\\D?R\\X.BBS"},     // a wildcard outside the last part stays
      {"\xe9t\xe9.bbs", "C:\\BBS\\\xe9T\xe9.BBS"},  // bytes 80h-FFh unchanged
      // Length: at most 129 characters in all.
      {Rooted(100), "C:" + Rooted(100)},
      {Rooted(118), "C:" + Rooted(118)},  // 129 characters
      {Rooted(119), "error 64"},
      {long_name, "C:\\BBS\\AAAAAAAA.AAA"},
      // Devices: five characters or more, the fifth a colon.
      {"SCRN:.BBS", "device 2 [.BBS]"},
      {"scrn:", "device 2 []"},
      {"pipe:/NODE.DAT", "device 9 [/NODE.DAT]"},
      {"LPT3:x", "device 8 [x]"},
      {"CONS.BBS", "C:\\BBS\\CONS.BBS"},
      {"CONS", "C:\\BBS\\CONS"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(pc, c.name), c.expected) << c.name;
}

// The limit of 129 characters counts the full name as if the current directory
// were the root: the characters of the current directory in front never count,
// so a deep working directory never makes a name too long by itself.
TEST(FileNames, LimitCountedFromTheCurrentDirectory) {
  testing::FakePlatform pc;
  const std::string deep = std::string(120, 'D') + "\\" + std::string(200, 'E');
  const std::string bbs = "BBS\\" + std::string(120, 'X');
  // "AAAAAAAA", `separators` backslashes, "B": behind "C:\\", 9 + separators characters.
  auto relative = [](std::size_t separators) { return "AAAAAAAA" + std::string(separators, '\\') + "B"; };
  struct Case {
    std::string current_directory;
    std::string name;
    std::string expected;
  } cases[] = {
      {deep, "NODE.DAT", "C:\\" + deep + "\\NODE.DAT"},
      {"", "NODE.DAT", "C:\\NODE.DAT"},
      {"home\\sysop", "..\\NODE.DAT", "C:\\home\\NODE.DAT"},  // put in front as the platform gives it
      // 129 characters counted from the current directory, and one more.
      {deep, relative(117), "C:\\" + deep + "\\" + relative(117)},
      {deep, relative(118), "error 64"},
      {"", relative(117), "C:\\" + relative(117)},
      {"", relative(118), "error 64"},
      // ".." takes parts of the current directory away; what it leaves still does not count.
      {bbs, "..\\" + relative(117), "C:\\BBS\\" + relative(117)},
      {bbs, "..\\" + relative(118), "error 64"},
      {bbs, "X\\..\\" + relative(117), "C:\\" + bbs + "\\" + relative(117)},
      {bbs, "..\\..\\" + relative(117), "C:\\" + relative(117)},
  };
  for (const Case& c : cases) {
    pc.drives['C'].current_directory = c.current_directory;
    EXPECT_EQ(Complete(pc, c.name), c.expected) << c.current_directory.size() << " " << c.name;
  }
}

// A host whose drive D: is one of DOSBox's, which takes a '+' in a name.
class PlusOnD : public testing::FakePlatform {
 public:
  bool TakesPlusInNames(char drive) override { return drive == 'D'; }
};

TEST(FileNames, APlusOnlyWhereTheDriveTakesIt) {
  PlusOnD pc;
  pc.drives['D'].current_directory = "";
  EXPECT_EQ(Complete(pc, "D:\\c++cha~1.bbs"), "D:\\C++CHA~1.BBS");
  EXPECT_EQ(Complete(pc, "D:c++\\x+y"), "D:\\C++\\X+Y");
  EXPECT_EQ(Complete(pc, "C:\\c++cha~1.bbs"), "error 64");
  EXPECT_EQ(Complete(pc, "D:\\a,b"), "error 64") << "only the '+'";
}

}  // namespace
}  // namespace chtbcn
