// The system the program is built for, where what a sysop types or is told
// differs: Windows programs take options as /WORD in any letter case, and the
// Windows program has no drive variables, no manual page and no unix2dos.
#pragma once

namespace chtbcn::bulletin {

enum class HostSystem { kPosix, kWindows };
#ifdef _WIN32
inline constexpr HostSystem kThisSystem = HostSystem::kWindows;
#else
inline constexpr HostSystem kThisSystem = HostSystem::kPosix;
#endif

}  // namespace chtbcn::bulletin
