// What the POSIX host knows of a file by its full name, for the check of a tree:
// found by the lookup of an open, never opened, created or changed.
#pragma once

#include <optional>
#include <string>

#include "runtime/host/posix/posix_drives.h"
#include "runtime/host_inspection.h"

namespace chtbcn::host {

std::optional<HostFileFacts> InspectHostFile(const std::string& full_name, const PosixDrives& drives = PosixDrives());

}  // namespace chtbcn::host
