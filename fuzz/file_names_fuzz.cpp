// The file-name rules over arbitrary names: every name is a device, "Bad file
// name", "Device unavailable" or a full name of at most 129 characters (the
// current directory in front not counted) with a drive, no "." or ".." part, no
// forbidden character and no lower-case letter behind the current directory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/errors.h"
#include "runtime/file_names.h"
#include "testing/fake_platform.h"

using namespace chtbcn;

namespace {

bool Forbidden(unsigned char c) {
  return c < 32 || std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name(reinterpret_cast<const char*>(data), size);
  testing::FakePlatform pc;
  pc.drives['C'].current_directory = "BBS";
  try {
    const ClassifiedName classified = ClassifyName(name, pc);
    if (classified.device != Device::kNone) {
      if (name.size() < 5 || name[4] != ':') std::abort();
      return 0;
    }
    const std::string& full = classified.full_name;
    // The current directory in front of a relative name on C: does not count
    // towards the limit ("BBS\\" while ".." has not taken it away).
    std::string_view rest = name;
    char drive = 'C';
    if (rest.size() >= 2 && rest[1] == ':') {
      drive = static_cast<char>(rest[0] >= 'a' && rest[0] <= 'z' ? rest[0] - 'a' + 'A' : rest[0]);
      rest.remove_prefix(2);
    }
    const bool relative = rest.empty() || (rest[0] != '\\' && rest[0] != '/');
    const std::size_t uncounted = relative && drive == 'C' && full.rfind("C:\\BBS\\", 0) == 0 ? 4 : 0;
    if (full.size() - uncounted > kMaxFullName || full.size() < 3 || full[1] != ':') std::abort();
    std::size_t start = 2;
    for (std::size_t i = 2; i <= full.size(); ++i) {
      if (i < full.size() && full[i] != '\\' && full[i] != '/') continue;
      const std::string part = full.substr(start, i - start);
      if (part == "." || part == "..") std::abort();
      start = i + 1;
    }
    // Behind the drive and the current directory, the rules have checked and folded
    // every byte.
    const std::size_t rules_from = full.rfind("C:\\BBS\\", 0) == 0 ? 7 : 2;
    for (std::size_t i = rules_from; i < full.size(); ++i) {
      const auto c = static_cast<unsigned char>(full[i]);
      if (Forbidden(c) || (c >= 'a' && c <= 'z')) std::abort();
    }
  } catch (const RunFailure& failure) {
    if (failure.code != msg::ForError(err::kBadFileName) && failure.code != msg::ForError(err::kDeviceUnavailable)) {
      std::abort();
    }
  }
  return 0;
}
