#include "bulletin/node_status.h"

#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {

unsigned AvailabilityWord(const NodeRecord& record) { return record.bytes[115] + 256u * record.bytes[116]; }

std::string_view StatusText(const NodeRecord& record) {
  return AvailabilityWord(record) != 0 ? kAvailable : kNotAvailable;
}

ByteString ReadNodeStatus(Runtime& runtime, std::string_view node_directory, NodeRecord& record,
                          std::optional<FileMark>* mark) {
  const ByteString name = runtime.Join(node_directory, kNodeFileName, At(Request::kJoinNodeFileName));
  runtime.Open(name.view(), 1, kNodeRecordLength, FileMode::kRandom, At(Request::kOpenNodeFile));
  if (mark != nullptr) *mark = runtime.files().Mark(1);
  runtime.ReadRecord(1, record.bytes, kNodeRecordLength, At(Request::kReadNodeRecord));
  ByteString status = runtime.String(StatusText(record), At(Request::kStatusText));
  runtime.Close(1, At(Request::kCloseNodeFile));
  return status;
}


bool NodeStatusChanged(Runtime& runtime, NodeRecord& record,
                       std::optional<FileMark>& mark, ByteString& status) {
  while (mark) {
    const FileChange change = runtime.files().ChangeSince(*mark);
    if (change == FileChange::kUnchanged) return false;
    // Read again where the first open found it: the bulletins are written, and
    // a record that cannot be read there now (removed, its folder renamed
    // away) leaves them as they are.
    NodeRecord now;
    std::optional<FileMark> again = runtime.files().ReadAgain(*mark, now.bytes, kNodeRecordLength);
    if (!again) return false;
    mark = std::move(again);
    const bool differs = StatusText(now) != StatusText(record);
    record = now;
    if (differs) {
      status = runtime.String(StatusText(record), At(Request::kStatusText));
      return true;
    }
    // The same status: read just now, the record needs no further look unless
    // the look found a change, after which it may have changed again.
    if (change == FileChange::kUnsure) return false;
  }
  return false;
}

}  // namespace chtbcn::bulletin
