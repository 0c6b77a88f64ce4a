// The configuration file: six entries read from "CHTBCN.CFG" in the current
// directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/byte_string.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

constexpr std::size_t kMaxEntryLength = 32766;
constexpr std::string_view kConfigurationName = "CHTBCN.CFG";
constexpr int kEntryCount = 6;

struct Configuration {
  ByteString entry1;  // read and not used
  ByteString display_name;
  ByteString node_directory;
  ByteString bulletin_base_name;
  ByteString header_line;
  ByteString footer_line;
};

// The next entry of an input channel. A CR ends it unless the byte fetched just
// before was an LF of the same entry; NUL bytes are dropped. Every request it
// makes is made at `site`, the caller's.
ByteString ReadEntry(Runtime& runtime, int16_t number, RequestSite site = RequestSite::Here());

Configuration ReadConfiguration(Runtime& runtime);

}  // namespace chtbcn::bulletin
