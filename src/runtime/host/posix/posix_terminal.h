// The screen and keyboard on a host terminal: the controlling terminal on a
// descriptor of its own, driven by ECMA-48 controls, with every change to it
// undone on every way out. The terminal is the run's only while the run is in
// its foreground process group; a run in the background never touches it.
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

  // Is the run in the foreground process group of the terminal on `fd`?
  static bool InForeground(int fd);
  // A standard handle is the controlling terminal, the run in the background:
  // the terminal's job control never stops it (SIGTTOU, SIGTTIN ignored).
  static void IgnoreJobControl();
  // When none of the standard handles is the controlling terminal, the
  // terminal's hangup (a program that started the run closing its
  // pseudo-terminal) does not end the run: SIGHUP is ignored, unless it was
  // already, until the run opens the terminal itself.
  static void IgnoreHangupOfUnusedTerminal();
  // Is there a controlling terminal, with the run in its foreground?
  bool InForegroundOfTerminal() { return OpenTerminal(); }

  // While the run holds the console its input has echo and canonical mode off,
  // and every signal that would end the process restores the terminal first.
  void HoldConsole();
  // The normal end: a cursor report still owed is awaited a bounded time and
  // dropped, and the cursor is put below the last line the run showed.
  void Finish();
  void Restore();

  bool BreakCheck();
  void SetBreakCheck(bool on);

  void Pause();
  void DiscardTypeAheadAndReadKey();

  // The terminal's size and addressing when `ask_terminal`, else the standard
  // 80 by 25, asked of nothing.
  VideoState GetVideoState(bool ask_terminal);
  // The screen is the terminal, which has no cursor addressing: the screen
  // route's text goes to it as plain bytes.
  bool TakesPlainText() const { return plain_text_; }
  void PlainText(uint8_t byte);
  CursorPosition GetCursorPosition();
  void SetCursorPosition(CursorPosition position);
  void SetCursorShape(CursorShape shape);
  void ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines);
  void PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count);
  // Bytes that reached the terminal through standard output (failure reports,
  // the prompt): where the terminal moved its cursor and scrolled for them.
  void FollowStandardOutput(const uint8_t* bytes, std::size_t count);

 private:
  static bool SupportsAddressing();  // TERM names a terminal with cursor addressing
  bool OpenTerminal();
  void Send(const std::string& bytes);
  void SendScreen(std::string& bytes);  // a change to the screen
  void DrainLateReply();
  void LineFeed();
  // The cursor addressing of screen row `row`, column `column`.
  void AppendPosition(std::string& out, unsigned row, unsigned column) const;
  // Rows top..bottom moved up by `lines` (0: blanked), the cursor's first row with them.
  void MoveOffsetRowUp(unsigned top, unsigned bottom, unsigned lines);

  int fd_ = -1;
  bool tried_open_ = false;
  bool unicode_known_ = false;
  bool unicode_ = false;
  bool plain_text_ = false;
  bool reply_owed_ = false;     // a cursor report asked for and not read
  bool screen_changed_ = false;  // the run has written to the screen
  CursorPosition position_{};    // where the terminal's cursor stands
  uint8_t rows_ = 25;
  uint8_t columns_ = 80;
  // A terminal of more than 255 rows: the screen is its lowest 255 rows that
  // hold the cursor; `row_offset_` terminal rows lie above it. Wider than 254
  // columns: the screen is its first 254 columns, except that the row the
  // cursor was found on (`offset_row_`, 0: none) is its last 254, so that text
  // from the cursor on meets the terminal's right edge at the screen's.
  unsigned terminal_rows_ = 25;
  unsigned terminal_columns_ = 80;
  unsigned row_offset_ = 0;
  unsigned column_offset_ = 0;
  unsigned offset_row_ = 0;
  unsigned last_shown_row_ = 0;  // the lowest row that shows the run's text; 0: none
};

}  // namespace chtbcn::host
