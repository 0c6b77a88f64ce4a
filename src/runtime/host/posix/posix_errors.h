// Host errors as DOS results: the one place where errno is read for the files.
#pragma once

#include "runtime/platform.h"

namespace chtbcn::host {

// kCommit: a replacement taking its file's place.
enum class Operation { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kInformation, kCommit };

// What a request was made on, as far as the host knows it.
enum class FileKind {
  kDisk,             // a file on a disk (or what is taken for one before it is open)
  kCharacterDevice,  // a host character device, or a DOS device name (NUL, CON)
  kPeer,             // a FIFO or a socket: a kind of file that DOS never had
};

// DOS's general failure: a code that the tables treat as "any other".
constexpr uint16_t kGeneralFailure = 31;

struct ErrorContext {
  Operation operation = Operation::kOpen;
  FileKind kind = FileKind::kDisk;
  // Tells ENOENT apart: file not found when the directory part is there, path
  // not found when it is not.
  bool parent_exists = true;
};

struct HostError {
  DosResult result;
  uint16_t extended = 0;
  // The write took fewer bytes than given (a full disk, a file-size limit):
  // not a refusal; the caller reports the bytes that were taken.
  bool short_write = false;
};

HostError TranslateErrno(int error, const ErrorContext& context);

}  // namespace chtbcn::host
