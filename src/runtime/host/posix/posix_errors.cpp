#include "runtime/host/posix/posix_errors.h"

#include <cerrno>

namespace chtbcn::host {
namespace {

HostError Code(uint16_t code, uint16_t extended) { return HostError{DosResult::Error(code), extended, false}; }

HostError Failure(DeviceFailureKind kind, const ErrorContext& context) {
  return HostError{DosResult::Failed(kind, context.kind == FileKind::kDisk), kGeneralFailure, false};
}

HostError ShortWrite() { return HostError{DosResult::Success(0), 0, true}; }

bool Opening(const ErrorContext& context) {
  return context.operation == Operation::kOpen || context.operation == Operation::kCreate;
}

}  // namespace

HostError TranslateErrno(int error, const ErrorContext& context) {
  // A FIFO or a socket is refused whatever the host said (ENXIO for a FIFO
  // without a reader or a socket, or nothing at all when it opened): opening one
  // must never wait for a peer, and reading one would.
  if (context.kind == FileKind::kPeer && Opening(context)) return Code(dos::kAccessDenied, dos::kAccessDenied);
  switch (error) {
    case ENOENT:
      // A DOS device whose host device is missing (no /dev/tty) is never a file to create.
      if (context.kind == FileKind::kCharacterDevice) return Failure(DeviceFailureKind::kBadUnit, context);
      return context.parent_exists ? Code(dos::kFileNotFound, dos::kFileNotFound)
                                   : Code(dos::kPathNotFound, dos::kPathNotFound);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return Code(dos::kPathNotFound, dos::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return Code(dos::kTooManyOpenFiles, dos::kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
      return Code(dos::kAccessDenied, dos::kAccessDenied);
    case ETXTBSY:
    case EBUSY:
      return Code(dos::kAccessDenied, dos::kSharingViolation);
    case EAGAIN:  // an open that would wait for another program's lease on the file
      if (Opening(context)) return Code(dos::kAccessDenied, dos::kSharingViolation);
      return Code(kGeneralFailure, kGeneralFailure);
    case EBADF:
      return Code(dos::kInvalidHandle, dos::kInvalidHandle);
    case ENOSPC:
    case EDQUOT:
      if (context.operation == Operation::kCreate) return Code(dos::kAccessDenied, dos::kCannotMakeDirectoryEntry);
      if (context.operation == Operation::kWrite) return ShortWrite();
      if (context.operation == Operation::kCommit) return Code(dos::kHandleDiskFull, dos::kHandleDiskFull);
      return Failure(DeviceFailureKind::kOther, context);
    case EFBIG:  // the file-size limit (SIGXFSZ is ignored)
      if (context.operation == Operation::kWrite) return ShortWrite();
      return Code(kGeneralFailure, kGeneralFailure);
    case EROFS:
      // At an open, access denied: random mode then falls back to read-only access.
      if (context.operation == Operation::kOpen) return Code(dos::kAccessDenied, dos::kAccessDenied);
      return Failure(DeviceFailureKind::kWriteProtected, context);
    case ENXIO:
    case ENODEV:
      return Failure(DeviceFailureKind::kBadUnit, context);
    case ENOMEDIUM:
      return Failure(DeviceFailureKind::kNotReady, context);
    case EMEDIUMTYPE:
      return Failure(DeviceFailureKind::kUnrecognisedMedium, context);
    case EIO:
      return Failure(context.operation == Operation::kWrite ? DeviceFailureKind::kWriteFault : DeviceFailureKind::kOther,
                     context);
    default:
      return Code(kGeneralFailure, kGeneralFailure);
  }
}

}  // namespace chtbcn::host
