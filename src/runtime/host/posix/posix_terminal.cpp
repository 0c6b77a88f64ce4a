#include "runtime/host/posix/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/host/cp437.h"
#include "runtime/host/posix/posix_files.h"

namespace chtbcn::host {
namespace {

// What a signal handler needs to put the terminal back: plain data only.
struct SavedTerminal {
  int fd = -1;
  bool termios_saved = false;
  struct termios settings {};
  volatile sig_atomic_t cursor_hidden = 0;
};
constinit SavedTerminal g_saved;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM, SIGUSR1, SIGUSR2};

void RestoreSaved() {
  if (g_saved.fd < 0) return;
  if (g_saved.cursor_hidden) {
    static const char kShow[] = "\x1b[?25h";
    (void)!::write(g_saved.fd, kShow, sizeof kShow - 1);
    g_saved.cursor_hidden = 0;
  }
  if (g_saved.termios_saved) ::tcsetattr(g_saved.fd, TCSANOW, &g_saved.settings);
}

void OnFatalSignal(int signal_number) {
  RestoreSaved();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

struct BreakState {
  bool saved = false;
  struct sigaction interrupt {};
  struct sigaction quit {};
};
constinit BreakState g_break;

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

bool PosixTerminal::SupportsAddressing() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool PosixTerminal::OpenTerminal() {
  if (fd_ >= 0) return true;
  if (tried_open_) return false;
  tried_open_ = true;
  fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  return fd_ >= 0;
}

void PosixTerminal::HoldConsole() {
  if (!OpenTerminal() || g_saved.fd >= 0) return;
  struct termios settings;
  if (::tcgetattr(fd_, &settings) != 0) return;
  g_saved.settings = settings;
  g_saved.termios_saved = true;
  g_saved.fd = fd_;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kFatalSignals) ::sigaction(signal_number, &action, nullptr);
  settings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &settings);
}

void PosixTerminal::Restore() {
  RestoreSaved();
  g_saved.termios_saved = false;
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
  while (::read(input, &key, 1) < 0 && errno == EINTR) {
  }
  if (have) ::tcsetattr(input, TCSANOW, &saved);
}

VideoState PosixTerminal::GetVideoState(bool ask_terminal) {
  VideoState state;
  state.adapter = Adapter::kTerminal;
  state.mode = 3;
  state.columns = 80;
  state.rows = 25;
  state.addressable = SupportsAddressing();
  struct winsize size;
  if (ask_terminal && OpenTerminal() && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    state.columns = static_cast<uint8_t>(size.ws_col > 254 ? 254 : size.ws_col);
    state.rows = static_cast<uint8_t>(size.ws_row > 255 ? 255 : size.ws_row);
  }
  rows_ = *state.rows;
  return state;
}

// Asks the terminal where its cursor is; one that does not answer in time is
// taken to stand at column 1 of its bottom row.
CursorPosition PosixTerminal::GetCursorPosition() {
  CursorPosition fallback{rows_, 1};
  if (!OpenTerminal()) return fallback;
  HoldConsole();
  Send("\x1b[6n");
  std::string reply;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    const long left = 300 - elapsed;
    if (left <= 0) return fallback;
    struct pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    char byte = 0;
    if (::read(fd_, &byte, 1) != 1) return fallback;
    if (byte == '\x1b') reply.clear();
    reply.push_back(byte);
    if (byte == 'R' && reply.size() >= 6 && reply[1] == '[') break;
    if (reply.size() > 32) reply.clear();
  }
  unsigned row = 0, column = 0;
  if (std::sscanf(reply.c_str(), "\x1b[%u;%uR", &row, &column) != 2 || row == 0 || column == 0) return fallback;
  position_ = CursorPosition{static_cast<uint8_t>(row > 255 ? 255 : row),
                             static_cast<uint8_t>(column > 255 ? 255 : column)};
  return position_;
}

void PosixTerminal::Send(const std::string& bytes) {
  if (OpenTerminal()) (void)WriteAll(fd_, bytes.data(), bytes.size());  // a lost byte is lost
}

void PosixTerminal::AppendPosition(std::string& out, unsigned row, unsigned column) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void PosixTerminal::SetCursorPosition(CursorPosition position) {
  position_ = position;
  std::string out;
  AppendPosition(out, position.row, position.column);
  Send(out);
}

void PosixTerminal::SetCursorShape(CursorShape shape) {
  const bool hidden = (shape.start & kCursorOff) != 0 || shape.start > shape.end;
  HoldConsole();
  g_saved.cursor_hidden = hidden ? 1 : 0;
  Send(hidden ? "\x1b[?25l" : "\x1b[?25h");
}

void PosixTerminal::ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines) {
  std::string out;
  if (lines == 0 || top >= bottom) {
    for (unsigned row = top; row <= bottom; ++row) {
      AppendPosition(out, row, 1);
      out += "\x1b[2K";
    }
  } else {
    // Setting the region homes the cursor, so it is placed after each change.
    out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
    AppendPosition(out, bottom, 1);
    for (unsigned i = 0; i < lines; ++i) out += "\x1b" "D";
    out += "\x1b[r";
  }
  AppendPosition(out, position_.row, position_.column);
  Send(out);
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
  Send(out);
  position_ = CursorPosition{row, static_cast<uint8_t>(column + count)};
}

}  // namespace chtbcn::host
