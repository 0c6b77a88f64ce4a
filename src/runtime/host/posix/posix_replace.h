// Output files replaced whole on a POSIX host: the new text goes to a new file in
// the old one's directory (nameless while it is written, where the file system
// has O_TMPFILE and the run can link it; otherwise under its temporary name),
// and the commit renames it over the old name in one step.
//
// The temporary name of a bulletin is fixed, a DOS name of its own
// (own_short_names.h: "6F3A09C2.~CN" beside "chatbulletin1.bbs"), so that a
// DOSBox that lists the folder meanwhile gives no other entry another short
// name. A run holds a lock (flock) on its new file for as long as the file has
// a name, so a file under that name that nobody holds is what a killed run
// left: the next run that replaces the bulletin removes it. While another run
// holds the name, a run takes one of its own in the folder of taken names
// ("6F3A09C2.~CD"), named by its process id; each run that replaces the
// bulletin looks for that folder (one request) and empties it of what dead
// runs left there. A file is taken for a leftover only under those names, as
// a regular file of the run's own user with one name that no run holds; the
// names of earlier versions ("CHAT.BBS.chtbcn", "CHAT.BBS.chtbcn.d") are
// cleared by the same rules after each commit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/host/posix/posix_files.h"
#include "runtime/host_inspection.h"
#include "runtime/platform.h"

namespace chtbcn::host {

// The temporary name and the folder of the names taken while it is held, beside
// the file at `target`.
struct TemporaryNames {
  std::string fixed;
  std::string overflow;
};
TemporaryNames TemporaryNamesOf(const std::string& target);
// The same names as earlier versions gave them: the file's own name, cut where
// the folder's name would pass NAME_MAX, and ".chtbcn"; the folder ".chtbcn.d".
TemporaryNames EarlierTemporaryNamesOf(const std::string& target);

// What a name that a run wants for its new file holds.
enum class Occupant : uint8_t {
  kNothing,  // free (also when another run's file has just left it)
  kRemoved,  // a dead run's leftover, now removed
  kLive,     // a run's new file, held by that run: never touched
  kForeign,  // something that is no leftover of this user's: a link, a folder, another user's file
};
// Looks at `name` and removes it when it is a leftover.
Occupant ClearLeftover(const std::string& name, uid_t user);

// The file that a path names, a symbolic link followed to its target.
struct Examined {
  std::string target;
  bool exists = false;
  int error = 0;  // ENOENT: nothing there (also the target of a dangling link)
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
  // Any failure means "write the file in place"; `files` translates it.
  DosResult Create(const HostLookup& where, PosixFiles& files);
  // The commit: where the replacement fails in a way that writing in place
  // survives (the names are taken, the folder gives up no name, the file is a
  // mount point), the new text is written in place instead, and nothing is left.
  DosResult Close(uint16_t handle, OutputClose how, PosixFiles& files);

 private:
  struct Pending {
    std::string target;     // the file replaced: a symbolic link's target
    std::string fixed;      // the temporary name
    std::string overflow;   // the folder of names taken while another run holds it
    std::string temporary;  // the name while it has one: the fixed one, or one in the folder
    mode_t mode = 0;        // of a file created under its temporary name
    bool nameless = false;
    int fd = -1;  // the host's descriptor of the new file, locked while it has a name
  };
  struct Decision;  // the plan, with what the file was found to be

  bool CanLinkNameless();
  uid_t User();
  bool AppendOnlyFolder(const std::string& directory);
  // `foresee`: also what the run finds out by trying (the rights on the file and
  // its directory, the temporary names), for the plan.
  Decision Decide(const HostLookup& where, bool foresee);
  OutputPlan NamesPlan(const TemporaryNames& names);
  // Gives the new file a name: `make` tries one (0 or an errno). The fixed name
  // first, taken over from a dead run; else one of the run's own in the folder.
  int Claim(Pending& pending, int (*make)(int& fd, mode_t mode, const std::string& name));
  // What dead runs left in the folder of taken names, removed; the folder too when it is empty.
  void ClearOverflow(const std::string& folder);
  // The new file closed and its name, if any, given up.
  void Drop(Pending& pending);
  DosResult InPlace(Pending& pending, PosixFiles& files);

  std::map<uint16_t, Pending> pending_;  // by the run's handle
  int proc_fd_ = -1;
  uid_t user_ = 0;
  bool user_known_ = false;
  std::string folder_;  // the last directory asked about, and whether it is append-only
  bool folder_append_only_ = false;
};

}  // namespace chtbcn::host
