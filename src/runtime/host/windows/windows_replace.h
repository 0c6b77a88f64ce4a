// Output files replaced whole on Windows: the new text goes to a new file beside
// the old one, and the commit puts it in the old one's place in one step (the
// old file's attributes kept; its access-control list is the folder's, as for
// any new file). While a reader holds the old file so that it
// cannot be replaced, the commit tries again for about a second, then writes the
// text into the old file in place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/host/windows/windows_files.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// The temporary name of a replacement is its file's own name, this suffix and
// the process id ("CHAT.BBS.chtbcn-4242"): a sysop can tell one that a killed
// run left behind and remove it.
inline constexpr std::wstring_view kReplacementSuffix = L".chtbcn-";

// How long a commit keeps trying while a reader holds the old file, and how
// long it waits between tries.
constexpr unsigned kCommitPatienceMilliseconds = 1000;
constexpr unsigned kCommitRetryMilliseconds = 50;

class WindowsReplacements {
 public:
  // How an output open of `full_name` would write it; creates and changes nothing.
  OutputPlan Plan(const std::string& full_name);
  // A new file to take the place of `full_name` (or to appear there). Any failure
  // means "write the file in place".
  DosResult Create(const std::string& full_name, WindowsFiles& files);
  DosResult Close(uint16_t handle, OutputClose how, WindowsFiles& files);

 private:
  struct Pending {
    std::wstring target;
    std::wstring temporary;
  };
  // The last way in: the new text copied into the old file.
  DosResult WriteInPlace(const Pending& pending, WindowsFiles& files);

  std::map<uint16_t, Pending> pending_;
};

}  // namespace chtbcn::host
