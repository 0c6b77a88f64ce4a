// Output files replaced whole on a POSIX host: the new text goes to a new file in
// the old one's directory (nameless while it is written, where the file system
// has O_TMPFILE and the run can link it; otherwise under its temporary name),
// and the commit renames it over the old name in one step.
//
// A run holds a lock (flock) on its new file for as long as the file has a
// name, so a file under a temporary name (posix_temporary_names.h) that nobody
// holds is what a killed run left. A run removes only what it can prove a run
// of this program made:
// - at the fixed name, a regular file of the run's own user with one name that
//   no run holds, and only in a folder that others may not write (where
//   anyone could have put any file under that name);
// - in the folder of taken names, the same, and only where that folder is the
//   run's own: a folder of the run's user with permission bits 0700 (a
//   set-group-ID bit aside) that holds only names of the program's own form.
//   It is opened once, without following a link, and worked on through that
//   descriptor; an empty folder of the run's user at that name is removed.
// Anything else at either name stays as it is, and the run writes in place.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <optional>

#include "runtime/host/posix/posix_files.h"
#include "runtime/host/posix/posix_links.h"
#include "runtime/host/posix/posix_temporary_names.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// What a name that a run wants for its new file holds.
enum class Occupant : uint8_t {
  kNothing,  // free (also when another run's file has just left it)
  kRemoved,  // a dead run's leftover, now removed
  kLive,     // a run's new file, held by that run: never touched
  kForeign,  // something that is no leftover of this user's: a link, a folder, another user's file
};
// Looks at `name` in the folder `dir` (AT_FDCWD: a path) and removes it when it
// is a leftover.
Occupant ClearLeftover(int dir, const std::string& name, uid_t user);

// The file that a path names, a symbolic link followed to its target where the
// link rule (posix_links.h) lets it be followed.
struct Examined {
  std::string target;
  bool exists = false;
  int error = 0;  // ENOENT: nothing there (also the target of a dangling link); EACCES: a refused link
  std::optional<ForeignLink> refused;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;
  bool mount_root = false;  // a mount point of its own: a bind-mounted file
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
  // Any failure means "write the file in place" (`files` translates it), but a
  // sharing violation: other runs took the names and gave them up each time
  // this run tried one.
  DosResult Create(const HostLookup& where, PosixFiles& files);
  // The commit: where the replacement fails in a way that writing in place
  // survives (the names are taken, the folder gives up no name, the file is a
  // mount point), the new text is written in place instead, and nothing is left.
  DosResult Close(uint16_t handle, OutputClose how, PosixFiles& files);

 private:
  struct Pending {
    std::string target;     // the file replaced: a symbolic link's target
    TemporaryNames names;
    std::string temporary;  // the name while it has one: the fixed one, or one in the folder
    int folder = AT_FDCWD;  // where `temporary` is: the folder of taken names, or AT_FDCWD
    mode_t mode = 0;        // of a file created under its temporary name
    bool nameless = false;
    int fd = -1;  // the host's descriptor of the new file, locked while it has a name
  };
  // The flags of the folder of a bulletin, its owner and mode, asked once for each folder.
  struct FolderFacts {
    bool known = false;
    bool append_only = false;
    uid_t owner = 0;
    mode_t mode = 0;
  };
  // Is the folder the run's alone, so that a leftover at the fixed name is one
  // of its runs' (posix_links.h: OthersMayWrite)?
  bool LeftoversAtFixedName(const FolderFacts& facts);
  struct Decision;  // the plan, with what the file was found to be

  bool CanLinkNameless();
  uid_t User();
  const FolderFacts& FactsOf(const std::string& directory);
  // `foresee`: also what the run finds out by trying (the rights on the file and
  // its directory, the temporary names), for the plan.
  Decision Decide(const HostLookup& where, bool foresee);
  // `leftovers_at_fixed`: the folder is the run's alone, and a dead run's file at the fixed name is removed.
  OutputPlan NamesPlan(const TemporaryNames& names, bool leftovers_at_fixed);
  // Gives the new file a name: `make` tries one in a folder (0 or an errno). The
  // fixed name first, taken over from a dead run where the folder is the run's
  // alone; else one of the run's own in the folder of taken names. Other runs
  // that take the folder and remove it at the same moment make the run try
  // again, a few times; then it fails with EAGAIN, which no write in place follows.
  using Make = int (*)(int& fd, mode_t mode, int dir, const std::string& name);
  int Claim(Pending& pending, Make make);
  int ClaimInFolder(Pending& pending, Make make, int folder);
  // What dead runs left in the folder of taken names, removed; the folder too when it is empty.
  void ClearOverflow(const std::string& folder);
  // The new file closed and its name, if any, given up.
  void Drop(Pending& pending);
  DosResult InPlace(Pending& pending, PosixFiles& files);

  std::map<uint16_t, Pending> pending_;  // by the run's handle
  int proc_fd_ = -1;
  uid_t user_ = 0;
  bool user_known_ = false;
  std::string folder_;  // the last directory asked about, and its facts
  FolderFacts folder_facts_;
};

}  // namespace chtbcn::host
