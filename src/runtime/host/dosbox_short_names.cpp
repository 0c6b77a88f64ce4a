#include "runtime/host/dosbox_short_names.h"

#include <algorithm>
#include <cstdint>

namespace chtbcn::host {
namespace {

constexpr std::size_t kBaseLength = 8;       // of a DOS name, before its extension
constexpr std::size_t kExtensionPart = 4;    // "." and three characters
constexpr std::size_t kNameLength = 12;      // 8.3
constexpr std::size_t kWineTildeAt = 4;      // CHAT~VJJ: four characters, then '~'

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A DOS name that ends in a '.' with no extension behind it is the name without
// the '.' ("." and ".." stay as they are).
void DropTrailingDot(std::string& name) {
  if (name.size() < 2 || name.back() != '.' || name == "..") return;
  name.pop_back();
}

// The first `count` bytes of each, compared as bytes (a shorter one ends first).
int ComparePrefix(std::string_view a, std::string_view b, std::size_t count) {
  return a.substr(0, std::min(count, a.size())).compare(b.substr(0, std::min(count, b.size())));
}

// Does `name` (a whole upper-case host name) begin the series of the made-up
// name `short_name`? The characters in front of its '~' are compared, or more
// when the name's base is longer, up to the eight that a base may have less the
// room the number takes.
int CompareWithSeries(std::string_view name, std::string_view short_name) {
  const std::size_t tilde = short_name.find('~');
  if (tilde == std::string_view::npos) return name.compare(short_name);
  const std::size_t number_end = std::min(short_name.find('.', tilde), short_name.size());
  const std::size_t number_size = number_end - tilde;
  const std::size_t base = std::min(std::min(name.find('.'), name.size()), kBaseLength);
  const std::size_t count = base > tilde + number_size ? base - number_size : tilde;
  return ComparePrefix(name, short_name, count);
}

// The Wine-style short name of a host name: its first four characters, '~'
// up to the fifth place, three characters of a hash of the whole name, and the
// first three characters of its last extension. Characters that no DOS name
// holds become '_'.
std::string WineName(std::string_view name) {
  static constexpr char kHashCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  // Each byte as DOSBox hashes it, through the C library's tolower of a plain
  // char: letters in lower case, bytes 0x80 to 0xFE as their unsigned values
  // (glibc's table gives a negative char that much), 0xFF as EOF, -1.
  auto folded = [](char c) -> int {
    constexpr unsigned char kEndOfFile = 0xFF;
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kEndOfFile) return -1;
    return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
  };
  auto replaced = [](char c) {
    constexpr std::string_view kNoDos = "*?<>|\"+=,;[] ~.";
    return static_cast<signed char>(c) < 0 || kNoDos.find(c) != std::string_view::npos ? '_' : Upper(c);
  };
  unsigned hash = 0xBEEF;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    hash = ((hash << 3) ^ (hash >> 5) ^ static_cast<unsigned>(folded(name[i])) ^
            (static_cast<unsigned>(folded(name[i + 1])) << 8)) & 0xFFFF;
  }
  if (!name.empty()) hash = ((hash << 3) ^ (hash >> 5) ^ static_cast<unsigned>(folded(name.back()))) & 0xFFFF;

  // The last '.' after the first character and before the last one.
  std::size_t extension = std::string_view::npos;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '.') extension = i;
  }
  std::string wine;
  for (std::size_t i = 0; i < kWineTildeAt && i < name.size() && i != extension; ++i) wine.push_back(replaced(name[i]));
  wine.append(kWineTildeAt + 1 - wine.size(), '~');
  wine.push_back(kHashCharacters[(hash >> 10) & 0x1F]);
  wine.push_back(kHashCharacters[(hash >> 5) & 0x1F]);
  wine.push_back(kHashCharacters[hash & 0x1F]);
  if (extension != std::string_view::npos) {
    wine.push_back('.');
    for (std::size_t i = extension + 1; i < name.size() && i <= extension + 3; ++i) wine.push_back(replaced(name[i]));
  }
  return wine;
}

}  // namespace

bool MayBeDosboxShortName(std::string_view part) {
  const std::size_t tilde = part.find('~');
  return tilde != std::string_view::npos && tilde < part.find('.');
}

DosboxFolder::DosboxFolder(std::vector<std::string> names) {
  entries_.reserve(names.size());
  for (std::string& name : names) entries_.push_back(Entry{std::move(name), std::string(), 0});
  for (std::size_t i = 0; i < entries_.size(); ++i) Add(i);
}

std::vector<std::string> DosboxFolder::ShortNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& entry : entries_) names.push_back(entry.short_name);
  return names;
}

std::optional<std::size_t> DosboxFolder::Find(std::string_view part) const { return Search(std::string(part)); }

std::optional<MovedName> DosboxFolder::MovedByCreating(std::string_view created) const {
  std::vector<std::string> names;
  names.reserve(entries_.size() + 1);
  for (const Entry& entry : entries_) names.push_back(entry.name);
  // The new entry where the host may list it: first (tmpfs) or last; between
  // the two it moves no name that neither end moves, as a DOS name that no
  // entry has gives no other entry another short name.
  for (const bool first : {true, false}) {
    std::vector<std::string> with = names;
    with.insert(first ? with.begin() : with.end(), std::string(created));
    const DosboxFolder after(std::move(with));
    const std::size_t new_at = first ? 0 : names.size();
    auto old_index = [&](std::optional<std::size_t> found) -> std::optional<std::size_t> {
      if (!found) return std::nullopt;
      if (*found == new_at) return names.size();
      return first ? *found - 1 : *found;
    };
    const std::optional<std::size_t> own = old_index(after.Find(created));
    if (own != names.size()) return MovedName{std::string(created), std::nullopt, own};
    const std::string_view base = created.substr(0, created.find('.'));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string& short_name = entries_[i].short_name;
      if (std::string_view(short_name).substr(0, short_name.find('.')) != base) continue;
      const std::optional<std::size_t> now = Search(short_name);
      const std::optional<std::size_t> then = old_index(after.Find(short_name));
      if (now != then) return MovedName{short_name, now, then};
    }
  }
  return std::nullopt;
}

void DosboxFolder::Add(std::size_t index) {
  Entry& entry = entries_[index];
  std::string name;
  bool made_up = false;
  for (const char c : entry.name) {
    if (c == ' ') {
      made_up = true;  // a blank is dropped, and the name is made up
    } else {
      name.push_back(Upper(c));
    }
  }
  std::size_t dot = name.find('.');
  if (dot != std::string::npos && name.size() - dot > kExtensionPart) {
    // An extension longer than three characters: leading dots go too.
    name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
    made_up = true;
    dot = name.find('.');
  }
  const std::size_t base = dot == std::string::npos ? name.size() : dot;
  made_up = made_up || base > kBaseLength || Search(name).has_value();

  if (made_up) {
    entry.number = NextNumber(name);
    const std::string digits = std::to_string(entry.number);
    const std::size_t room = kBaseLength - std::min(kBaseLength, digits.size() + 1);
    entry.short_name = name.substr(0, std::min(base, room)) + "~" + digits;
    if (dot != std::string::npos) {
      entry.short_name.append(name, name.rfind('.'), kExtensionPart);
      if (entry.short_name.size() > kNameLength) entry.short_name.resize(kNameLength);
    }
    Insert(numbered_, index);
  } else {
    entry.short_name = std::move(name);
  }
  DropTrailingDot(entry.short_name);
  Insert(by_short_name_, index);
}

// After the last entry unless the new one is less; else in front of the first
// entry greater than it. The lists stay in order (a made-up name loses its
// trailing dot only where nothing lies between the two forms), so that entry is
// found by halving.
void DosboxFolder::Insert(std::vector<std::size_t>& list, std::size_t index) const {
  const std::string& name = entries_[index].short_name;
  if (list.empty() || !(name < entries_[list.back()].short_name)) {
    list.push_back(index);
    return;
  }
  const auto greater = std::upper_bound(list.begin(), list.end(), name, [&](const std::string& key, std::size_t other) {
    return key < entries_[other].short_name;
  });
  list.insert(greater, index);
}

// One more than the number of the series' entry that a binary search over the
// numbered names meets, and those right after it: so the next number as a rule,
// but only as well as the search finds the series among names it compares in
// another way.
unsigned DosboxFolder::NextNumber(const std::string& name) const {
  long low = 0;
  long high = static_cast<long>(numbered_.size()) - 1;
  while (low <= high) {
    long middle = (low + high) / 2;
    const int order = CompareWithSeries(name, entries_[numbered_[static_cast<std::size_t>(middle)]].short_name);
    if (order > 0) {
      low = middle + 1;
    } else if (order < 0) {
      high = middle - 1;
    } else {
      unsigned found = 0;
      do {
        found = entries_[numbered_[static_cast<std::size_t>(middle)]].number;
        ++middle;
      } while (static_cast<std::size_t>(middle) < numbered_.size() &&
               CompareWithSeries(name, entries_[numbered_[static_cast<std::size_t>(middle)]].short_name) == 0);
      return found + 1;
    }
  }
  return 1;
}

// A binary search over the short names; of a name that is none of them but
// has the Wine form, the first entry in short-name order with that Wine name.
std::optional<std::size_t> DosboxFolder::Search(std::string name) const {
  DropTrailingDot(name);
  long low = 0;
  long high = static_cast<long>(by_short_name_.size()) - 1;
  while (low <= high) {
    const long middle = (low + high) / 2;
    const std::size_t index = by_short_name_[static_cast<std::size_t>(middle)];
    const int order = name.compare(entries_[index].short_name);
    if (order > 0) {
      low = middle + 1;
    } else if (order < 0) {
      high = middle - 1;
    } else {
      return index;
    }
  }
  if (name.size() < kBaseLength || name[kWineTildeAt] != '~' || name[5] == '.' || name[6] == '.' || name[7] == '.') {
    return std::nullopt;
  }
  for (const std::size_t index : by_short_name_) {
    if (WineName(entries_[index].name) == name) return index;
  }
  return std::nullopt;
}

}  // namespace chtbcn::host
