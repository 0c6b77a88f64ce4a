#include "bulletin/node_status.h"

namespace chtbcn::bulletin {

std::string_view StatusText(const NodeRecord& record) {
  const unsigned word = record.bytes[115] + 256u * record.bytes[116];
  return word != 0 ? kAvailable : kNotAvailable;
}

ByteString ReadNodeStatus(Runtime& runtime, std::string_view node_directory, NodeRecord& record) {
  const ByteString name = runtime.Join(node_directory, "NODE.DAT");
  runtime.Open(name.view(), 1, kNodeRecordLength, FileMode::kRandom);
  runtime.ReadRecord(1, record.bytes, kNodeRecordLength);
  ByteString status = runtime.String(StatusText(record));
  runtime.Close(1);
  return status;
}

}  // namespace chtbcn::bulletin
