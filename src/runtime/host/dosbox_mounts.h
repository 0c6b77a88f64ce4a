// The drives of a DOSBox configuration: the `mount` lines of its [autoexec]
// section, read as DOSBox runs them. Pure text work: the caller reads the file
// and hands over the HOME of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chtbcn::host {

struct DosboxMount {
  char letter = 0;          // 'A' to 'Y'
  std::string folder;       // absolute, `~` expanded
  bool read_only = false;   // -t cdrom or -ro
  bool cdrom = false;       // -t cdrom: DOSBox writes nothing there either (-ro alone it ignores)
  std::size_t line = 0;     // 1-based line of the configuration
};

// What the sysop should know of a drive mapping that the run goes on without:
// a line that looks like a drive but cannot be taken, a variable not read.
struct DriveNote {
  char letter = 0;   // the drive it concerns, 'A' to 'Z'; 0 when it names none
  std::string text;
};

struct DosboxMounts {
  std::vector<DosboxMount> mounts;  // the drives left mounted, in the order they were mounted
  std::vector<DriveNote> notes;    // lines that look like drives but cannot be taken, and why
  std::string problem;              // what makes the configuration unusable; empty when it is usable
};

// `text` is the whole configuration; `home` the run's HOME (nothing when it is
// not set). A relative folder makes the configuration unusable: DOSBox takes it
// from the folder DOSBox is started in.
DosboxMounts ReadDosboxMounts(std::string_view text, const std::optional<std::string>& home);

}  // namespace chtbcn::host
