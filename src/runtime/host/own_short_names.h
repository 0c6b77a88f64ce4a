// The names of a run's own entries beside a bulletin: its new file while that
// has a name, and the folder of the names taken while another run holds that
// one. Each is a DOS name already, eight hexadecimal digits of a hash of the
// bulletin's host name and an extension that no bulletin has ("6F3A09C2.~CN"),
// so that DOSBox, listing the folder while they exist, shows them as they are
// and counts them in no `~` series: the bulletin's short name, and every other
// that DOSBox gives to one entry, stays where it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chtbcn::host {

enum class OwnEntry : uint8_t {
  kNewFile,     // the bulletin's new file, under its name of its own
  kTakenNames,  // the folder of the names runs take while another holds the first
};

// The name of that entry of the bulletin whose host name (the last part of its
// path) is `bulletin`.
std::string OwnShortName(std::string_view bulletin, OwnEntry entry);

}  // namespace chtbcn::host
