// Host errors as DOS results: the one place where errno is read for the files.
#pragma once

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

// `parent_exists` tells ENOENT apart: file not found when the directory part is
// there, path not found when it is not. `on_disk` classes device failures.
HostError TranslateErrno(int error, Operation operation, bool parent_exists, bool on_disk);

}  // namespace chtbcn::host
