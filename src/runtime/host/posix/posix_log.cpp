/*
 * Reads the local clock and appends lines to the run's log. An append opens the file afresh,
 * writes until the line is in or the host gives an error, and closes it, so no descriptor is kept
 * between calls. A failure comes back with the path and the host's words for it.
 */
#include "runtime/host/posix/posix_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace chtbcn::host {
namespace {

constexpr mode_t kNewLogMode = 0644;  // less the umask, as open applies it

HostRequestDetail Refusal(std::string_view path, std::string message) {
  return HostRequestDetail{std::string(path), false, std::move(message)};
}

}  // namespace

LocalTime PosixLocalTime() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return {};
  LocalTime time;
  time.year = static_cast<uint16_t>(local.tm_year + 1900);
  time.month = static_cast<uint8_t>(local.tm_mon + 1);
  time.day = static_cast<uint8_t>(local.tm_mday);
  time.hour = static_cast<uint8_t>(local.tm_hour);
  time.minute = static_cast<uint8_t>(local.tm_min);
  time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second
  // Seconds to minutes: 19800 east of UTC gives 330, and an offset to the west is negative.
  time.utc_offset_minutes = static_cast<int16_t>(local.tm_gmtoff / 60);
  return time;
}

std::optional<HostRequestDetail> AppendPosixLog(std::string_view path, std::string_view line) {
  const std::string name(path);
  // A NUL inside the name would end it early at c_str() and open another file.
  if (name.empty() || name.find('\0') != std::string::npos) return Refusal(path, std::strerror(ENOENT));
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kNewLogMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Refusal(path, std::strerror(errno));
  std::size_t done = 0;
  int write_error = 0;
  // One write takes the line; only a write cut short (a full disk, a file-size
  // limit) is followed by another, for the rest or for the host's reason.
  while (done < line.size() && write_error == 0) {
    const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0 || errno != EINTR) {
      // A write that takes nothing and gives no error could repeat for ever, so it ends the loop
      // as a full disk.
      write_error = written == 0 ? ENOSPC : errno;
    }
  }
  const int closed = ::close(fd);
  const int close_error = errno;
  if (write_error != 0) {
    std::string words = std::strerror(write_error);
    if (done > 0) words += " (" + std::to_string(done) + " of the line's " + std::to_string(line.size()) + " bytes went in)";
    return Refusal(path, std::move(words));
  }
  // Some file systems report a failed write only at close, so an error here refuses a line that
  // seemed to go in whole.
  if (closed != 0 && close_error != EINTR) return Refusal(path, std::strerror(close_error));
  return std::nullopt;
}

}  // namespace chtbcn::host
