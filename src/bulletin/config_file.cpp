#include "bulletin/config_file.h"

#include <string>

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

ByteString ReadEntry(Runtime& runtime, int16_t number) {
  Entry entry;
  std::optional<uint8_t> byte = runtime.Fetch(number);
  if (!byte) Raise(err::kInputPastEndOfFile);
  for (;;) {
    if (*byte == kCr) {
      const std::optional<uint8_t> next = runtime.Fetch(number);
      if (next && *next != kLf) runtime.GiveBack(number);
      break;
    }
    entry.Append(*byte);
    if (*byte == kLf) {
      // A CR right behind an LF, or a run of them, belongs to the entry.
      std::optional<uint8_t> next = runtime.Fetch(number);
      while (next && *next == kLf) {
        entry.Append(kLf);
        next = runtime.Fetch(number);
      }
      if (!next) break;
      entry.Append(*next);
    }
    byte = runtime.Fetch(number);
    if (!byte) break;
  }
  return runtime.String(entry.view());
}

Configuration ReadConfiguration(Runtime& runtime) {
  runtime.Open("CHTBCN.CFG", 1, kDefaultRecordLength, FileMode::kInput);
  Configuration config;
  config.entry1 = ReadEntry(runtime, 1);
  config.display_name = ReadEntry(runtime, 1);
  config.node_directory = ReadEntry(runtime, 1);
  config.bulletin_base_name = ReadEntry(runtime, 1);
  config.header_line = ReadEntry(runtime, 1);
  config.footer_line = ReadEntry(runtime, 1);
  runtime.Close(1);
  return config;
}

}  // namespace chtbcn::bulletin
