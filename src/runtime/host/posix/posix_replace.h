// Output files replaced whole on a POSIX host: the new text goes to a new file in
// the old one's directory (nameless while it is written, where the file system
// has O_TMPFILE and the run can link it; otherwise under a temporary name), and
// the commit renames it over the old name in one step.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/host/posix/posix_files.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// The temporary name of a replacement is its file's own name, this suffix and
// the process id ("CHAT.BBS.chtbcn-4242"): a sysop can tell one that a killed
// run left behind and remove it.
inline constexpr std::string_view kReplacementSuffix = ".chtbcn-";

// The file that a path names, a symbolic link followed to its target.
struct Examined {
  std::string target;
  bool exists = false;
  int error = 0;  // ENOENT: nothing there (also the target of a dangling link)
  struct stat info {};
};
Examined Examine(const std::string& path);

// How many more entries the file system of `directory` takes (its free
// inodes); -1 when it does not count them.
long FreeEntries(const std::string& directory);

class PosixReplacements {
 public:
  // How an output open of the file at `where` would write it; creates, opens and
  // changes nothing.
  OutputPlan Plan(const HostLookup& where);
  // A new file to take the place of the file at `where` (or to appear there).
  // Any failure means "write the file in place"; `files` translates it.
  DosResult Create(const HostLookup& where, PosixFiles& files);
  // What the commit of a replacement of the file at `where` would give, found
  // without making one: the rename over the old file that a mount point, an
  // append-only or immutable folder or file, or a sticky folder refuses.
  WritePrediction PredictCommit(const HostLookup& where, PosixFiles& files);
  DosResult Close(uint16_t handle, OutputClose how, PosixFiles& files);

 private:
  struct Pending {
    std::string target;  // the file replaced: a symbolic link's target
    std::string temporary;  // the name while it has one
    bool nameless = false;
    int fd = -1;  // the host's descriptor of the new file
  };

  bool CanLinkNameless();
  // The temporary name beside `target`; another one for each further attempt.
  std::string TemporaryName(const std::string& target, int attempt);
  // Links a nameless file under a temporary name beside its target.
  int NameIt(int fd, Pending& pending);

  std::map<uint16_t, Pending> pending_;  // by the run's handle
  int proc_fd_ = -1;
  long pid_ = 0;  // -1 not yet asked; 1 when /proc/self/fd can name a descriptor
};

}  // namespace chtbcn::host
