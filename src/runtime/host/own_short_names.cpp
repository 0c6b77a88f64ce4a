#include "runtime/host/own_short_names.h"

namespace chtbcn::host {
namespace {

// FNV-1a over the bytes of the name: two bulletins of one folder get two names
// but for one pair in four thousand million.
uint32_t HashOf(std::string_view name) {
  constexpr uint32_t kOffset = 2166136261u;
  constexpr uint32_t kPrime = 16777619u;
  uint32_t hash = kOffset;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
  return hash;
}

}  // namespace

std::string OwnShortName(std::string_view bulletin, OwnEntry entry) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr int kDigitCount = 8;
  const uint32_t hash = HashOf(bulletin);
  std::string name;
  for (int i = kDigitCount - 1; i >= 0; --i) name.push_back(kDigits[(hash >> (4 * i)) & 0xF]);
  name += entry == OwnEntry::kNewFile ? ".~CN" : ".~CD";
  return name;
}

}  // namespace chtbcn::host
