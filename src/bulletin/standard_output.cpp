#include "bulletin/standard_output.h"

#include <string>

#include "bulletin/run_sequence.h"

namespace chtbcn::bulletin {

bool WriteStandardOutput(Platform& platform, std::string_view text) {
  constexpr std::size_t kMostAtOnce = 0x8000;
  while (!text.empty()) {
    const std::size_t count = text.size() < kMostAtOnce ? text.size() : kMostAtOnce;
    const DosResult written = platform.Write(dos::kStandardOutput, reinterpret_cast<const uint8_t*>(text.data()),
                                             static_cast<uint16_t>(count));
    if (!written.ok() || written.value == 0) {
      std::string line = std::string(kCommandName) + ": writing standard output";
      if (written.detail != nullptr && !written.detail->message.empty()) line += ": " + written.detail->message;
      platform.WriteStandardError(line + "\n");
      return false;
    }
    text.remove_prefix(written.value);
  }
  return true;
}

}  // namespace chtbcn::bulletin
