// The node status: whether the person named in the bulletins is available for
// chat, from the first record of the BBS's node data file.
#pragma once

#include <cstdint>
#include <optional>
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
// status text and closes the file. `mark`, when given, gets the host's mark of
// the file as it was before the record was read.
ByteString ReadNodeStatus(Runtime& runtime, std::string_view node_directory, NodeRecord& record,
                          std::optional<FileMark>* mark = nullptr);

// After the bulletins of `record`: the BBS may have changed the node file while
// they were written, and whatever started the run (a path unit) may not start
// another for it. So the file is looked at again (one request while it is as
// marked) and read again, by the host path of the mark, when it changed or its
// mark cannot tell (a file that cannot be read again ends the looks): true, with the
// record, its mark and its status text, when the status is no longer the one
// the bulletins show; false once the record the run read last is the file's.
bool NodeStatusChanged(Runtime& runtime, NodeRecord& record,
                       std::optional<FileMark>& mark, ByteString& status);

}  // namespace chtbcn::bulletin
