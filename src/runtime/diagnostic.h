// The one-line diagnostic that goes to standard error beside a failure report:
// what the run was doing, the file's full DOS name, where the host took it, the
// host's message and the report's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file_channels.h"
#include "runtime/platform.h"
#include "runtime/request_events.h"

namespace chtbcn {

// A request of the program in words, from the program's table of its requests.
struct RequestDescription {
  std::string_view doing;      // "opening the plain bulletin for output"
  bool concerns_file = false;  // the line names the file and what the host said of it
};
// The description of the program's request number `request` (RequestSite::request);
// empty `doing` for a number the program does not know.
using DescribeRequest = RequestDescription (*)(uint16_t request);

// "<program>: <doing> <file> (host path <path>): <host message>: <report>", the
// parts that do not apply left out, ended by a line end: the file when the
// request concerns one, the host's words when the request went to the host.
[[gnu::cold]] std::string DiagnosticLine(std::string_view program, const RequestDescription& what,
                                         const RequestEvent& event, std::string_view report);

// "<program>: starting up: <report>[: <detail>]" and a line end.
[[gnu::cold]] std::string StartupDiagnosticLine(std::string_view program, std::string_view report, std::string_view detail);

}  // namespace chtbcn
