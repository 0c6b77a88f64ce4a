// Win32 errors as DOS results: the one place where GetLastError's codes are read.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace chtbcn::host {

// kCommit: a replacement taking its file's place.
enum class Operation { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kInformation, kCommit };

// DOS's general failure: a code that the tables treat as "any other".
constexpr uint16_t kGeneralFailure = 31;

struct HostError {
  DosResult result;
  uint16_t extended = 0;
};

// `error` is a Win32 error code; `on_disk` classes device failures.
HostError TranslateWin32Error(uint32_t error, Operation operation, bool on_disk);

// Is `error` a full disk or quota, which a write reports as fewer bytes taken?
bool IsDiskFull(uint32_t error);

}  // namespace chtbcn::host
