// Standard error as systemd's journal: a service's standard error is a stream
// that journald reads line by line, and names in JOURNAL_STREAM
// ("<device>:<inode>"). There a line may begin with its priority in angle
// brackets, which journald takes off and keeps.
#pragma once

#include <string>
#include <string_view>

namespace chtbcn::host {

// Is `fd` the stream that `journal_stream` (JOURNAL_STREAM's value, or null)
// names? A program started with standard error elsewhere (a log file, a pipe)
// inherits the variable from its service all the same.
bool IsJournalStream(int fd, const char* journal_stream);

// `text` with every line begun by "<3>", priority err.
std::string AtErrorPriority(std::string_view text);

}  // namespace chtbcn::host
