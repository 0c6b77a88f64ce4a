#include "runtime/host/windows/windows_errors.h"

#include <windows.h>

namespace chtbcn::host {
namespace {

// Not named by every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

HostError Code(uint16_t code, uint16_t extended) { return HostError{DosResult::Error(code), extended}; }

HostError Failure(DeviceFailureKind kind, bool on_disk) {
  return HostError{DosResult::Failed(kind, on_disk), kGeneralFailure};
}

}  // namespace

bool IsDiskFull(uint32_t error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

HostError TranslateWin32Error(uint32_t error, Operation operation, bool on_disk) {
  switch (error) {
    // Windows kept DOS's codes for what the file tables name.
    case ERROR_FILE_NOT_FOUND:
      return Code(dos::kFileNotFound, dos::kFileNotFound);
    case ERROR_PATH_NOT_FOUND:
      return Code(dos::kPathNotFound, dos::kPathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES:
      return Code(dos::kTooManyOpenFiles, dos::kTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
      return Code(dos::kAccessDenied, dos::kAccessDenied);
    // Another program's sharing mode or lock: access denied, told apart by the extended error.
    case ERROR_SHARING_VIOLATION:
      return Code(dos::kAccessDenied, dos::kSharingViolation);
    case ERROR_LOCK_VIOLATION:
      return Code(dos::kAccessDenied, dos::kLockViolation);
    // No room for a new entry (a full FAT root), or no room at all while creating.
    case ERROR_CANNOT_MAKE:
      return Code(dos::kAccessDenied, dos::kCannotMakeDirectoryEntry);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      if (operation == Operation::kCreate) return Code(dos::kAccessDenied, dos::kCannotMakeDirectoryEntry);
      if (operation == Operation::kCommit) return Code(dos::kHandleDiskFull, dos::kHandleDiskFull);
      return Code(kGeneralFailure, kGeneralFailure);
    // A device that is not there to open: CON with no console.
    case ERROR_INVALID_HANDLE:
      if (operation == Operation::kOpen || operation == Operation::kCreate) {
        return Failure(DeviceFailureKind::kBadUnit, on_disk);
      }
      return Code(kGeneralFailure, kGeneralFailure);
    // The critical errors of DOS, 19 to 31, as device failures of their kind.
    case ERROR_WRITE_PROTECT:
      return Failure(DeviceFailureKind::kWriteProtected, on_disk);
    case ERROR_BAD_UNIT:
      return Failure(DeviceFailureKind::kBadUnit, on_disk);
    case ERROR_NOT_READY:
      return Failure(DeviceFailureKind::kNotReady, on_disk);
    case ERROR_NOT_DOS_DISK:
      return Failure(DeviceFailureKind::kUnrecognisedMedium, on_disk);
    case ERROR_OUT_OF_PAPER:
      return Failure(DeviceFailureKind::kOutOfPaper, on_disk);
    case ERROR_WRITE_FAULT:
      return Failure(DeviceFailureKind::kWriteFault, on_disk);
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return Failure(DeviceFailureKind::kOther, on_disk);
    default:
      return Code(kGeneralFailure, kGeneralFailure);
  }
}

}  // namespace chtbcn::host
