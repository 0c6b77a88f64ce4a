// --check: what a run in the current directory would read, find and write, in
// plain text for a sysop. It runs the job's own code (the same file-name rules,
// lookup and entry reader) over a platform that performs no write, so nothing is
// created, changed or removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/host_system.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace chtbcn::bulletin {

struct CheckResult {
  std::string text;         // the explanation, lines ended by LF
  uint8_t exit_status = 0;  // 0: a run would succeed; 1: it would fail
};

// `terminal`: the text goes to a terminal, so the colour bulletin is shown in
// its colours rather than with its escapes visible. (Cold, like every function
// that a normal run never calls: kept apart from the run's own code.)
[[gnu::cold]] CheckResult CheckReport(Platform& host, const ProgramInfo& program, bool terminal);

// How a sysop gives CHTBCN.CFG its CR LF line ends with the tools of `system`.
[[gnu::cold]] std::string_view CrLfAdvice(HostSystem system = kThisSystem);

// The report on standard output; gives the exit status.
[[gnu::cold]] uint8_t CheckTree(Platform& host, const ProgramInfo& program);

}  // namespace chtbcn::bulletin
