#include "bulletin/config_file.h"

#include <string>

#include "bulletin/run_requests.h"
#include "runtime/errors.h"

namespace chtbcn::bulletin {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

// The entry being read: at most 32,766 bytes, NUL bytes dropped.
class Entry {
 public:
  void Append(uint8_t byte) {
    if (byte == kNul) return;
    if (size_ == kMaxEntryLength) Raise(err::kIllegalFunctionCall);
    bytes_[size_++] = static_cast<char>(byte);
  }
  std::string_view view() const { return std::string_view(bytes_, size_); }

 private:
  char bytes_[kMaxEntryLength];  // only the first size_ bytes are ever read
  std::size_t size_ = 0;
};

}  // namespace

ByteString ReadEntry(Runtime& runtime, int16_t number, RequestSite site) {
  Entry entry;
  std::optional<uint8_t> byte = runtime.Fetch(number, site);
  if (!byte) Raise(err::kInputPastEndOfFile);
  for (;;) {
    if (*byte == kCr) {
      const std::optional<uint8_t> next = runtime.Fetch(number, site);
      if (next && *next != kLf) runtime.GiveBack(number, site);
      break;
    }
    entry.Append(*byte);
    if (*byte == kLf) {
      // A CR right behind an LF, or a run of them, belongs to the entry.
      std::optional<uint8_t> next = runtime.Fetch(number, site);
      while (next && *next == kLf) {
        entry.Append(kLf);
        next = runtime.Fetch(number, site);
      }
      if (!next) break;
      entry.Append(*next);
    }
    byte = runtime.Fetch(number, site);
    if (!byte) break;
  }
  return runtime.String(entry.view(), site);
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
