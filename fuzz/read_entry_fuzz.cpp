// Read entry over arbitrary bytes: no entry longer than 32,766 bytes, no NUL in
// an entry, no CR in an entry unless an LF stands right before it, and every stop
// is end of data or a too-long entry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin/config_file.h"
#include "runtime/errors.h"
#include "testing/fake_platform.h"

using namespace chtbcn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::FakePlatform pc;
  pc.AddFile("C:\\BBS\\CHTBCN.CFG", std::string(reinterpret_cast<const char*>(data), size));
  Console console(pc);
  Runtime runtime(pc, console, bulletin::kMaxEntryLength * 8);
  runtime.Open("CHTBCN.CFG", 1, kDefaultRecordLength, FileMode::kInput);
  try {
    for (int i = 0; i < 8; ++i) {
      const ByteString entry = bulletin::ReadEntry(runtime, 1);
      const std::string_view bytes = entry.view();
      if (bytes.size() > bulletin::kMaxEntryLength) std::abort();
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '\0') std::abort();
        if (bytes[k] == '\r' && (k == 0 || bytes[k - 1] != '\n')) std::abort();
      }
    }
  } catch (const RunFailure& failure) {
    if (failure.code != msg::ForError(err::kInputPastEndOfFile) &&
        failure.code != msg::ForError(err::kIllegalFunctionCall)) {
      std::abort();
    }
  }
  runtime.Close(1);
  return 0;
}
