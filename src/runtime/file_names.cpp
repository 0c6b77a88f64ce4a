#include "runtime/file_names.h"

#include <vector>

#include "runtime/errors.h"
#include "runtime/name_part.h"

namespace chtbcn {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

Device DeviceOf(std::string_view name) {
  static constexpr std::string_view kNames[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return Device::kNone;
  std::string head;
  for (std::size_t i = 0; i < 4; ++i) head.push_back(Upper(name[i]));
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (head == kNames[i]) return static_cast<Device>(i + 1);
  }
  return Device::kNone;
}

// The full name being built: at most 129 characters, counted as if the current
// directory put in front were the root (a deep working directory never makes a
// name too long by itself), and the start of every part so that ".." can take
// the one before it away.
class FullName {
 public:
  // Room for a full name of the longest kind and its parts, so that building
  // one allocates once for each.
  FullName() {
    text_.reserve(kMaxFullName + 16);
    starts_.reserve(kTypicalParts);
  }
  // The current directory's parts behind "X:\", each followed by a backslash.
  void AppendCurrentDirectory(std::string_view directory) {
    text_.reserve(text_.size() + directory.size() + kMaxFullName + 16);
    uncounted_start_ = text_.size();
    while (!directory.empty()) {
      const std::size_t cut = directory.find('\\');
      BeginPart();
      text_.append(directory.substr(0, cut)).push_back('\\');
      directory = cut == std::string_view::npos ? std::string_view() : directory.substr(cut + 1);
    }
    uncounted_ = text_.size() - uncounted_start_;
  }
  void Append(std::string_view text) {
    text_.append(text);
    Check();
  }
  void Append(char c) {
    text_.push_back(c);
    Check();
  }
  void BeginPart() { starts_.push_back(text_.size()); }
  void AppendPart(std::string_view part, bool last, bool plus) {
    BeginPart();
    if (!AppendDosPart(part, last, text_, plus)) Raise(err::kBadFileName);
    Check();
  }
  void DropLastPart() {
    if (starts_.empty()) Raise(err::kBadFileName);  // above the root
    text_.resize(starts_.back());
    starts_.pop_back();
    if (text_.size() - uncounted_start_ < uncounted_) uncounted_ = text_.size() - uncounted_start_;
  }
  std::string Take() { return std::move(text_); }

 private:
  void Check() const {
    if (text_.size() - uncounted_ > kMaxFullName) Raise(err::kBadFileName);
  }

  static constexpr std::size_t kTypicalParts = 16;

  std::string text_;
  std::size_t uncounted_start_ = 0;
  std::size_t uncounted_ = 0;  // the characters of the current directory still in front
  std::vector<std::size_t> starts_;
};

}  // namespace

ClassifiedName ClassifyName(std::string_view name, Platform& platform, char* drive_without_directory) {
  ClassifiedName result;
  result.device = DeviceOf(name);
  if (result.device != Device::kNone) {
    result.option.assign(name.substr(5));
    return result;
  }

  FullName full;
  char drive = 0;
  if (name.size() >= 2 && name[1] == ':') {
    drive = Upper(name[0]);
    name.remove_prefix(2);
  } else {
    drive = platform.CurrentDrive();
  }
  full.Append(drive);
  full.Append(':');
  const bool plus = platform.TakesPlusInNames(drive);

  if (name.empty() || !IsSeparator(name[0])) {
    const std::optional<std::string> directory = platform.CurrentDirectory(drive);
    if (!directory) {
      if (drive_without_directory != nullptr) *drive_without_directory = drive;
      Raise(err::kDeviceUnavailable);
    }
    full.Append('\\');
    full.AppendCurrentDirectory(*directory);
  } else {
    full.Append(name[0]);
    name.remove_prefix(1);
  }

  for (;;) {
    std::size_t cut = 0;
    while (cut < name.size() && !IsSeparator(name[cut])) ++cut;
    const bool last = cut == name.size();
    const std::string_view part = name.substr(0, cut);
    if (part == ".." ) {
      full.DropLastPart();
    } else if (part != ".") {
      if (!part.empty()) full.AppendPart(part, last, plus);
      if (!last) full.Append(name[cut]);
    }
    if (last) break;
    name.remove_prefix(cut + 1);
  }
  result.full_name = full.Take();
  return result;
}

}  // namespace chtbcn
