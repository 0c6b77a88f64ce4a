// The node status: whether the person named in the bulletins is available for
// chat, from the first record of the BBS's node data file.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/byte_string.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

constexpr uint16_t kNodeRecordLength = 256;
constexpr std::string_view kNodeFileName = "NODE.DAT";
constexpr std::string_view kAvailable = "AVAILABLE for chat";
constexpr std::string_view kNotAvailable = "NOT AVAILABLE for chat";

struct NodeRecord {
  uint8_t bytes[kNodeRecordLength] = {};
};

// Bytes 115 and 116, a little-endian word: nonzero means available.
unsigned AvailabilityWord(const NodeRecord& record);
std::string_view StatusText(const NodeRecord& record);

// Opens the node directory followed by "NODE.DAT" for random access as file
// number 1 (a missing file is created empty), reads its first record, chooses the
// status text and closes the file.
ByteString ReadNodeStatus(Runtime& runtime, std::string_view node_directory, NodeRecord& record);

}  // namespace chtbcn::bulletin
