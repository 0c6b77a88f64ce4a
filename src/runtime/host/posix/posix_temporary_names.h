// The names that a run gives a bulletin's new file while it has one: all of
// their form is decided here.
//
// The fixed name is the bulletin's own name and ".chtbcn" ("CHAT.BBS.chtbcn");
// beside it the folder of taken names, "CHAT.BBS.chtbcn.d", holds the names a
// run takes while another holds the fixed one: its process id and an attempt
// number, in a form that no other program makes ("4242.chtbcn", "4242.1.chtbcn").
#pragma once

#include <string>
#include <string_view>

namespace chtbcn::host {

// The temporary name of the file at `target` and the folder of the names taken
// while it is held, each beside `target`: the file's own name cut where the
// folder's name would pass NAME_MAX.
struct TemporaryNames {
  std::string fixed;
  std::string overflow;
};
TemporaryNames TemporaryNamesOf(const std::string& target);

// A run's own name in the folder of taken names: its process id, and the
// attempt (0 for the first).
std::string OverflowEntryName(long pid, int attempt);
// Is `name` of that form?
bool IsOverflowEntryName(std::string_view name);

}  // namespace chtbcn::host
