// The run's log on Windows: a file opened for appending only (FILE_APPEND_DATA),
// one write for each line, so that the lines of runs at once never mix, and
// shared for reading, writing and deleting, so that another program may read,
// rename or remove it between runs.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/platform.h"

namespace chtbcn::host {

// The local time now, with the offset from UTC that the time zone gives it.
LocalTime WindowsLocalTime();

// Appends `line` (code page 437 bytes, LF ended) to `path` as UTF-8, as the
// program's redirected standard error writes its text; `path` is in the
// system's ANSI code page, as the command line gives it. Nothing when the line
// went in whole, else the system's words.
std::optional<HostRequestDetail> AppendWindowsLog(std::string_view path, std::string_view line);

}  // namespace chtbcn::host
