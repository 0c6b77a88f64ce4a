#include "runtime/host/posix/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/host/cp437.h"
#include "runtime/host/posix/posix_files.h"

namespace chtbcn::host {
namespace {

constexpr char kEsc = '\x1b';
constexpr int64_t kCursorReportWaitMs = 300;
constexpr int64_t kLateReplyWaitMs = 200;
constexpr int kKeySequenceGapMs = 50;  // the bytes of one key arrive together

// What a signal handler needs to put the terminal back: plain data only.
struct SavedTerminal {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t termios_saved = 0;
  struct termios settings {};
  volatile sig_atomic_t cursor_hidden = 0;
  volatile sig_atomic_t region_set = 0;
  volatile sig_atomic_t screen_changed = 0;
};
constinit SavedTerminal g_saved;

struct BreakState {
  bool saved = false;
  struct sigaction interrupt {};
  struct sigaction quit {};
};
constinit BreakState g_break;

// SIGHUP ignored by IgnoreHangupOfUnusedTerminal, to be put back when the run
// opens the terminal.
constinit bool g_hangup_ignored = false;

// The signals whose default action ends the process, and that can be caught.
// SIGPIPE is left alone: the host ignores it, so a closed pipe is a failed write.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void Put(int fd, const char* text, std::size_t length) { (void)!::write(fd, text, length); }

// Async-signal-safe: write and tcsetattr only.
void RestoreSaved() {
  const int fd = g_saved.fd;
  if (fd < 0) return;
  if (g_saved.region_set) {
    // Resetting the region homes the cursor: it is saved and put back around it.
    static const char kResetRegion[] = "\x1b" "7" "\x1b[r" "\x1b" "8";
    Put(fd, kResetRegion, sizeof kResetRegion - 1);
    g_saved.region_set = 0;
  }
  if (g_saved.screen_changed) {
    static const char kDefaultRendition[] = "\x1b[0m";
    Put(fd, kDefaultRendition, sizeof kDefaultRendition - 1);
  }
  if (g_saved.cursor_hidden) {
    static const char kShow[] = "\x1b[?25h";
    Put(fd, kShow, sizeof kShow - 1);
    g_saved.cursor_hidden = 0;
  }
  if (g_saved.termios_saved) ::tcsetattr(fd, TCSANOW, &g_saved.settings);
}

void OnEndingSignal(int signal_number) {
  RestoreSaved();
  g_saved.fd = -1;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);  // ends the process as the signal would have
}

void Ignore(int signal_number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal_number, &ignore, nullptr);
}

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Each ending signal that has its default action restores the terminal first;
// one that is ignored (SIGHUP under nohup) or handled elsewhere stays so.
void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigfillset(&action.sa_mask);  // one restore at a time
  auto take = [&action](int signal_number) {
    if (g_break.saved && (signal_number == SIGINT || signal_number == SIGQUIT)) {
      // Break checking is off: the disposition to come back is the saved one.
      struct sigaction& saved = signal_number == SIGINT ? g_break.interrupt : g_break.quit;
      if (IsDefault(saved)) saved = action;
      return;
    }
    struct sigaction old {};
    if (::sigaction(signal_number, &action, &old) == 0 && !IsDefault(old)) ::sigaction(signal_number, &old, nullptr);
  };
  for (const int signal_number : kEndingSignals) take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) take(signal_number);
}

int64_t MillisecondsSince(const struct timespec& start) {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// One byte from `fd` within `milliseconds`; false when none came.
bool ReadByteWithin(int fd, int milliseconds, char& byte) {
  struct pollfd wait{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&wait, 1, milliseconds)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return false;
  ssize_t got;
  while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1;
}

// The rest of the key whose first byte is `first`: an escape sequence (CSI
// `ESC [` parameters and a final byte, SS3 `ESC O` and one byte, or ESC and a
// key held with Alt) or the continuation bytes of a UTF-8 character.
void ReadRestOfKey(int fd, unsigned char first) {
  char byte = 0;
  if (first == static_cast<unsigned char>(kEsc)) {
    if (!ReadByteWithin(fd, kKeySequenceGapMs, byte)) return;  // the Escape key itself
    if (byte == '[') {
      for (int i = 0; i < 32 && ReadByteWithin(fd, kKeySequenceGapMs, byte); ++i) {
        if (byte >= 0x40 && byte <= 0x7E) return;  // the final byte
      }
    } else if (byte == 'O') {
      (void)ReadByteWithin(fd, kKeySequenceGapMs, byte);
    }
    return;
  }
  int continuation = first >= 0xF0 && first <= 0xF4 ? 3 : first >= 0xE0 ? 2 : first >= 0xC2 ? 1 : 0;
  if (first >= 0xF5) continuation = 0;
  while (continuation-- > 0 && ReadByteWithin(fd, kKeySequenceGapMs, byte)) {
  }
}

// The character set of the locale, from the variables that choose it.
bool LocaleIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    std::string lower;
    for (const char* p = value; *p; ++p) lower.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

bool PosixTerminal::InForeground(int fd) {
  static const pid_t own_group = ::getpgrp();  // the run never changes it
  const pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == own_group;
}

void PosixTerminal::IgnoreJobControl() {
  static bool done = false;
  if (done) return;
  done = true;
  Ignore(SIGTTOU);
  Ignore(SIGTTIN);
}

void PosixTerminal::IgnoreHangupOfUnusedTerminal() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::tcgetsid(fd) != -1) return;  // the controlling terminal: its hangup ends the run
  }
  struct sigaction current {};
  if (::sigaction(SIGHUP, nullptr, &current) != 0 || !IsDefault(current)) return;
  Ignore(SIGHUP);
  g_hangup_ignored = true;
}

bool PosixTerminal::SupportsAddressing() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// The controlling terminal, for a run in its foreground process group only.
bool PosixTerminal::OpenTerminal() {
  if (fd_ >= 0) return true;
  if (tried_open_) return false;
  tried_open_ = true;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  if (!InForeground(fd)) {
    ::close(fd);
    return false;
  }
  if (g_hangup_ignored) {
    // The run uses the terminal after all: its hangup ends the run, the
    // terminal restored first once the run holds it.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGHUP, &default_action, nullptr);
    g_hangup_ignored = false;
  }
  fd_ = fd;
  return true;
}

void PosixTerminal::HoldConsole() {
  if (g_saved.fd >= 0 || !OpenTerminal()) return;
  struct termios settings;
  if (::tcgetattr(fd_, &settings) != 0) return;
  g_saved.settings = settings;
  g_saved.termios_saved = 1;
  // Moved to the background while it holds the terminal, the run still ends;
  // Ctrl-Z cannot leave the terminal changed.
  IgnoreJobControl();
  Ignore(SIGTSTP);
  CatchEndingSignals();
  g_saved.fd = fd_;
  settings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &settings);
}

void PosixTerminal::Finish() {
  DrainLateReply();
  if (!screen_changed_ || fd_ < 0) return;
  unsigned row = position_.row;
  unsigned column = position_.column;
  if (last_shown_row_ >= row) {
    row = last_shown_row_ + 1;
    column = 1;
  }
  if (row == position_.row && column == position_.column) return;
  std::string out;
  if (row + row_offset_ > terminal_rows_) {
    // Below the terminal's bottom row: an index there scrolls it up one line.
    row = terminal_rows_ - row_offset_;
    AppendPosition(out, row, 1);
    out += "\x1b" "D";
  }
  AppendPosition(out, row, column);
  Send(out);
  position_ = CursorPosition{static_cast<uint8_t>(row > 255 ? 255 : row), static_cast<uint8_t>(column)};
}

void PosixTerminal::Restore() {
  RestoreSaved();
  g_saved.termios_saved = 0;
  g_saved.screen_changed = 0;
  g_saved.fd = -1;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Break checking is the interrupt keys' signals: off means they are ignored.
bool PosixTerminal::BreakCheck() {
  struct sigaction current;
  ::sigaction(SIGINT, nullptr, &current);
  return current.sa_handler != SIG_IGN;
}

void PosixTerminal::SetBreakCheck(bool on) {
  if (!on) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Each request sets the new disposition and hands back the one to restore.
    ::sigaction(SIGINT, &ignore, g_break.saved ? nullptr : &g_break.interrupt);
    ::sigaction(SIGQUIT, &ignore, g_break.saved ? nullptr : &g_break.quit);
    g_break.saved = true;
  } else if (g_break.saved) {
    ::sigaction(SIGINT, &g_break.interrupt, nullptr);
    ::sigaction(SIGQUIT, &g_break.quit, nullptr);
    g_break.saved = false;
  }
}

void PosixTerminal::Pause() {
  struct timespec quarter{0, 250 * 1000 * 1000};
  while (::nanosleep(&quarter, &quarter) != 0 && errno == EINTR) {
  }
}

void PosixTerminal::DiscardTypeAheadAndReadKey() {
  const int input = 0;
  ::tcflush(input, TCIFLUSH);
  struct termios saved;
  const bool have = ::tcgetattr(input, &saved) == 0;
  if (have) {
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(input, TCSANOW, &raw);
  }
  char key = 0;
  ssize_t got;
  while ((got = ::read(input, &key, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1) ReadRestOfKey(input, static_cast<unsigned char>(key));
  if (have) ::tcsetattr(input, TCSANOW, &saved);
}

VideoState PosixTerminal::GetVideoState(bool ask_terminal) {
  VideoState state;
  state.adapter = Adapter::kTerminal;
  state.mode = 3;
  state.columns = 80;
  state.rows = 25;
  state.addressable = SupportsAddressing();
  terminal_rows_ = 25;
  terminal_columns_ = 80;
  if (ask_terminal) {
    if (!OpenTerminal()) {
      state.addressable = false;  // no screen of the run's: its text goes to standard output
    } else {
      struct winsize size;
      if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        state.columns = static_cast<uint8_t>(size.ws_col > 254 ? 254 : size.ws_col);
        state.rows = static_cast<uint8_t>(size.ws_row > 255 ? 255 : size.ws_row);
        terminal_columns_ = size.ws_col;
        terminal_rows_ = size.ws_row;
      }
      plain_text_ = !state.addressable;
    }
  }
  rows_ = *state.rows;
  columns_ = state.columns;
  // Until the cursor is known the screen is the terminal's bottom rows.
  row_offset_ = terminal_rows_ - rows_;
  column_offset_ = terminal_columns_ - columns_;
  offset_row_ = 0;
  return state;
}

void PosixTerminal::PlainText(uint8_t byte) {
  if (fd_ >= 0) (void)WriteAll(fd_, &byte, 1);  // a lost byte is lost
}

// Asks the terminal where its cursor is; one that does not answer in time is
// taken to stand at column 1 of its bottom row. Keys already typed are left for
// the shell: with input waiting the terminal is not asked.
CursorPosition PosixTerminal::GetCursorPosition() {
  const CursorPosition fallback{rows_, 1};
  position_ = fallback;
  if (!OpenTerminal()) return fallback;
  HoldConsole();
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) return fallback;
  Send("\x1b[6n");
  reply_owed_ = true;
  std::string reply;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const int64_t left = kCursorReportWaitMs - MillisecondsSince(start);
    char byte = 0;
    if (left <= 0 || !ReadByteWithin(fd_, static_cast<int>(left), byte)) return fallback;
    if (byte == kEsc) reply.clear();
    reply.push_back(byte);
    if (byte == 'R' && reply.size() >= 6 && reply[1] == '[') break;
    if (reply.size() > 32) reply.clear();
  }
  reply_owed_ = false;
  unsigned row = 0, column = 0;
  if (std::sscanf(reply.c_str(), "\x1b[%u;%uR", &row, &column) != 2 || row == 0 || column == 0) return fallback;
  if (row > terminal_rows_) row = terminal_rows_;
  if (column > terminal_columns_) column = terminal_columns_;
  row_offset_ = std::min(row - 1, terminal_rows_ - rows_);
  row -= row_offset_;
  offset_row_ = column > columns_ ? row : 0;
  if (offset_row_ != 0) column -= column_offset_;
  position_ = CursorPosition{static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
  return position_;
}

// A reply that came after the wait is read, with echo still off, and dropped:
// it never reaches the shell.
void PosixTerminal::DrainLateReply() {
  if (!reply_owed_ || fd_ < 0) return;
  reply_owed_ = false;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  bool in_reply = false;
  for (;;) {
    const int64_t left = kLateReplyWaitMs - MillisecondsSince(start);
    char byte = 0;
    if (left <= 0 || !ReadByteWithin(fd_, static_cast<int>(left), byte)) return;
    if (byte == kEsc) in_reply = true;
    if (in_reply && byte == 'R') return;
  }
}

void PosixTerminal::Send(const std::string& bytes) {
  if (fd_ >= 0) (void)WriteAll(fd_, bytes.data(), bytes.size());  // a lost byte is lost
}

// The first change sets the default rendition, whatever the program before
// left: attribute 7 is the terminal's own colours.
void PosixTerminal::SendScreen(std::string& bytes) {
  HoldConsole();
  if (fd_ < 0) return;
  if (!screen_changed_) {
    screen_changed_ = true;
    g_saved.screen_changed = 1;
    bytes.insert(0, "\x1b[0m");
  }
  Send(bytes);
}

void PosixTerminal::AppendPosition(std::string& out, unsigned row, unsigned column) const {
  if (row == offset_row_) column += column_offset_;
  out += "\x1b[" + std::to_string(row + row_offset_) + ";" + std::to_string(column) + "H";
}

// Rows top..bottom moved up by `lines` (0: blanked): the cursor's first row
// with them, gone once it leaves them or is blanked.
void PosixTerminal::MoveOffsetRowUp(unsigned top, unsigned bottom, unsigned lines) {
  if (offset_row_ < top || offset_row_ > bottom) return;
  offset_row_ = lines != 0 && offset_row_ >= top + lines ? offset_row_ - lines : 0;
}

void PosixTerminal::SetCursorPosition(CursorPosition position) {
  std::string out;
  AppendPosition(out, position.row, position.column);
  SendScreen(out);
  position_ = position;
}

void PosixTerminal::SetCursorShape(CursorShape shape) {
  const bool hidden = (shape.start & kCursorOff) != 0 || shape.start > shape.end;
  std::string out = hidden ? "\x1b[?25l" : "\x1b[?25h";
  HoldConsole();
  g_saved.cursor_hidden = hidden ? 1 : 0;
  SendScreen(out);
}

void PosixTerminal::ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines) {
  std::string out;
  const bool region = lines != 0 && top < bottom;
  if (!region) {
    for (unsigned row = top; row <= bottom; ++row) {
      AppendPosition(out, row, 1);
      out += "\x1b[2K";
    }
  } else {
    // Setting the region homes the cursor, so it is placed after each change.
    // From the screen's top row, the terminal's rows above the screen scroll
    // with it, as they do when the terminal scrolls itself.
    const unsigned region_top = top == 1 ? 1 : top + row_offset_;
    out += "\x1b[" + std::to_string(region_top) + ";" + std::to_string(bottom + row_offset_) + "r";
    AppendPosition(out, bottom, 1);
    for (unsigned i = 0; i < lines; ++i) out += "\x1b" "D";
    out += "\x1b[r";
  }
  MoveOffsetRowUp(top, bottom, region ? lines : 0);
  AppendPosition(out, position_.row, position_.column);
  if (region) g_saved.region_set = 1;
  SendScreen(out);
  g_saved.region_set = 0;
  if (last_shown_row_ >= top && last_shown_row_ <= bottom) {
    const unsigned moved = region ? lines : bottom - top + 1;
    last_shown_row_ = last_shown_row_ >= top + moved ? last_shown_row_ - moved : top - 1;
  }
}

void PosixTerminal::PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count) {
  if (!unicode_known_) {
    unicode_known_ = true;
    unicode_ = LocaleIsUtf8();
  }
  std::string out;
  AppendPosition(out, row, column);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (unicode_) {
      out += Cp437Glyph(byte);
    } else {
      out.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : (byte == 0 ? ' ' : '?'));
    }
  }
  SendScreen(out);
  position_ = CursorPosition{row, static_cast<uint8_t>(column + count)};
  if (count > 0 && row > last_shown_row_) last_shown_row_ = row;
}

void PosixTerminal::LineFeed() {
  if (position_.row < rows_) {
    ++position_.row;
    return;
  }
  // At the screen's bottom: the terminal scrolls, or below a screen that is not
  // at the terminal's bottom the screen moves down one row. Either way its
  // lines move up one row.
  if (row_offset_ + rows_ < terminal_rows_) ++row_offset_;
  MoveOffsetRowUp(1, rows_, 1);
  if (last_shown_row_ > 0) --last_shown_row_;
}

void PosixTerminal::FollowStandardOutput(const uint8_t* bytes, std::size_t count) {
  if (!screen_changed_) return;  // where the cursor stands is not known
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == '\r') {
      position_.column = 1;
    } else if (byte == '\n') {
      LineFeed();
    } else if (byte == '\b') {
      if (position_.column > 1) --position_.column;
    } else if (byte == '\t') {
      const unsigned next = position_.column + 8 - ((position_.column - 1) % 8);
      position_.column = static_cast<uint8_t>(next > columns_ ? columns_ : next);
    } else if (byte >= 0x20) {
      if (position_.column > columns_) {
        position_.column = 1;
        LineFeed();
      }
      if (position_.row > last_shown_row_) last_shown_row_ = position_.row;
      if (position_.column <= columns_) ++position_.column;
    }
  }
}

}  // namespace chtbcn::host
