#include "runtime/host/dosbox_mounts.h"

#include <algorithm>

namespace chtbcn::host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The words of a command line: blanks separate them, a word that begins with a
// double quote runs to the next one and may hold blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      words.emplace_back(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      words.emplace_back(line.substr(start, i - start));
    }
  }
  return words;
}

// The command a word names, without a drive or path in front ("Z:\MOUNT.COM")
// and without the extension of DOSBox's own programs.
std::string CommandOf(std::string_view word) {
  if (!word.empty() && word.front() == '@') word.remove_prefix(1);
  const std::size_t slash = word.find_last_of("\\/");
  if (slash != std::string_view::npos) {
    word.remove_prefix(slash + 1);
  } else if (word.size() >= 2 && word[1] == ':') {
    word.remove_prefix(2);
  }
  std::string command = Lower(word);
  if (command.size() > 4 && command.compare(command.size() - 4, 4, ".com") == 0) command.resize(command.size() - 4);
  return command;
}

// A drive letter as the mount command takes it: "d" or "d:".
char LetterOf(const std::string& word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
  const char c = word[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Z: is DOSBox's own drive, there before the first line runs: it can be neither
// mounted nor removed.
constexpr char kDosboxOwnDrive = 'Z';

class Reader {
 public:
  explicit Reader(const std::optional<std::string>& home) : home_(home) {}

  // One command of [autoexec]; false when the command ends DOSBox's start.
  bool Command(std::string_view line, std::size_t number) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return true;
    const std::string command = CommandOf(words[0]);
    if (command == "exit") return false;
    if (command == "imgmount") {
      result_.notes.push_back(DriveNote{words.size() > 1 ? LetterOf(words[1]) : '\0',
                                         "line " + std::to_string(number) + ": " + std::string(line) +
                                             ": a disk image cannot be reached from the host; skipped"});
    } else if (command == "mount") {
      Mount(words, number);
    }
    return true;
  }

  DosboxMounts Finish() {
    if (result_.problem.empty() && result_.mounts.empty()) result_.problem = "its [autoexec] section mounts no folder";
    return std::move(result_);
  }

 private:
  void Mount(const std::vector<std::string>& words, std::size_t number) {
    bool unmount = false;
    bool read_only = false;
    std::string type = "dir";
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.size() < 2 || word[0] != '-') {
        arguments.push_back(word);
        continue;
      }
      const std::string option = Lower(word.substr(1));
      const bool has_value = option == "t" || option == "label" || option == "freesize" || option == "size" ||
                             option == "usecd";
      std::string value;
      if (has_value && i + 1 < words.size()) value = Lower(words[++i]);
      if (option == "u") unmount = true;
      if (option == "ro") read_only = true;
      if (option == "t") type = value;
    }
    const char letter = arguments.empty() ? 0 : LetterOf(arguments[0]);
    if (letter == 0 || letter == kDosboxOwnDrive) return;  // DOSBox refuses these
    auto mounted = std::find_if(result_.mounts.begin(), result_.mounts.end(),
                                [&](const DosboxMount& m) { return m.letter == letter; });
    if (unmount) {
      if (mounted != result_.mounts.end()) result_.mounts.erase(mounted);
      return;
    }
    // Without a folder the command only tells what the drive is; a type DOSBox
    // does not mount as a drive of its own (an overlay, say) is no drive here.
    if (arguments.size() < 2) return;
    if (type != "dir" && type != "floppy" && type != "cdrom") {
      result_.notes.push_back(DriveNote{letter, "line " + std::to_string(number) + ": " + Joined(words) +
                                                     ": a mount of type " + type + " is no folder of its own; skipped"});
      return;
    }
    if (mounted != result_.mounts.end()) return;  // the first mount of a letter stays
    std::optional<std::string> folder = Folder(arguments[1], number);
    if (!folder) return;
    const bool cdrom = type == "cdrom";
    result_.mounts.push_back(DosboxMount{letter, std::move(*folder), read_only || cdrom, cdrom, number});
  }

  std::optional<std::string> Folder(const std::string& path, std::size_t number) {
    if (path == "~" || path.rfind("~/", 0) == 0) {
      if (!home_ || home_->empty()) {
        if (result_.problem.empty()) {
          result_.problem = "line " + std::to_string(number) + " names " + path + ", and HOME is not set";
        }
        return std::nullopt;
      }
      return *home_ + path.substr(1);
    }
    if (!path.empty() && path[0] == '/') return path;
    if (!path.empty() && path[0] == '~') {
      if (result_.problem.empty()) {
        result_.problem = "line " + std::to_string(number) + " names " + path +
                          ", another user's home, which is not looked up here; write the absolute folder";
      }
      return std::nullopt;
    }
    // DOSBox takes a relative folder from the folder it is started in, which
    // nothing here can know.
    if (result_.problem.empty()) {
      result_.problem = "line " + std::to_string(number) + " mounts the relative folder " + path +
                        ", which DOSBox takes from the folder it is started in (not known here); "
                        "write an absolute folder or ~/...";
    }
    return std::nullopt;
  }

  const std::optional<std::string>& home_;
  DosboxMounts result_;
};

}  // namespace

DosboxMounts ReadDosboxMounts(std::string_view text, const std::optional<std::string>& home) {
  // DOSBox reads a UTF-8 byte-order mark as part of the first line: in front of
  // [autoexec] the section is not seen, and nothing of it is run.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) {
    const std::string_view first = Trim(text.substr(kByteOrderMark.size(), text.find('\n') - kByteOrderMark.size()));
    if (Lower(first).starts_with("[autoexec]")) {
      DosboxMounts unusable;
      unusable.problem = "it begins with a UTF-8 byte-order mark right before [autoexec], so DOSBox 0.74-3 runs "
                         "nothing of that section and mounts no folder from it; save the file without the mark";
      return unusable;
    }
  }
  Reader reader(home);
  bool in_autoexec = false;
  bool running = true;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      in_autoexec = Lower(Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1))) ==
                    "autoexec";
      continue;
    }
    if (in_autoexec && running) running = reader.Command(line, number);
  }
  return reader.Finish();
}

}  // namespace chtbcn::host
