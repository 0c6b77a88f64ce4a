// --check: what a run in the current directory would read, find and write, in
// plain text for a sysop. It is one run of the job over a platform that performs
// no write, with a recorder of the run's requests; the text is made from what
// the run did and what the host says of the files it met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/host_system.h"
#include "runtime/host_inspection.h"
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
[[gnu::cold]] CheckResult CheckReport(Platform& host, HostInspection& inspection, const ProgramInfo& program,
                                      bool terminal);

// How a sysop gives CHTBCN.CFG its CR LF line ends with the tools of `system`.
[[gnu::cold]] std::string_view CrLfAdvice(HostSystem system = kThisSystem);

// The data area a check of the longest entries needs: the run's, what the run
// would write and read, and the report, which shows both bulletins in full. It
// needs a data limit of 1.9 MB on x86-64 (tests/e2e/memory_test.sh).
constexpr std::size_t kCheckDataNeed = 4 * 1024 * 1024;

// The report on standard output; gives the exit status, or 1 with one line on
// standard error when standard output does not take the report, or when the
// host's data limit leaves the check too little room to tell.
[[gnu::cold]] uint8_t CheckTree(Platform& host, HostInspection& inspection, const ProgramInfo& program);

}  // namespace chtbcn::bulletin
