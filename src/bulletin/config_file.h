// The configuration file: six entries read from "CHTBCN.CFG" in the current
// directory.
#pragma once

#include <cstdint>

#include "runtime/byte_string.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

constexpr std::size_t kMaxEntryLength = 32766;

struct Configuration {
  ByteString entry1;  // read and not used
  ByteString display_name;
  ByteString node_directory;
  ByteString bulletin_base_name;
  ByteString header_line;
  ByteString footer_line;
};

// The next entry of an input channel. A CR ends it unless the byte fetched just
// before was an LF of the same entry; NUL bytes are dropped.
ByteString ReadEntry(Runtime& runtime, int16_t number);

Configuration ReadConfiguration(Runtime& runtime);

}  // namespace chtbcn::bulletin
