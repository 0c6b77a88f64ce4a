// The run's requests to the run-time services, one number each, and the one
// table that says in words what the run was doing at each: the diagnostics of a
// failed run take their words from here.
#pragma once

#include <cstdint>

#include "runtime/diagnostic.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

// Each request's number is fixed for good: it is the second group of the
// failure location, which a sysop compares across versions and looks up in
// the manual. A new request takes a number never used before; a request that
// goes keeps its number unused.
enum class Request : uint16_t {
  kNone = 0,
  kShowTitle = 0x0001,
  kShowCredit = 0x0002,
  kOpenConfiguration = 0x0003,
  kReadEntry1 = 0x0004,
  kReadEntry2 = 0x0005,
  kReadEntry3 = 0x0006,
  kReadEntry4 = 0x0007,
  kReadEntry5 = 0x0008,
  kReadEntry6 = 0x0009,
  kCloseConfiguration = 0x000A,
  kNodeDirectoryLastCharacter = 0x000B,
  kNodeDirectorySeparator = 0x000C,
  kEscapeCharacter = 0x000D,
  kCyanSequence = 0x000E,
  kWhiteSequence = 0x000F,
  kJoinNodeFileName = 0x0010,
  kOpenNodeFile = 0x0011,
  kReadNodeRecord = 0x0012,
  kStatusText = 0x0013,
  kCloseNodeFile = 0x0014,
  kPlainName = 0x0015,
  kOpenPlain = 0x0016,
  kPlainHeader = 0x0017,
  kPlainWho = 0x0018,
  kPlainStatus = 0x0019,
  kPlainBlank = 0x001A,
  kPlainFooter = 0x001B,
  kClosePlain = 0x001C,
  kColourName = 0x001D,
  kOpenColour = 0x001E,
  kColourHeaderJoin = 0x001F,
  kColourHeader = 0x0020,
  kColourWho = 0x0021,
  kColourWhoCyan = 0x0022,
  kColourStatusJoin = 0x0023,
  kColourStatus = 0x0024,
  kColourBlank = 0x0025,
  kColourFooterJoin = 0x0026,
  kColourFooter = 0x0027,
  kCloseColour = 0x0028,
  kEnd = 0x0029,
};

// The site of request `request`.
constexpr RequestSite At(Request request) { return RequestSite::Of(static_cast<uint16_t>(request)); }

// Reading entry `n` (1 to 6) of the configuration.
constexpr Request ReadEntryRequest(int n) {
  return static_cast<Request>(static_cast<uint16_t>(Request::kReadEntry1) + n - 1);
}

// The words for a request number; empty for a number that is no request of the run.
[[gnu::cold]] RequestDescription DescribeRunRequest(uint16_t request);

}  // namespace chtbcn::bulletin
