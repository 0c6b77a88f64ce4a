// The program's main line: banner, configuration, node status, both bulletins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/byte_string.h"
#include "runtime/runtime.h"
#include "runtime/termination.h"

namespace chtbcn::bulletin {

constexpr std::string_view kTitleLine = "ChatBeacon v1.0";
constexpr std::string_view kCreditLine = "Written by the ChatBeacon developers";
constexpr std::string_view kModuleName = "CHTBCN  ";
// The first group of every failure location: the run sequence is module 1.
constexpr uint16_t kModuleNumber = 1;
// Six entries of the longest length and everything a run builds from them.
constexpr std::size_t kStringBudget = 512 * 1024;
// A run of the longest entries that still make both bulletins, with room to
// spare: it needs a data limit of 690 KB on x86-64 (tests/e2e/memory_test.sh).
constexpr std::size_t kDataNeed = 1024 * 1024;

constexpr std::string_view kCommandName = "chtbcn";

void RunSequence(Runtime& runtime);

// The program as the termination sequence knows it: module name, string budget,
// command name and the words for its requests.
ProgramInfo ThisProgram(std::size_t string_budget = kStringBudget);

// The separator rule of the node directory: "/" appended unless it is the last
// character already.
ByteString WithFinalSeparator(Runtime& runtime, ByteString node_directory);

}  // namespace chtbcn::bulletin
