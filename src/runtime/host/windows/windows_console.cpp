#include "runtime/host/windows/windows_console.h"

#include <windows.h>

#include <vector>

#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {

constexpr WORD kAttribute = 7;  // light grey on black
constexpr DWORD kPauseMilliseconds = 250;

BOOL WINAPI IgnoreBreak(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// Shift, Ctrl, Alt and the lock keys alone give no key.
bool IsKey(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return false;
  if (key.uChar.UnicodeChar != 0) return true;
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: case VK_LWIN: case VK_RWIN:
      return false;
    default:
      return key.wVirtualKeyCode != 0;  // an extended key: an arrow, a function key, ...
  }
}

// Cursor sizes (per cent of the cell) as the scan lines of an 8-line cell.
uint8_t StartLineOf(DWORD size) {
  const DWORD lines = (size * 8 + 50) / 100;
  return static_cast<uint8_t>(lines >= 8 ? 0 : 8 - (lines == 0 ? 1 : lines));
}

}  // namespace

bool WindowsConsole::OpenScreen() {
  if (screen_ != nullptr) return true;
  if (tried_screen_) return false;
  tried_screen_ = true;
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  screen_ = screen;
  return true;
}

bool WindowsConsole::ReadWindow() {
  if (window_known_) return true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!OpenScreen() || !GetConsoleScreenBufferInfo(screen_, &info)) return false;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns < 1 || rows < 1) return false;
  left_ = info.srWindow.Left;
  top_ = info.srWindow.Top;
  columns_ = static_cast<uint8_t>(columns > 254 ? 254 : columns);
  rows_ = static_cast<uint8_t>(rows > 255 ? 255 : rows);
  window_known_ = true;
  return true;
}

VideoState WindowsConsole::GetVideoState(bool ask_console) {
  VideoState state;
  state.adapter = Adapter::kTerminal;  // any window size is a text mode; no palette
  state.mode = 3;
  state.columns = 80;
  state.rows = 25;
  if (ask_console && ReadWindow()) {
    state.columns = columns_;
    state.rows = rows_;
  }
  return state;
}

CursorPosition WindowsConsole::GetCursorPosition() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ReadWindow() || !GetConsoleScreenBufferInfo(screen_, &info)) return CursorPosition{rows_, 1};
  // A cursor outside the window is taken to its nearest edge.
  int row = info.dwCursorPosition.Y - top_ + 1;
  int column = info.dwCursorPosition.X - left_ + 1;
  row = row < 1 ? 1 : (row > rows_ ? rows_ : row);
  column = column < 1 ? 1 : (column > columns_ ? columns_ : column);
  return CursorPosition{static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
}

bool WindowsConsole::ReadCursorInfo() {
  if (cursor_info_saved_) return true;
  CONSOLE_CURSOR_INFO info;
  if (!OpenScreen() || !GetConsoleCursorInfo(screen_, &info)) return false;
  cursor_size_ = info.dwSize;
  cursor_visible_ = info.bVisible != FALSE;
  cursor_info_saved_ = true;
  return true;
}

CursorShape WindowsConsole::GetCursorShape() {
  if (!ReadCursorInfo()) return CursorShape{7, 7};
  const uint8_t start = StartLineOf(cursor_size_);
  // A hidden cursor reads as a shape with the cursor-off bit.
  return CursorShape{static_cast<uint8_t>(cursor_visible_ ? start : (start | kCursorOff)), 7};
}

void WindowsConsole::SetCursorShape(CursorShape shape) {
  if (!ReadCursorInfo()) return;
  const bool hidden = (shape.start & kCursorOff) != 0 || shape.start > shape.end;
  // Shown again means as it was found: the console's own size and visibility.
  CONSOLE_CURSOR_INFO info{cursor_size_, hidden ? FALSE : (cursor_visible_ ? TRUE : FALSE)};
  if (SetConsoleCursorInfo(screen_, &info)) cursor_changed_ = hidden;
}

void WindowsConsole::Place(CursorPosition position) {
  if (!ReadWindow()) return;
  const COORD at{static_cast<SHORT>(left_ + position.column - 1), static_cast<SHORT>(top_ + position.row - 1)};
  SetConsoleCursorPosition(screen_, at);
}

void WindowsConsole::SetCursorPosition(CursorPosition position) {
  // After a report the console's cursor stands below it; moving it back up would
  // put the next prompt over the report.
  if (console_output_since_placement_) return;
  Place(position);
}

void WindowsConsole::ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines) {
  if (!ReadWindow()) return;
  console_output_since_placement_ = false;
  if (bottom > rows_) bottom = rows_;
  const SHORT left = left_;
  const SHORT right = static_cast<SHORT>(left_ + columns_ - 1);
  if (lines == 0 || top >= bottom || lines > bottom - top) {
    for (unsigned row = top; row <= bottom; ++row) {
      const COORD at{left, static_cast<SHORT>(top_ + row - 1)};
      DWORD done = 0;
      FillConsoleOutputCharacterW(screen_, L' ', columns_, at, &done);
      FillConsoleOutputAttribute(screen_, kAttribute, columns_, at, &done);
    }
    return;
  }
  // Rows top+lines..bottom move up to top; what they leave is blanked. Nothing
  // outside the rows top..bottom of the window changes.
  const SMALL_RECT source{left, static_cast<SHORT>(top_ + top - 1 + lines), right, static_cast<SHORT>(top_ + bottom - 1)};
  const SMALL_RECT clip{left, static_cast<SHORT>(top_ + top - 1), right, static_cast<SHORT>(top_ + bottom - 1)};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = kAttribute;
  ScrollConsoleScreenBufferW(screen_, &source, &clip, COORD{left, static_cast<SHORT>(top_ + top - 1)}, &fill);
}

void WindowsConsole::PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count) {
  if (count == 0 || !ReadWindow()) return;
  console_output_since_placement_ = false;
  std::vector<CHAR_INFO> cells(count);
  for (std::size_t i = 0; i < count; ++i) {
    cells[i].Char.UnicodeChar = GlyphOf(bytes[i]);
    cells[i].Attributes = kAttribute;
  }
  const SHORT x = static_cast<SHORT>(left_ + column - 1);
  const SHORT y = static_cast<SHORT>(top_ + row - 1);
  SMALL_RECT area{x, y, static_cast<SHORT>(x + count - 1), y};
  WriteConsoleOutputW(screen_, cells.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &area);
  // The cursor stands after the last cell, or on the last column of a full row.
  const std::size_t after = column + count;
  Place(CursorPosition{row, static_cast<uint8_t>(after > columns_ ? columns_ : after)});
}

void WindowsConsole::SetBreakCheck(bool on) {
  if (on == !break_handler_installed_) return;
  if (SetConsoleCtrlHandler(IgnoreBreak, on ? FALSE : TRUE)) break_handler_installed_ = !on;
}

void WindowsConsole::Pause() { Sleep(kPauseMilliseconds); }

void WindowsConsole::DiscardTypeAheadAndReadKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(input, &saved)) {
    // Not a console: one byte of standard input is the key.
    char byte = 0;
    DWORD got = 0;
    (void)ReadFile(input, &byte, 1, &got, nullptr);
    return;
  }
  // Ctrl-C is a key like any other here; nothing is echoed or edited.
  SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && IsKey(record.Event.KeyEvent)) break;
  }
  SetConsoleMode(input, saved);
}

void WindowsConsole::Restore() {
  if (cursor_changed_ && screen_ != nullptr) {
    CONSOLE_CURSOR_INFO info{cursor_size_, cursor_visible_ ? TRUE : FALSE};
    SetConsoleCursorInfo(screen_, &info);
    cursor_changed_ = false;
  }
  if (screen_ != nullptr) {
    CloseHandle(screen_);
    screen_ = nullptr;
  }
}

}  // namespace chtbcn::host
