// The drives of a DOSBox configuration: the `mount` lines of its [autoexec]
// section, read as DOSBox runs them. Pure text work: the caller reads the file
// and hands over the folder it lies in and the HOME of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chtbcn::host {

struct DosboxMount {
  char letter = 0;          // 'A' to 'Y'
  std::string folder;       // absolute: `~` expanded, a relative one put behind the configuration's folder
  bool read_only = false;   // -t cdrom (or -ro)
  std::size_t line = 0;     // 1-based line of the configuration
};

struct DosboxMounts {
  std::vector<DosboxMount> mounts;  // the drives left mounted, in the order they were mounted
  std::vector<std::string> notes;   // lines that look like drives but cannot be taken, and why
  std::string problem;              // what makes the configuration unusable; empty when it is usable
};

// `text` is the whole configuration; `folder` the absolute folder that holds it;
// `home` the run's HOME (nothing when it is not set).
DosboxMounts ReadDosboxMounts(std::string_view text, std::string_view folder, const std::optional<std::string>& home);

}  // namespace chtbcn::host
