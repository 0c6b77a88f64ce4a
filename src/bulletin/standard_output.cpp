#include "bulletin/standard_output.h"

#include <string>

#include "bulletin/run_sequence.h"

namespace chtbcn::bulletin {

bool WriteStandardOutput(Platform& platform, std::string_view text) {
  const DosResult written = platform.WriteStandardOutputText(text);
  if (written.ok() && (text.empty() || written.value != 0)) return true;
  std::string line = std::string(kCommandName) + ": writing standard output";
  if (written.detail != nullptr && !written.detail->message.empty()) line += ": " + written.detail->message;
  platform.WriteStandardError(line + "\n");
  return false;
}

}  // namespace chtbcn::bulletin
