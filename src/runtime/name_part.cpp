/*
 * Turns one part of a path into its 8.3 form, or says in words why it has none or comes out
 * altered. One pass over the bytes builds the form. The explanation repeats that pass's character
 * checks before running it, so a rule changed in one must change in the other.
 */
#include "runtime/name_part.h"

#include <cstdint>
#include <string>

namespace chtbcn {
namespace {

// A ".", "*" or "?" is not listed, as whether it may stand depends on its place, which the callers
// check.
bool IsForbidden(uint8_t c) {
  if (c < 32) return true;
  switch (c) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

}  // namespace

// Appends as it goes, so a false return can leave the start of a form in `out`.
bool AppendDosPart(std::string_view part, bool last_part, std::string& out, bool plus) {
  if (part.empty() || part[0] == '.') return false;
  std::size_t base = 0;
  std::size_t extension = 0;
  bool in_extension = false;
  for (const char ch : part) {
    auto c = static_cast<uint8_t>(ch);
    if (IsForbidden(c) && !(plus && c == '+')) return false;
    if (last_part && (c == '*' || c == '?')) return false;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c == '.') {
      if (in_extension) return false;
      in_extension = true;
      out.push_back('.');
      continue;
    }
    // A "." never gets here, so ABCDEFGH.TXT keeps its own separator, while the ninth character of
    // NodeDirectory opens an extension: NODEDIRE.CTO. A "." after that is refused as a second one.
    if (!in_extension && base == kBaseLength) {
      in_extension = true;
      out.push_back('.');
    }
    if (in_extension) {
      // Dropped characters have still passed the checks above.
      if (extension++ < kExtensionLength) out.push_back(static_cast<char>(c));
    } else {
      ++base;
      out.push_back(static_cast<char>(c));
    }
  }
  return true;
}

std::string DosPartRule(std::string_view part, bool last_part, std::string& form) {
  form.clear();
  if (part.empty()) return std::string();
  if (part[0] == '.') return "begins with \".\", which no DOS name does";
  for (const char ch : part) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character
    // below.
    const auto c = static_cast<uint8_t>(ch);
    if (c < 32) return "holds a control character, which no DOS name does";
    if (IsForbidden(c)) return "holds \"" + std::string(1, ch) + "\", which no DOS name does";
    if (last_part && (c == '*' || c == '?')) return "holds the wildcard \"" + std::string(1, ch) + "\"";
  }
  const std::size_t dot = part.find('.');
  const std::size_t base = dot == std::string_view::npos ? part.size() : dot;
  std::string made;
  const bool valid = AppendDosPart(part, last_part, made);
  const std::string rule = "DOS names are at most 8 characters and an extension of at most 3";
  // Tested before `valid`, since a long base followed by a "." fails too and needs these words.
  if (base > kBaseLength) {
    if (valid) form = made;
    return "has " + std::to_string(base) + " characters before any \".\" (" + rule +
           "): from the 9th on they are taken as its extension" +
           (valid ? ", cut to 3"
                  : dot == std::string_view::npos ? std::string() : ", and its \".\" is then a second one");
  }
  // The loop above has ruled out the other causes of failure.
  if (!valid) return "holds a second \".\", which no DOS name does";
  if (dot != std::string_view::npos && part.size() - dot - 1 > kExtensionLength) {
    form = made;
    return "has an extension of " + std::to_string(part.size() - dot - 1) + " characters (" + rule +
           "): it is cut to 3";
  }
  return std::string();
}

std::string DosFormOf(std::string_view entry_name) {
  std::string form;
  if (!AppendDosPart(entry_name, false, form)) return std::string();
  return form;
}

// Bytes outside a to z must match exactly, whatever the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace chtbcn
