// The screen and keyboard on the Win32 console: the console window is the text
// screen, cells are written with their code page 437 glyphs, the cursor's own
// settings are read at start-up and put back, and Ctrl-C and Ctrl-Break are taken
// from the system while break checking is off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/platform.h"

namespace chtbcn::host {

class WindowsConsole {
 public:
  WindowsConsole() = default;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;
  ~WindowsConsole() { Restore(); }

  // Puts back what the run changed: the cursor's settings and the input mode.
  void Restore();

  bool BreakCheck() const { return !break_handler_installed_; }
  void SetBreakCheck(bool on);

  void Pause();
  void DiscardTypeAheadAndReadKey();

  // The console window's size when `ask_console`, else the standard 80 by 25.
  VideoState GetVideoState(bool ask_console);
  CursorPosition GetCursorPosition();
  CursorShape GetCursorShape();
  void SetCursorPosition(CursorPosition position);
  void SetCursorShape(CursorShape shape);
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines);
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count);

  // The console's own output has written on the screen (a failure report): its
  // cursor now stands below what was shown, and console finish leaves it there.
  void NoteConsoleOutput() { console_output_since_placement_ = true; }

 private:
  bool OpenScreen();
  bool ReadWindow();
  bool ReadCursorInfo();
  void Place(CursorPosition position);

  void* screen_ = nullptr;  // the console's active screen buffer, whatever standard output is
  bool tried_screen_ = false;
  // The window on the screen buffer: the text screen's first cell and its size.
  int16_t left_ = 0;
  int16_t top_ = 0;
  uint8_t columns_ = 80;
  uint8_t rows_ = 25;
  bool window_known_ = false;

  bool cursor_info_saved_ = false;
  uint32_t cursor_size_ = 25;
  bool cursor_visible_ = true;
  bool cursor_changed_ = false;

  bool break_handler_installed_ = false;
  bool console_output_since_placement_ = false;
};

}  // namespace chtbcn::host
