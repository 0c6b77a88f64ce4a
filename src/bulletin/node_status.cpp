#include "bulletin/node_status.h"

#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {

unsigned AvailabilityWord(const NodeRecord& record) { return record.bytes[115] + 256u * record.bytes[116]; }

std::string_view StatusText(const NodeRecord& record) {
  return AvailabilityWord(record) != 0 ? kAvailable : kNotAvailable;
}

ByteString ReadNodeStatus(Runtime& runtime, std::string_view node_directory, NodeRecord& record) {
  const ByteString name = runtime.Join(node_directory, kNodeFileName, At(Request::kJoinNodeFileName));
  runtime.Open(name.view(), 1, kNodeRecordLength, FileMode::kRandom, At(Request::kOpenNodeFile));
  runtime.ReadRecord(1, record.bytes, kNodeRecordLength, At(Request::kReadNodeRecord));
  ByteString status = runtime.String(StatusText(record), At(Request::kStatusText));
  runtime.Close(1, At(Request::kCloseNodeFile));
  return status;
}

}  // namespace chtbcn::bulletin
