// The run's requests to the run-time services, one number each, and the one
// table that says in words what the run was doing at each: the diagnostics of a
// failed run take their words from here.
#pragma once

#include <cstdint>

#include "runtime/diagnostic.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

enum class Request : uint16_t {
  kNone = 0,
  kShowTitle,
  kShowCredit,
  kOpenConfiguration,
  kReadEntry1,
  kReadEntry2,
  kReadEntry3,
  kReadEntry4,
  kReadEntry5,
  kReadEntry6,
  kCloseConfiguration,
  kNodeDirectoryLastCharacter,
  kNodeDirectorySeparator,
  kEscapeCharacter,
  kCyanSequence,
  kWhiteSequence,
  kJoinNodeFileName,
  kOpenNodeFile,
  kReadNodeRecord,
  kStatusText,
  kCloseNodeFile,
  kPlainName,
  kOpenPlain,
  kPlainHeader,
  kPlainWho,
  kPlainStatus,
  kPlainBlank,
  kPlainFooter,
  kClosePlain,
  kColourName,
  kOpenColour,
  kColourHeaderJoin,
  kColourHeader,
  kColourWho,
  kColourWhoCyan,
  kColourStatusJoin,
  kColourStatus,
  kColourBlank,
  kColourFooterJoin,
  kColourFooter,
  kCloseColour,
  kEnd,
  kCount,  // not a request: one past the last
};

// The site of request `request`, at the caller's line.
constexpr RequestSite At(Request request, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  return RequestSite::Of(static_cast<uint16_t>(request), file, line);
}

// Reading entry `n` (1 to 6) of the configuration.
constexpr Request ReadEntryRequest(int n) {
  return static_cast<Request>(static_cast<uint16_t>(Request::kReadEntry1) + n - 1);
}

// The words for a request number; empty for a number that is no request of the run.
[[gnu::cold]] RequestDescription DescribeRunRequest(uint16_t request);

}  // namespace chtbcn::bulletin
