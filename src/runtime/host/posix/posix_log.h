// The run's log on a POSIX host: a file appended to with O_APPEND, one write for
// each line, so that the lines of runs at once never mix and a log renamed or
// truncated by a rotation between runs goes on as the rotation meant.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/platform.h"

namespace chtbcn::host {

// The local time now, with the offset from UTC that the time zone gives it.
LocalTime PosixLocalTime();

// Appends `line` to `path`, made 0644 less the umask when missing; nothing when
// the line went in whole, else the host's words. A FIFO with no reader is
// refused rather than waited for.
std::optional<HostRequestDetail> AppendPosixLog(std::string_view path, std::string_view line);

}  // namespace chtbcn::host
