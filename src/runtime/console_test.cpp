#include "runtime/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_platform.h"

namespace chtbcn {
namespace {

using testing::FakePlatform;

// A console writer on the fake screen, with the cursor where a test puts it.
struct Screen {
  explicit Screen(uint8_t row = 1, uint8_t column = 1) {
    pc.cursor = CursorPosition{row, column};
  }
  Console& Start() {
    console.SetUpScreen();
    console.DetectConsole();
    return console;
  }
  FakePlatform pc;
  Console console{pc};
};

std::string Trimmed(const std::string& row) { return row.substr(0, row.find_last_not_of(' ') + 1); }

TEST(ConsoleScreen, ControlTable) {
  struct Case {
    uint8_t row, column;
    std::string text;
    uint8_t end_row, end_column;
    std::string row_text;  // the start row afterwards
  } cases[] = {
      {1, 1, "AB\x07" "C", 1, 4, "ABC"},
      {1, 1, "\tX", 1, 10, "        X"},
      {1, 8, "\tX", 1, 10, "        X"},  // at least one blank
      {1, 9, "\t", 1, 17, ""},
      {3, 5, "A\nB", 4, 2, "    A"},
      {3, 5, "A\rB", 4, 2, "    A"},
      {5, 7, "\x0b" "Z", 1, 2, ""},
      {5, 80, "\x1c", 6, 1, ""},   // right from column W: next row
      {24, 80, "\x1c", 24, 80, ""},  // bottom right of the window: stays
      {5, 1, "\x1d", 4, 80, ""},   // left from column 1: row above, column W
      {1, 1, "\x1d", 1, 1, ""},
      {1, 3, "\x1e", 1, 3, ""},    // up on the top row: stays
      {24, 3, "\x1f", 24, 3, ""},  // down on the window's bottom row: stays
      {6, 3, "\x1e\x1f\x1f", 7, 3, ""},
  };
  for (const Case& c : cases) {
    Screen screen(c.row, c.column);
    screen.Start().WriteText(c.text);
    const CursorPosition at = screen.console.writer_cursor();
    EXPECT_EQ(at.row, c.end_row) << c.text;
    EXPECT_EQ(at.column, c.end_column) << c.text;
    if (!c.row_text.empty()) {
      EXPECT_EQ(Trimmed(screen.pc.Row(c.row)), c.row_text) << c.text;
    }
  }
  Screen bell;
  bell.Start().WriteText("\x07");
  EXPECT_EQ(bell.pc.standard_output, "\x07");
}

TEST(ConsoleScreen, FormFeedBlanksTheWindowOnly) {
  Screen screen(10, 10);
  screen.pc.FillScreen('#');
  screen.Start().WriteText("\x0cQ");
  EXPECT_EQ(Trimmed(screen.pc.Row(1)), "Q");
  EXPECT_EQ(Trimmed(screen.pc.Row(24)), "");
  EXPECT_EQ(screen.pc.Row(25), std::string(80, '#'));
}

TEST(ConsoleScreen, WrapsAtColumnPastTheWidth) {
  Screen screen;
  Console& console = screen.Start();
  console.WriteText(std::string(80, 'a'));
  EXPECT_EQ(console.writer_cursor().row, 1);
  EXPECT_EQ(console.writer_cursor().column, 81);  // pending wrap
  EXPECT_EQ(screen.pc.cursor.column, 80);         // the hidden cursor stays in column W
  console.EndLine();
  EXPECT_EQ(console.writer_cursor().row, 2);  // W characters and a line end: one row
  console.WriteText(std::string(80, 'b'));
  console.WriteText("c");  // a text at column W+1 does not fit: a line end first
  EXPECT_EQ(screen.pc.Row(2), std::string(80, 'b'));
  EXPECT_EQ(Trimmed(screen.pc.Row(3)), "c");
  // Within one text, the character after column W wraps.
  Screen wrap;
  wrap.Start().WriteText(std::string(81, 'w'));
  EXPECT_EQ(Trimmed(wrap.pc.Row(2)), "w");
}

TEST(ConsoleScreen, FitRule) {
  struct Case {
    uint8_t column;
    std::size_t length;
    uint8_t text_row;  // where the text begins
    uint8_t text_column;
  } cases[] = {
      {61, 20, 5, 61}, {61, 21, 6, 1}, {1, 300, 5, 1}, {2, 79, 5, 2}, {2, 80, 6, 1}, {2, 256, 6, 1},
  };
  for (const Case& c : cases) {
    Screen screen(5, c.column);
    screen.Start().WriteText(std::string(c.length, 'x'));
    EXPECT_EQ(screen.pc.CellAt(c.text_row, c.text_column).character, 'x') << c.column << " " << c.length;
    if (c.text_column > 1) {
      EXPECT_EQ(screen.pc.CellAt(c.text_row, c.text_column - 1).character, ' ');
    }
  }
}

TEST(ConsoleScreen, ScrollingLeavesTheBottomRowAlone) {
  Screen screen(24, 1);
  screen.pc.FillScreen('#');
  Console& console = screen.Start();
  console.WriteLine("first");
  EXPECT_EQ(screen.pc.Row(23).substr(0, 6), "first#");  // the rest of a row is not blanked
  EXPECT_EQ(Trimmed(screen.pc.Row(24)), "");
  EXPECT_EQ(screen.pc.Row(25), std::string(80, '#'));
  EXPECT_EQ(console.writer_cursor().row, 24);
}

TEST(ConsoleScreen, StartOnTheBottomRow) {
  Screen screen(25, 1);
  for (int row = 1; row <= 25; ++row) {
    screen.pc.PutCells(static_cast<uint8_t>(row), 1, reinterpret_cast<const uint8_t*>("row"), 3, 7);
    screen.pc.PutCells(static_cast<uint8_t>(row), 4, reinterpret_cast<const uint8_t*>(std::to_string(row).c_str()),
                       std::to_string(row).size(), 7);
  }
  screen.pc.cursor = CursorPosition{25, 1};
  Console& console = screen.Start();
  EXPECT_EQ(screen.pc.scrolls, 0u);  // nothing happens before the first output
  console.WriteLine("ChatBeacon v1.0");
  console.WriteLine("credit");
  EXPECT_EQ(Trimmed(screen.pc.Row(1)), "row4");
  EXPECT_EQ(Trimmed(screen.pc.Row(22)), "ChatBeacon v1.0");
  EXPECT_EQ(Trimmed(screen.pc.Row(23)), "credit");
  EXPECT_EQ(Trimmed(screen.pc.Row(24)), "");
  EXPECT_EQ(Trimmed(screen.pc.Row(25)), "row25");
  console.Finish();
  EXPECT_EQ(screen.pc.cursor.row, 24);
  EXPECT_EQ(screen.pc.cursor.column, 1);
}

TEST(ConsoleScreen, FirstScreenActionSequence) {
  struct Case {
    Adapter adapter;
    uint8_t mode, columns, rows;
    bool text, enhanced;
    bool mode_set;
    std::vector<uint8_t> palette;
  } cases[] = {
      {Adapter::kVga, 3, 80, 25, true, true, false,
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0}},
      {Adapter::kEga, 3, 80, 43, true, false, false,
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0}},
      {Adapter::kEga, 7, 80, 25, true, false, false,
       {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0}},
      {Adapter::kCga, 3, 80, 25, true, true, false, {}},
      {Adapter::kVga, 0x12, 80, 30, false, true, true,  // graphics: back to the text mode
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0}},
      {Adapter::kEga, 3, 80, 50, true, true, true,  // 50 rows need a VGA
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0}},
  };
  for (const Case& c : cases) {
    Screen screen(7, 3);
    screen.pc.SetScreen(c.mode, c.columns, c.rows, c.adapter, c.text);
    screen.pc.enhanced_display = c.enhanced;
    screen.pc.cursor = CursorPosition{7, 3};
    Console& console = screen.Start();
    console.WriteLine("hi");
    EXPECT_EQ(screen.pc.mode_sets, c.mode_set ? 1u : 0u) << int(c.mode);
    EXPECT_EQ(screen.pc.palette, c.palette) << int(c.mode);
    EXPECT_NE(screen.pc.cursor_shape.start & kCursorOff, 0) << "hidden while the run writes";
    const uint8_t row = c.mode_set ? 1 : 7;
    const uint8_t column = c.mode_set ? 1 : 3;
    EXPECT_EQ(screen.pc.CellAt(row, column).character, 'h') << int(c.mode);
  }
}

// A terminal, as both hosts answer: any size is its text mode, with no mode set
// and no palette; the window is every row but the bottom one, and a terminal
// of one row still has a window of one row. From the bottom row the text goes
// on at the window's last row, which scrolls for each new line.
TEST(ConsoleScreen, ATerminalOfAnySize) {
  struct Case {
    uint8_t columns, rows;
    uint8_t console_rows;  // as the console takes it
  } cases[] = {{80, 1, 2}, {80, 2, 2}, {20, 5, 5}, {132, 60, 60}, {254, 255, 255}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.columns) + " by " + std::to_string(c.rows);
    Screen screen;
    screen.pc.SetScreen(3, c.columns, c.rows, Adapter::kTerminal);
    screen.pc.cursor = CursorPosition{c.rows, 1};
    Console& console = screen.Start();
    EXPECT_EQ(console.width(), c.columns) << what;
    EXPECT_EQ(console.rows(), c.console_rows) << what;
    console.WriteLine("one");
    console.WriteText(std::string(c.columns, 'w') + "two");  // wraps once
    const uint8_t bottom = static_cast<uint8_t>(c.console_rows - 1);  // the window's last row
    EXPECT_EQ(Trimmed(screen.pc.Row(bottom)), "two") << what;
    if (bottom > 1) {
      EXPECT_EQ(screen.pc.Row(bottom - 1), std::string(c.columns, 'w')) << what;
    }
    if (bottom > 2) {
      EXPECT_EQ(Trimmed(screen.pc.Row(bottom - 2)), "one") << what;
    }
    EXPECT_EQ(console.writer_cursor().row, bottom) << what;
    EXPECT_EQ(console.writer_cursor().column, 4) << what;
    EXPECT_EQ(screen.pc.mode_sets, 0u) << what;
    EXPECT_TRUE(screen.pc.palette.empty()) << what;
  }
}

TEST(ConsoleScreen, FortyColumns) {
  Screen screen(1, 1);
  screen.pc.SetScreen(1, 40, 25, Adapter::kVga);
  Console& console = screen.Start();
  console.WriteLine(std::string(45, 'L'));
  EXPECT_EQ(screen.pc.Row(1), std::string(40, 'L'));
  EXPECT_EQ(Trimmed(screen.pc.Row(2)), "LLLLL");
  EXPECT_EQ(console.writer_cursor().row, 3);
}

TEST(ConsoleScreen, EveryByteOutsideTheTableIsAGlyph) {
  Screen screen;
  std::string text = "\x1b[36m";
  text.push_back('\0');
  text += "\x08\x7f\x80\xff";
  screen.Start().WriteText(text);
  const std::string row = screen.pc.Row(1);
  EXPECT_EQ(row.substr(0, text.size()), text);
  EXPECT_EQ(screen.console.writer_cursor().column, text.size() + 1);
}

TEST(ConsoleScreen, FinishRestoresTheSavedShape) {
  struct Case {
    CursorShape found;
    uint8_t mode;
    CursorShape restored;
  } cases[] = {
      {{6, 7}, 3, {6, 7}}, {{0x20, 0}, 3, {7, 7}}, {{0x20, 0}, 7, {12, 12}}, {{9, 3}, 3, {7, 7}},
  };
  for (const Case& c : cases) {
    Screen screen(4, 1);
    screen.pc.SetScreen(c.mode, 80, 25, Adapter::kVga);
    screen.pc.cursor = CursorPosition{4, 1};
    screen.pc.cursor_shape = c.found;
    Console& console = screen.Start();
    console.WriteText("abc");
    console.Finish();
    EXPECT_EQ(screen.pc.cursor_shape.start, c.restored.start);
    EXPECT_EQ(screen.pc.cursor_shape.end, c.restored.end);
    EXPECT_EQ(screen.pc.cursor.row, 4);
    EXPECT_EQ(screen.pc.cursor.column, 4);
  }
  Screen untouched(9, 9);
  untouched.pc.stdout_is_console = false;
  Console& console = untouched.Start();
  console.WriteLine("to the file");
  console.Finish();
  EXPECT_TRUE(untouched.pc.events.empty());
  EXPECT_EQ(untouched.pc.cursor.row, 9);
}

// Console detection: one test of the device word, the one the hosts use too.
TEST(ConsoleDetection, DeviceWordTable) {
  struct Case {
    std::string what;
    uint16_t word;
    bool console;
  };
  std::vector<Case> cases = {
      {"null device", dos::kDeviceCharacter | dos::kDeviceNull, false},
      {"serial port or printer", dos::kDeviceCharacter, false},
      {"raw character device", dos::kDeviceCharacter | dos::kDeviceRaw, false},
      {"console input", dos::kDeviceCharacter | dos::kDeviceConsoleInput, true},
      {"console output", dos::kDeviceCharacter | dos::kDeviceConsoleOutput, true},
      {"the console, every bit DOS sets", 0x80D3, true},
      {"disk file on C: not yet written", 0x0042, false},
  };
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    cases.push_back({std::string("disk file on ") + drive + ":", static_cast<uint16_t>(drive - 'A'), false});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(dos::IsConsoleDevice(c.word), c.console) << c.what;
    Screen output_on;
    output_on.pc.stdout_word = c.word;
    EXPECT_EQ(output_on.Start().output_redirected(), !c.console) << "standard output: " << c.what;
    EXPECT_FALSE(output_on.console.input_redirected()) << c.what;
    Screen input_on;
    input_on.pc.stdin_word = c.word;
    EXPECT_EQ(input_on.Start().input_redirected(), !c.console) << "standard input: " << c.what;
    EXPECT_FALSE(input_on.console.output_redirected()) << c.what;
  }
}

// A screen that a host asks only when the screen route is used with standard
// output redirected: its own size, or no cursor addressing at all.
class MeasuredScreen : public FakePlatform {
 public:
  VideoState GetScreenVideoState() override {
    ++screen_asked;
    VideoState state = GetVideoState();
    state.adapter = Adapter::kTerminal;
    state.columns = 40;
    state.rows = 30;
    state.addressable = addressable;
    return state;
  }
  void PlainScreenOutput(uint8_t byte) override { plain.push_back(static_cast<char>(byte)); }
  int screen_asked = 0;
  bool addressable = true;
  std::string plain;
};

TEST(ConsoleScreenChannel, AsksTheScreenWhenStandardOutputIsRedirected) {
  MeasuredScreen pc;
  pc.stdout_is_console = false;
  Console console(pc);
  console.SetUpScreen();
  console.DetectConsole();
  console.WriteLine("banner");
  EXPECT_EQ(pc.screen_asked, 0) << "the screen route not used: the screen not asked";
  console.ScreenWriteText(std::string(45, 'H'));
  console.ScreenEndLine();
  console.ScreenWriteText("next");
  EXPECT_EQ(pc.screen_asked, 1);
  EXPECT_EQ(console.width(), 40);
  EXPECT_EQ(console.rows(), 30);
  EXPECT_EQ(pc.Row(1), std::string(40, 'H') + std::string(40, ' '));
  EXPECT_EQ(Trimmed(pc.Row(2)), "HHHHH");
  EXPECT_EQ(Trimmed(pc.Row(3)), "next");
  EXPECT_EQ(pc.standard_output, "banner\r\n");
  EXPECT_TRUE(pc.plain.empty());
}

TEST(ConsoleScreenChannel, StandardOutputOnTheConsoleKeepsTheStartUpScreen) {
  MeasuredScreen pc;
  Console console(pc);
  console.SetUpScreen();
  console.DetectConsole();
  console.ScreenWriteText("text");
  EXPECT_EQ(pc.screen_asked, 0);
  EXPECT_EQ(console.width(), 80);
}

TEST(ConsoleScreenChannel, ScreenWithoutAddressingTakesPlainBytes) {
  MeasuredScreen pc;
  pc.stdout_is_console = false;
  pc.addressable = false;
  Console console(pc);
  console.SetUpScreen();
  console.DetectConsole();
  console.WriteLine("banner");
  console.ScreenWriteText("a\x1b[1m");
  console.ScreenEndLine();
  EXPECT_EQ(pc.plain, "a\x1b[1m\r\n");
  EXPECT_EQ(pc.standard_output, "banner\r\n");
  EXPECT_FALSE(console.screen_used());
  EXPECT_EQ(pc.Row(1), std::string(80, ' '));
}

TEST(ConsoleRedirected, BytesToStandardOutput) {
  Screen screen;
  screen.pc.stdout_is_console = false;
  Console& console = screen.Start();
  EXPECT_TRUE(console.output_redirected());
  EXPECT_FALSE(console.input_redirected());
  std::string text = "a\rb\nc";
  text.push_back('\0');
  text += "\x1b[1m";
  console.WriteLine(text);
  EXPECT_EQ(screen.pc.standard_output, "a\r\nb\r\nc\x1b[1m\r\n");
  EXPECT_FALSE(console.screen_used());
  EXPECT_EQ(screen.pc.Row(1), std::string(80, ' '));
}

TEST(ConsoleRedirected, FitRuleUsesTheOutputColumn) {
  Screen screen;
  screen.pc.stdout_is_console = false;
  Console& console = screen.Start();
  console.WriteText(std::string(60, 'x'));
  console.WriteText(std::string(21, 'y'));  // does not fit in the 20 columns left
  console.WriteText(std::string(59, 'z'));  // fits: 21 + 59 = 80
  EXPECT_EQ(screen.pc.standard_output, std::string(60, 'x') + "\r\n" + std::string(21, 'y') + std::string(59, 'z'));
}

TEST(ConsoleReport, LineEndKeepsTheWriterCursorInStep) {
  Screen screen(23, 1);
  Console& console = screen.Start();
  console.WriteLine("banner");
  console.ReportLineEnd();
  console.ReportText("report");
  console.ReportLineEnd();
  EXPECT_EQ(screen.pc.standard_output, "\r\nreport\r\n");
  EXPECT_EQ(console.writer_cursor().row, 24);  // no scroll, no further than row N-1
  EXPECT_EQ(screen.pc.scrolls, 0u);
}

}  // namespace
}  // namespace chtbcn
