#include "runtime/host/posix/posix_file_facts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "runtime/host/posix/posix_files.h"
#include "runtime/name_part.h"

namespace chtbcn::host {
namespace {

std::vector<std::string> CaseTwins(const std::string& folder, const std::string& name) {
  std::vector<std::string> twins;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return twins;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string other = entry->d_name;
    if (other != name && EqualsIgnoringCase(other, name)) twins.push_back(JoinPath(folder, other));
  }
  ::closedir(dir);
  std::sort(twins.begin(), twins.end());
  return twins;
}

}  // namespace

std::optional<HostFileFacts> InspectHostFile(const std::string& full_name, const PosixDrives& drives) {
  HostFileFacts facts;
  if (drives.Refusal(full_name, false, &facts.unavailable) != 0) return facts;
  const std::optional<HostLookup> found = LookUp(full_name, drives);
  if (!found) return std::nullopt;
  if (!found->exists && !found->parent_exists) {
    facts.path = FolderOf(found->path);
    facts.lookup_stopped = true;
    return facts;
  }
  facts.path = found->path;
  facts.dosbox_short_name = found->dosbox_short_name;
  if (found->device != DosDevice::kNone) {  // NUL or CON: always there, always taking bytes
    if (found->device == DosDevice::kNull) facts.path = "the null device";
    facts.exists = true;
    facts.character_device = true;
    return facts;
  }
  struct stat info;
  facts.exists = found->exists && ::stat(found->path.c_str(), &info) == 0;
  const std::string folder = FolderOf(found->path);
  const std::string name = found->path.substr(found->path.rfind('/') + 1);
  if (facts.exists) {
    facts.directory = S_ISDIR(info.st_mode);
    facts.character_device = S_ISCHR(info.st_mode);
    facts.size = static_cast<uint64_t>(info.st_size);
  }
  facts.case_twins = CaseTwins(folder, name);
  return facts;
}

}  // namespace chtbcn::host
