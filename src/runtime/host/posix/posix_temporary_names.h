// The names that a run gives a bulletin's new file while it has one: all of
// their form is decided here.
//
// The fixed name is a DOS name of the bulletin's own (own_short_names.h:
// "6F3A09C2.~CN" beside "chatbulletin1.bbs"), so that a DOSBox that lists the
// folder while it exists gives no other entry another short name; beside it the
// folder of taken names ("6F3A09C2.~CD") holds the names a run takes while
// another holds the fixed one: its process id and an attempt number, in a form
// that no other program makes ("4242.chtbcn", "4242.1.chtbcn"). Earlier versions
// named the two "CHAT.BBS.chtbcn" and "CHAT.BBS.chtbcn.d"; what they left there
// is cleared by the same rules.
#pragma once

#include <string>
#include <string_view>

namespace chtbcn::host {

// The temporary name of the file at `target` and the folder of the names taken
// while it is held, each beside `target`: the DOS names of its own of the file's
// host name.
struct TemporaryNames {
  std::string fixed;
  std::string overflow;
};
TemporaryNames TemporaryNamesOf(const std::string& target);
// The same names as earlier versions gave them: the file's own name, cut where
// the folder's name would pass NAME_MAX, and ".chtbcn"; the folder ".chtbcn.d".
TemporaryNames EarlierTemporaryNamesOf(const std::string& target);

// A run's own name in the folder of taken names: its process id, and the
// attempt (0 for the first).
std::string OverflowEntryName(long pid, int attempt);
// Is `name` of that form?
bool IsOverflowEntryName(std::string_view name);

}  // namespace chtbcn::host
