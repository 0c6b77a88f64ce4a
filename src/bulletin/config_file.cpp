#include "bulletin/config_file.h"

#include <string>

#include "runtime/errors.h"

namespace chtbcn::bulletin {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

void Append(std::string& entry, uint8_t byte) {
  if (byte == kNul) return;
  if (entry.size() == kMaxEntryLength) Raise(err::kIllegalFunctionCall);
  entry.push_back(static_cast<char>(byte));
}

}  // namespace

ByteString ReadEntry(Runtime& runtime, int16_t number) {
  std::string entry;
  std::optional<uint8_t> byte = runtime.Fetch(number);
  if (!byte) Raise(err::kInputPastEndOfFile);
  for (;;) {
    if (*byte == kCr) {
      const std::optional<uint8_t> next = runtime.Fetch(number);
      if (next && *next != kLf) runtime.GiveBack(number);
      break;
    }
    Append(entry, *byte);
    if (*byte == kLf) {
      // A CR right behind an LF, or a run of them, belongs to the entry.
      std::optional<uint8_t> next = runtime.Fetch(number);
      while (next && *next == kLf) {
        Append(entry, kLf);
        next = runtime.Fetch(number);
      }
      if (!next) break;
      Append(entry, *next);
    }
    byte = runtime.Fetch(number);
    if (!byte) break;
  }
  return runtime.String(entry);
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
