// Text that the command line asks for (the usage, the version, the check of a
// tree) on standard output, as other command-line tools write it: all of it,
// or one line on standard error saying why not.
#pragma once

#include <string_view>

#include "runtime/platform.h"

namespace chtbcn::bulletin {

// Writes all of `text`; false, after "chtbcn: writing standard output: <the
// host's words>" on standard error, when standard output takes less.
[[gnu::cold]] bool WriteStandardOutput(Platform& platform, std::string_view text);

}  // namespace chtbcn::bulletin
