#include "bulletin/config_file.h"

#include <string>

#include "bulletin/run_requests.h"
#include "runtime/errors.h"

namespace chtbcn::bulletin {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

// A byte that an entry takes as it is, with nothing to look at behind it.
bool IsPlain(uint8_t byte) { return byte != kNul && byte != kLf && byte != kCr; }

// The entry being read: at most 32,766 bytes, NUL bytes dropped. It is built
// where the string that holds it will keep it, so a long entry is in memory
// once.
class Entry {
 public:
  Entry() { bytes_.reserve(kMaxEntryLength); }
  void Append(uint8_t byte) {
    if (byte == kNul) return;
    if (bytes_.size() == kMaxEntryLength) Raise(err::kIllegalFunctionCall);
    bytes_.push_back(static_cast<char>(byte));
  }
  // Bytes of which none is NUL, as Append takes them one by one: the byte that
  // finds the entry full raises.
  void AppendRun(std::string_view run) {
    if (run.size() > Room()) Raise(err::kIllegalFunctionCall);
    bytes_.append(run);
  }
  std::size_t Room() const { return kMaxEntryLength - bytes_.size(); }
  // The bytes, in memory of their own size unless they fill most of the room;
  // the room goes back for the next entry.
  std::string Take() && {
    if (bytes_.size() < kMaxEntryLength / 2) bytes_.shrink_to_fit();
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
};

}  // namespace

ByteString ReadEntry(Runtime& runtime, int16_t number, RequestSite site) {
  Entry entry;
  // The entry is one request at `site`: its first fetch names it.
  std::optional<uint8_t> byte = runtime.Fetch(number, site);
  if (!byte) Raise(err::kInputPastEndOfFile);
  for (;;) {
    if (*byte == kCr) {
      const std::optional<uint8_t> next = runtime.FetchMore(number);
      if (next && *next != kLf) runtime.GiveBack(number, site);
      break;
    }
    entry.Append(*byte);
    if (*byte == kLf) {
      // A CR right behind an LF, or a run of them, belongs to the entry.
      std::optional<uint8_t> next = runtime.FetchMore(number);
      while (next && *next == kLf) {
        entry.Append(kLf);
        next = runtime.FetchMore(number);
      }
      if (!next) break;
      entry.Append(*next);
    }
    // The bytes that wait in the buffer up to the next CR, LF or NUL, taken as
    // one run: what fetching them one by one would append.
    const std::string_view waiting = runtime.Buffered(number);
    std::size_t plain = 0;
    while (plain < waiting.size() && IsPlain(static_cast<uint8_t>(waiting[plain]))) ++plain;
    if (plain != 0) {
      runtime.Skip(number, plain > entry.Room() ? entry.Room() + 1 : plain);  // as fetched, up to a raising byte
      entry.AppendRun(waiting.substr(0, plain));
    }
    byte = runtime.FetchMore(number);
    if (!byte) break;
  }
  return runtime.StringKeeping(std::move(entry).Take(), site);
}

Configuration ReadConfiguration(Runtime& runtime) {
  runtime.Open(kConfigurationName, 1, kDefaultRecordLength, FileMode::kInput, At(Request::kOpenConfiguration));
  Configuration config;
  config.entry1 = ReadEntry(runtime, 1, At(Request::kReadEntry1));
  config.display_name = ReadEntry(runtime, 1, At(Request::kReadEntry2));
  config.node_directory = ReadEntry(runtime, 1, At(Request::kReadEntry3));
  config.bulletin_base_name = ReadEntry(runtime, 1, At(Request::kReadEntry4));
  config.header_line = ReadEntry(runtime, 1, At(Request::kReadEntry5));
  config.footer_line = ReadEntry(runtime, 1, At(Request::kReadEntry6));
  runtime.Close(1, At(Request::kCloseConfiguration));
  return config;
}

}  // namespace chtbcn::bulletin
