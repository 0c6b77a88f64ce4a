// Symbolic links that others put in a shared folder. In a folder that others
// may write (one whose owner is not the run's user, or with group or other write
// permission) a link is followed only when its owner is the run's user or the
// folder's owner: the rule that Linux's fs.protected_symlinks applies to sticky
// folders, here for every folder that others may write. A run as root follows
// only root's links there: the user who owns a BBS tree must not steer root's
// writes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace chtbcn::host {

// A link that the rule does not let the run follow.
struct ForeignLink {
  std::string path;  // the link, as the walk reached it
  uid_t owner = 0;
};

// Do others than `user` have the right to make names in a folder with this
// owner and mode? (An access-control list that grants write to a named user or
// group shows it in the group bits, which then hold the list's mask.)
bool OthersMayWrite(uid_t folder_owner, mode_t folder_mode, uid_t user);

// May a run of `user` follow a link of `link_owner` in that folder?
bool MayFollow(uid_t link_owner, uid_t folder_owner, mode_t folder_mode, uid_t user);

// The folder of the link at `link`, asked of the host, and the rule applied.
std::optional<ForeignLink> RefusedLink(const std::string& link, uid_t link_owner);

// open(2) of `path` (with O_CREAT: `mode`), the links on the way followed only
// where the rule lets them be: in one request where the path has no link, and
// part by part, each through the descriptor of the folder before it, where it
// has. A refused link: -1 with errno EACCES, and `refused` says which.
int OpenFollowingAllowedLinks(const std::string& path, int flags, mode_t mode, std::optional<ForeignLink>* refused);

// The refused link on the way to `path`, if any; nothing is opened but the
// folders of the way (and only where it has a link).
std::optional<ForeignLink> RefusedLinkOnWay(const std::string& path);

// The words of a refusal: the link's owner by number, and by name where the
// host's account list has one.
std::string RefusalWords(const ForeignLink& link);

}  // namespace chtbcn::host
