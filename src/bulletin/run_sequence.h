// The program's main line: banner, configuration, node status, both bulletins.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/runtime.h"

namespace chtbcn::bulletin {

constexpr std::string_view kTitleLine = "ChatBeacon v1.0";
constexpr std::string_view kCreditLine = "Written by the ChatBeacon developers";
constexpr std::string_view kModuleName = "CHTBCN  ";
// Six entries of the longest length and everything a run builds from them.
constexpr std::size_t kStringBudget = 512 * 1024;

void RunSequence(Runtime& runtime);

}  // namespace chtbcn::bulletin
