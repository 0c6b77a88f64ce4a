// What the Windows host can tell a sysop of a file by its full name, without
// opening it for anything but a look, creating or changing anything.
#pragma once

#include <optional>
#include <string>

#include "runtime/host_inspection.h"

namespace chtbcn::host {

std::optional<HostFileFacts> InspectHostFile(const std::string& full_name);

// The host's message for a Win32 error, in code page 437, without its line end.
std::string HostMessage(uint32_t error);

// The deepest folder of `path` that exists, as the place where a lookup stopped.
std::wstring DeepestExistingFolder(const std::wstring& path);

}  // namespace chtbcn::host
