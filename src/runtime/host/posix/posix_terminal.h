// The screen and keyboard on a host terminal: the controlling terminal on a
// descriptor of its own, driven by ECMA-48 controls, with every change to it
// undone on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/platform.h"

namespace chtbcn::host {

class PosixTerminal {
 public:
  PosixTerminal() = default;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() { Restore(); }

  // While the run holds the console its input has echo and canonical mode off,
  // and fatal signals restore the terminal before they end the process.
  void HoldConsole();
  void Restore();

  bool BreakCheck();
  void SetBreakCheck(bool on);

  void Pause();
  void DiscardTypeAheadAndReadKey();

  // The terminal's size when `ask_terminal`, else the standard 80 by 25.
  VideoState GetVideoState(bool ask_terminal);
  CursorPosition GetCursorPosition();
  void SetCursorPosition(CursorPosition position);
  void SetCursorShape(CursorShape shape);
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines);
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count);

 private:
  static bool SupportsAddressing();  // TERM names a terminal with cursor addressing
  bool OpenTerminal();
  void Send(const std::string& bytes);
  static void AppendPosition(std::string& out, unsigned row, unsigned column);

  int fd_ = -1;
  bool tried_open_ = false;
  bool unicode_known_ = false;
  bool unicode_ = false;
  CursorPosition position_{};
  uint8_t rows_ = 25;
};

}  // namespace chtbcn::host
