// Output files replaced whole on Windows: the new text goes to a new file beside
// the old one, and the commit puts it in the old one's place in one step (the
// old file's attributes kept; its access-control list is the folder's, as for
// any new file). While a reader holds the old file so that it cannot be
// replaced, the commit tries again for about a second, then writes the text
// into the old file in place.
//
// The temporary name of a bulletin is fixed: its own name and ".chtbcn"
// ("CHAT.BBS.chtbcn"). A run holds a byte-range lock on its new file for as
// long as the file has a name (the system lets go of a killed process's locks
// with its handles), so a file under that name that nobody locks is what a
// killed run left: the next run that replaces the bulletin removes it. While
// another run holds the name, a run takes one of its own in the folder
// "CHAT.BBS.chtbcn.d", named by its process id. Each run that replaces the
// bulletin lists the names beside it (one request) and removes from them what
// dead runs left: in that folder, and under the names "CHAT.BBS.chtbcn-<pid>"
// that earlier versions used. A file is taken for a leftover only under those
// names, as a file of the run's owner with one name, no link and no read-only
// mark that no run locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/host/windows/windows_files.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

inline constexpr std::string_view kTemporarySuffix = ".chtbcn";
inline constexpr std::string_view kOverflowSuffix = ".d";  // behind the temporary name: the folder

// The host paths of the names that a replacement of `full_name` may take: the
// one place where they are formed.
struct TemporaryNames {
  std::wstring fixed;     // "C:\BBS\CHAT.BBS.chtbcn"
  std::wstring overflow;  // "C:\BBS\CHAT.BBS.chtbcn.d", the folder of runs' own names
  std::string overflow_dos;
  // A run's own name in the folder: its process id, then ".1" to ".15".
  std::wstring Own(uint32_t process_id, int attempt) const;
};
TemporaryNames TemporaryNamesOf(const std::string& full_name);

// What a name that a run wants for its new file holds.
enum class Occupant : uint8_t {
  kNothing,  // free (also when another run's file has just left it)
  kRemoved,  // a dead run's leftover, now removed
  kLive,     // a run's new file, locked by that run: never touched
  kForeign,  // no leftover: a folder, a link, another owner's file, one with other names or marked read-only
};
// Looks at `name` and removes it when it is a leftover.
Occupant ClearLeftover(const std::wstring& name);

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
    TemporaryNames names;
    std::wstring temporary;  // the name while it has one: the fixed one, or one in the folder
    void* file = nullptr;    // the new file's host handle, locked while it has a name
  };
  // Gives the new file a name; 0 or the Win32 error.
  uint32_t Claim(Pending& pending);
  // The new file's name given up, and its handle closed.
  void Drop(Pending& pending);
  // What dead runs left beside the bulletin, removed.
  void ClearBeside(const Pending& pending);
  // The last way in: the new text copied into the old file.
  DosResult WriteInPlace(Pending& pending, WindowsFiles& files);

  std::map<uint16_t, Pending> pending_;
};

}  // namespace chtbcn::host
