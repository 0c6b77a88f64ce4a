// Classifying a name as one of the system's devices or a file, and completing a
// file name into its full name by the DOS file-name rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/platform.h"

namespace chtbcn {

// The devices, in the order that gives a channel's kind (-1 to -9).
enum class Device { kNone = 0, kKybd, kScrn, kCons, kCom1, kCom2, kLpt1, kLpt2, kLpt3, kPipe };

constexpr std::size_t kMaxFullName = 129;

struct ClassifiedName {
  Device device = Device::kNone;
  std::string option;     // a device's text behind its colon
  std::string full_name;  // a file's full name
};

// `name` is not empty. Raises "Bad file name" or "Device unavailable"; before
// the latter, `drive_without_directory` (when given) is set to the drive whose
// current directory the platform could not give.
ClassifiedName ClassifyName(std::string_view name, Platform& platform, char* drive_without_directory = nullptr);

}  // namespace chtbcn
