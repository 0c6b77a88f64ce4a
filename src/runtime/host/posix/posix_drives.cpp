#include "runtime/host/posix/posix_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/host/dosbox_mounts.h"
#include "runtime/host/posix/posix_files.h"

namespace chtbcn::host {
namespace {

constexpr std::string_view kDriveVariable = "CHTBCN_DRIVE_";
constexpr std::string_view kDosboxVariable = "CHTBCN_DOSBOX_CONF";
constexpr std::size_t kLetters = 26;
// A DOSBox configuration as DOSBox writes it is some 11 KB; this is far beyond any.
constexpr off_t kLargestConfiguration = 1 << 20;

constexpr const char* kNotOnADrive = "Working directory not on a drive";
constexpr const char* kUnusableConfiguration = "DOSBox configuration unusable";
constexpr const char* kRelativeFolder = "Drive folder not absolute";

std::size_t IndexOf(char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<std::size_t>(letter - 'a');
  if (letter >= 'A' && letter <= 'Z') return static_cast<std::size_t>(letter - 'A');
  return kLetters;
}

char LetterAt(std::size_t index) { return static_cast<char>('A' + index); }

// What the environment asks for, read without a request to the host.
struct Settings {
  std::array<std::string, kLetters> variables;  // CHTBCN_DRIVE_<L>, empty when unset or empty
  std::string dosbox_configuration;
  std::optional<std::string> home;
  std::vector<DriveNote> notes;

  bool AnyMapping() const {
    if (!dosbox_configuration.empty()) return true;
    for (const std::string& folder : variables) {
      if (!folder.empty()) return true;
    }
    return false;
  }
};

Settings ReadSettings(const char* const* environment) {
  Settings settings;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (name == kDosboxVariable) {
      settings.dosbox_configuration = value;
    } else if (name == "HOME") {
      settings.home = std::string(value);
    } else if (name.substr(0, kDriveVariable.size()) == kDriveVariable) {
      const std::string_view letter = name.substr(kDriveVariable.size());
      if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z') {
        settings.variables[IndexOf(letter[0])] = value;
      } else {
        settings.notes.push_back(
            DriveNote{0, std::string(name) + " is not read: a drive variable ends in one letter A to Z"});
      }
    }
  }
  return settings;
}

std::string Absolute(const std::string& path, const std::optional<std::string>& working_directory) {
  if (path[0] == '/' || !working_directory) return path;
  return *working_directory + "/" + path;
}

// The whole of a DOSBox configuration, or what keeps it from being read.
std::optional<std::string> ReadConfiguration(const std::string& path, std::string& wrong) {
  // Not blocking: a FIFO in its place must not hold the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    wrong = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  std::string text;
  if (::fstat(fd, &info) != 0) {
    wrong = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    wrong = "it is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    wrong = "it is not a regular file";
  } else if (info.st_size > kLargestConfiguration) {
    wrong = "it is larger than a DOSBox configuration can be (1 MiB)";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) wrong = std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  if (!wrong.empty()) return std::nullopt;
  return text;
}

// Does `root` hold `path`, both real paths, by whole components?
bool Holds(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

StartupProblem Problem(const char* report, std::string detail) { return StartupProblem{report, std::move(detail)}; }

}  // namespace

std::string PosixDrive::ReadOnlyWords() const {
  return dosbox_writes ? "read-only (mounted -ro; DOSBox 0.74-3 itself still writes there)" : "read-only";
}

PosixDrives::PosixDrives() { drives_[IndexOf('C')] = PosixDrive{"/", "/", "", "", false, false, false}; }

bool PosixDrives::Mentioned(const char* const* environment) {
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if ((*entry)[0] != 'C') continue;  // most entries are done with at their first byte
    const std::string_view text = *entry;
    if (text.starts_with(kDriveVariable) ||
        (text.starts_with(kDosboxVariable) && text.size() > kDosboxVariable.size() &&
         text[kDosboxVariable.size()] == '=')) {
      return true;
    }
  }
  return false;
}

PosixDrives PosixDrives::FromEnvironment(const char* const* environment) {
  if (!Mentioned(environment)) return PosixDrives();
  Settings settings = ReadSettings(environment);
  if (!settings.AnyMapping()) {
    PosixDrives table;
    table.notes_ = std::move(settings.notes);
    return table;
  }
  std::optional<std::string> working_directory;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) buffer.resize(buffer.size() * 2);
  if (buffer[0] == '/') working_directory = std::string(buffer.data());
  return Build(environment, working_directory);
}

PosixDrives PosixDrives::Build(const char* const* environment, const std::optional<std::string>& working_directory) {
  Settings settings = ReadSettings(environment);
  PosixDrives table;
  table.notes_ = std::move(settings.notes);
  if (!settings.AnyMapping()) return table;
  table.mapped_ = true;
  table.drives_ = {};

  for (std::size_t i = 0; i < kLetters; ++i) {
    const std::string& folder = settings.variables[i];
    if (folder.empty()) continue;
    const std::string origin = std::string(kDriveVariable) + LetterAt(i);
    if (folder[0] != '/') {
      table.problem_ = Problem(kRelativeFolder, origin + "=" + folder + ": the folder of a drive is an absolute path");
      return table;
    }
    table.drives_[i] = PosixDrive{folder, "", origin, "", false, false, false};
  }

  if (!settings.dosbox_configuration.empty()) {
    const std::string path = Absolute(settings.dosbox_configuration, working_directory);
    std::string wrong;
    const std::optional<std::string> text = ReadConfiguration(path, wrong);
    DosboxMounts read;
    if (text) {
      read = ReadDosboxMounts(*text, settings.home);
      wrong = read.problem;
    }
    if (!wrong.empty()) {
      table.problem_ = Problem(kUnusableConfiguration, settings.dosbox_configuration + ": " + wrong);
      return table;
    }
    for (DriveNote& note : read.notes) {
      table.notes_.push_back(DriveNote{note.letter, settings.dosbox_configuration + " " + note.text});
    }
    for (const DosboxMount& mount : read.mounts) {
      std::optional<PosixDrive>& drive = table.drives_[IndexOf(mount.letter)];
      if (drive) continue;  // its variable wins
      drive = PosixDrive{mount.folder, "", settings.dosbox_configuration + " line " + std::to_string(mount.line), "",
                         mount.read_only, mount.read_only && !mount.cdrom, true};
    }
  }

  // Each folder as a real path; the deepest one that holds the working
  // directory is the current drive (of two the same, the first letter).
  std::size_t current = kLetters;
  for (std::size_t i = 0; i < kLetters; ++i) {
    std::optional<PosixDrive>& drive = table.drives_[i];
    if (!drive) continue;
    struct stat info;
    if (char* real = ::realpath(drive->folder.c_str(), nullptr)) {
      if (::stat(real, &info) == 0 && S_ISDIR(info.st_mode)) {
        drive->root = real;
      } else {
        drive->not_ready = drive->folder + " is not a directory";
      }
      std::free(real);
    } else {
      drive->not_ready = drive->folder + ": " + std::strerror(errno);
    }
    if (!drive->root.empty() && working_directory && Holds(drive->root, *working_directory) &&
        (current == kLetters || drive->root.size() > table.drives_[current]->root.size())) {
      current = i;
    }
  }
  const std::string mapped = table.Listing();
  if (!working_directory) {
    table.problem_ = Problem(kNotOnADrive, "the working directory cannot be had; the drives are " + mapped);
  } else if (current == kLetters) {
    table.problem_ = Problem(kNotOnADrive, "the working directory " + *working_directory +
                                               " is on no drive; the drives are " + mapped);
  } else {
    table.current_ = LetterAt(current);
  }
  return table;
}

const PosixDrive* PosixDrives::Find(char letter) const {
  const std::size_t index = IndexOf(letter);
  if (index >= kLetters || !drives_[index]) return nullptr;
  return &*drives_[index];
}

std::optional<std::string> PosixDrives::CurrentDirectory(char letter, const std::string& working_directory) const {
  const PosixDrive* drive = Find(letter);
  if (drive == nullptr) return std::nullopt;
  if (IndexOf(letter) != IndexOf(current_)) return std::string();
  std::string directory = working_directory;
  if (drive->root == "/") {
    if (!directory.empty() && directory[0] == '/') directory.erase(0, 1);
  } else if (Holds(drive->root, directory)) {
    directory.erase(0, std::min(directory.size(), drive->root.size() + 1));
  } else {
    return std::nullopt;  // the working directory has left the drive
  }
  for (char& c : directory) {
    if (c == '/') c = '\\';
  }
  return directory;
}

std::string PosixDrives::Listing() const {
  std::string listing;
  for (std::size_t i = 0; i < kLetters; ++i) {
    const std::optional<PosixDrive>& drive = drives_[i];
    if (!drive) continue;
    listing += std::string(listing.empty() ? "" : ", ") + LetterAt(i) + ": " + drive->folder +
               (drive->root.empty() ? " (not ready)" : "");
  }
  return listing;
}

std::string PosixDrives::Absent(char letter) const {
  const std::size_t index = IndexOf(letter);
  const std::string drive = "drive " + std::string(1, index < kLetters ? LetterAt(index) : letter) + ":";
  if (!mapped_) return "the host has no " + drive + " (its one drive is C:, the host's root /)";
  return drive + " is not mapped (the drives: " + Listing() + ")";
}

int PosixDrives::Refusal(const std::string& full_name, bool writing, std::string* why) const {
  if (full_name.size() < 2 || full_name[1] != ':') return 0;
  const PosixDrive* drive = Find(full_name[0]);
  if (drive == nullptr) return 0;  // the lookup finds no such drive
  const bool not_ready = drive->root.empty();
  if (!not_ready && !(drive->read_only && writing)) return 0;
  if (why != nullptr) {
    const std::string letter = "drive " + std::string(1, LetterAt(IndexOf(full_name[0]))) + ": (" + drive->origin + ")";
    *why = not_ready ? letter + " is not ready: " + drive->not_ready : letter + " is " + drive->ReadOnlyWords();
  }
  return not_ready ? ENOMEDIUM : EACCES;
}

void TellSysop(const std::string& text) {
  const std::string line = "chtbcn: " + text + "\n";
  (void)WriteAll(2, line.data(), line.size());
}

}  // namespace chtbcn::host
