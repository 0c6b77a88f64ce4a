#include "runtime/host/posix/posix_access_list.h"

#include <sys/xattr.h>

#include <cerrno>

namespace chtbcn::host {
namespace {

// The value's layout: a 32-bit version, then 8 bytes an entry (16-bit tag,
// 16-bit permissions, 32-bit id), little-endian.
constexpr uint32_t kVersion = 2;
constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 8;
// Tags; the group owner's (0x04) keeps its permissions where a list has a mask,
// as every list with a named entry has.
constexpr uint16_t kOwner = 0x01, kUser = 0x02, kGroup = 0x08, kMask = 0x10, kOther = 0x20;

uint32_t Little(std::string_view bytes, std::size_t at, std::size_t size) {
  uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A list read by `get` (an xattr call that returns the size or -1): none when
// the file has no such attribute, nothing when it cannot be read.
template <typename Get>
std::optional<AccessList> Read(Get get) {
  char value[4096];
  const ssize_t size = get(value, sizeof value);
  if (size < 0) return errno == ENODATA ? std::optional<AccessList>(AccessList{}) : std::nullopt;
  return ParseAccessList(std::string_view(value, static_cast<std::size_t>(size)));
}

}  // namespace

std::optional<AccessList> ParseAccessList(std::string_view value) {
  if (value.size() < kHeader || (value.size() - kHeader) % kEntry != 0 || Little(value, 0, 4) != kVersion) {
    return std::nullopt;
  }
  AccessList list;
  for (std::size_t at = kHeader; at < value.size(); at += kEntry) {
    const auto tag = static_cast<uint16_t>(Little(value, at, 2));
    // Only a named entry's id means anything; the others' are stored as -1, or as anything.
    const uint32_t id = tag == kUser || tag == kGroup ? Little(value, at + 4, 4) : 0;
    list.push_back(AccessEntry{tag, static_cast<uint16_t>(Little(value, at + 2, 2)), id});
  }
  return list;
}

AccessList AccessListOfNewFile(const AccessList& inherited, mode_t mode) {
  bool beyond_mode = false;
  for (const AccessEntry& entry : inherited) beyond_mode |= entry.tag == kUser || entry.tag == kGroup || entry.tag == kMask;
  if (!beyond_mode) return {};
  AccessList list = inherited;
  for (AccessEntry& entry : list) {
    if (entry.tag == kOwner) entry.permissions = static_cast<uint16_t>((mode >> 6) & 7);
    if (entry.tag == kMask) entry.permissions = static_cast<uint16_t>((mode >> 3) & 7);
    if (entry.tag == kOther) entry.permissions = static_cast<uint16_t>(mode & 7);
  }
  return list;
}

bool AccessListForNewFile(const std::string& path, const std::string& directory, mode_t mode) {
  const std::optional<AccessList> own =
      Read([&](char* value, std::size_t size) { return ::lgetxattr(path.c_str(), kAccessListAttribute, value, size); });
  const std::optional<AccessList> inherited = Read(
      [&](char* value, std::size_t size) { return ::getxattr(directory.c_str(), kDefaultListAttribute, value, size); });
  return own && inherited && *own == AccessListOfNewFile(*inherited, mode);
}

bool SameAccessList(const std::string& path, int fd) {
  const std::optional<AccessList> old =
      Read([&](char* value, std::size_t size) { return ::lgetxattr(path.c_str(), kAccessListAttribute, value, size); });
  const std::optional<AccessList> fresh =
      Read([&](char* value, std::size_t size) { return ::fgetxattr(fd, kAccessListAttribute, value, size); });
  return old && fresh && *old == *fresh;
}

}  // namespace chtbcn::host
