/*
 * Makes the names that a new file may carry beside its target, and recognizes the entries of the
 * folder of taken names. The target is split at its last slash and the folder part kept, so the
 * names lie in the target's own directory. Entry names are built and tested with one suffix, and
 * the two sides must stay in step.
 */
#include "runtime/host/posix/posix_temporary_names.h"

#include <limits.h>

#include <algorithm>
#include <charconv>

#include "runtime/host/own_short_names.h"

namespace chtbcn::host {
namespace {

constexpr std::string_view kTemporarySuffix = ".chtbcn";

void AppendNumber(std::string& text, long number) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars has room enough.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  text.append(digits, end.ptr);
}

bool Digits(std::string_view part) { return !part.empty() && part.find_first_not_of("0123456789") == part.npos; }

}  // namespace

TemporaryNames TemporaryNamesOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(target).substr(start);
  const std::string folder = target.substr(0, start);
  return TemporaryNames{folder + OwnShortName(name, OwnEntry::kNewFile),
                        folder + OwnShortName(name, OwnEntry::kTakenNames)};
}

TemporaryNames EarlierTemporaryNamesOf(const std::string& target) {
  constexpr std::string_view kOverflowSuffix = ".d";  // behind the temporary name: the folder
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - kTemporarySuffix.size() - kOverflowSuffix.size();
  // Only the part behind the slash is cut: with a NAME_MAX of 255, a name of 250 keeps 246.
  const std::size_t stem = start + std::min(target.size() - start, room);
  TemporaryNames names;
  names.fixed.reserve(stem + kTemporarySuffix.size());
  names.fixed.append(target, 0, stem).append(kTemporarySuffix);
  names.overflow = names.fixed + std::string(kOverflowSuffix);
  return names;
}

std::string OverflowEntryName(long pid, int attempt) {
  std::string name;
  AppendNumber(name, pid);
  if (attempt != 0) AppendNumber(name.append(1, '.'), attempt);
  return name.append(kTemporarySuffix);
}

bool IsOverflowEntryName(std::string_view name) {
  if (name.size() <= kTemporarySuffix.size() || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dot = name.find('.');
  // Without a dot, substr(0, npos) takes the whole rest. "4242.3" passes; "4242." and "1.2.3"
  // fail, as what follows the first dot is not all digits.
  return Digits(name.substr(0, dot)) && (dot == std::string_view::npos || Digits(name.substr(dot + 1)));
}

}  // namespace chtbcn::host
