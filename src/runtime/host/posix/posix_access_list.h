// POSIX access-control lists as Linux keeps them, in the extended attributes
// "system.posix_acl_access" (a file's) and "system.posix_acl_default" (what a
// directory gives the files made in it), read without a library.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chtbcn::host {

inline constexpr const char* kAccessListAttribute = "system.posix_acl_access";
inline constexpr const char* kDefaultListAttribute = "system.posix_acl_default";

struct AccessEntry {
  uint16_t tag = 0;
  uint16_t permissions = 0;
  uint32_t id = 0;
  bool operator==(const AccessEntry&) const = default;
};
using AccessList = std::vector<AccessEntry>;  // empty: none, the permission bits alone

// The entries of an attribute's value; nothing when it is not a list of this form.
std::optional<AccessList> ParseAccessList(std::string_view value);

// The access list that a new file of `mode` (permission bits) gets in a
// directory whose default list is `inherited`, with its mode set to `mode`
// afterwards, as the kernel makes it: the default list with the owner, mask (or
// group) and other entries taken from the mode; none when the default has no
// entry that the mode cannot say.
AccessList AccessListOfNewFile(const AccessList& inherited, mode_t mode);

// Is the access list of the file at `path` (which has one) what a new file of
// its mode gets in `directory`?
bool AccessListForNewFile(const std::string& path, const std::string& directory, mode_t mode);
// Do the file at `path` and the open file `fd` have the same access list?
bool SameAccessList(const std::string& path, int fd);

}  // namespace chtbcn::host
