#include "runtime/host/posix/posix_errors.h"

#include <cerrno>

namespace chtbcn::host {
namespace {

HostError Code(uint16_t code, uint16_t extended) { return HostError{DosResult::Error(code), extended}; }

HostError Failure(DeviceFailureKind kind, bool on_disk) {
  return HostError{DosResult::Failed(kind, on_disk), kGeneralFailure};
}

}  // namespace

HostError TranslateErrno(int error, Operation operation, bool parent_exists, bool on_disk) {
  switch (error) {
    case ENOENT:
      return parent_exists ? Code(dos::kFileNotFound, dos::kFileNotFound) : Code(dos::kPathNotFound, dos::kPathNotFound);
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
    case ENOSPC:
    case EDQUOT:
      if (operation == Operation::kCreate) return Code(dos::kAccessDenied, dos::kCannotMakeDirectoryEntry);
      if (operation == Operation::kCommit) return Code(dos::kHandleDiskFull, dos::kHandleDiskFull);
      return Failure(DeviceFailureKind::kOther, on_disk);
    case EROFS:
      return Failure(DeviceFailureKind::kWriteProtected, on_disk);
    case ENXIO:
    case ENODEV:
      return Failure(DeviceFailureKind::kBadUnit, on_disk);
    case ENOMEDIUM:
      return Failure(DeviceFailureKind::kNotReady, on_disk);
    case EMEDIUMTYPE:
      return Failure(DeviceFailureKind::kUnrecognisedMedium, on_disk);
    case EIO:
      return Failure(operation == Operation::kWrite ? DeviceFailureKind::kWriteFault : DeviceFailureKind::kOther,
                     on_disk);
    default:
      return Code(kGeneralFailure, kGeneralFailure);
  }
}

}  // namespace chtbcn::host
