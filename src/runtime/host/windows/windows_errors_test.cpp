#include "runtime/host/windows/windows_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

TEST(Win32Errors, AsDosResults) {
  struct Case {
    DWORD error;
    Operation operation;
    uint16_t code;      // 0 for a device failure
    uint16_t extended;
    DeviceFailureKind failure;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, Operation::kOpen, dos::kFileNotFound, dos::kFileNotFound, DeviceFailureKind::kNone},
      {ERROR_PATH_NOT_FOUND, Operation::kOpen, dos::kPathNotFound, dos::kPathNotFound, DeviceFailureKind::kNone},
      {ERROR_TOO_MANY_OPEN_FILES, Operation::kOpen, dos::kTooManyOpenFiles, dos::kTooManyOpenFiles,
       DeviceFailureKind::kNone},
      {ERROR_ACCESS_DENIED, Operation::kOpen, dos::kAccessDenied, dos::kAccessDenied, DeviceFailureKind::kNone},
      {ERROR_SHARING_VIOLATION, Operation::kOpen, dos::kAccessDenied, dos::kSharingViolation,
       DeviceFailureKind::kNone},
      {ERROR_LOCK_VIOLATION, Operation::kRead, dos::kAccessDenied, dos::kLockViolation, DeviceFailureKind::kNone},
      {ERROR_CANNOT_MAKE, Operation::kCreate, dos::kAccessDenied, dos::kCannotMakeDirectoryEntry,
       DeviceFailureKind::kNone},
      {ERROR_DISK_FULL, Operation::kCreate, dos::kAccessDenied, dos::kCannotMakeDirectoryEntry,
       DeviceFailureKind::kNone},
      {ERROR_DISK_FULL, Operation::kSeek, kGeneralFailure, kGeneralFailure, DeviceFailureKind::kNone},
      // The final move of a replacement: "Disk full", as the POSIX host reports it.
      {ERROR_DISK_FULL, Operation::kCommit, dos::kHandleDiskFull, dos::kHandleDiskFull, DeviceFailureKind::kNone},
      {ERROR_HANDLE_DISK_FULL, Operation::kCommit, dos::kHandleDiskFull, dos::kHandleDiskFull,
       DeviceFailureKind::kNone},
      {1295, Operation::kCommit, dos::kHandleDiskFull, dos::kHandleDiskFull, DeviceFailureKind::kNone},
      {ERROR_WRITE_PROTECT, Operation::kCreate, 0, kGeneralFailure, DeviceFailureKind::kWriteProtected},
      {ERROR_BAD_UNIT, Operation::kOpen, 0, kGeneralFailure, DeviceFailureKind::kBadUnit},
      {ERROR_NOT_READY, Operation::kOpen, 0, kGeneralFailure, DeviceFailureKind::kNotReady},
      {ERROR_CRC, Operation::kRead, 0, kGeneralFailure, DeviceFailureKind::kOther},
      {ERROR_SEEK, Operation::kSeek, 0, kGeneralFailure, DeviceFailureKind::kOther},
      {ERROR_NOT_DOS_DISK, Operation::kOpen, 0, kGeneralFailure, DeviceFailureKind::kUnrecognisedMedium},
      {ERROR_SECTOR_NOT_FOUND, Operation::kRead, 0, kGeneralFailure, DeviceFailureKind::kOther},
      {ERROR_OUT_OF_PAPER, Operation::kWrite, 0, kGeneralFailure, DeviceFailureKind::kOutOfPaper},
      {ERROR_WRITE_FAULT, Operation::kWrite, 0, kGeneralFailure, DeviceFailureKind::kWriteFault},
      {ERROR_READ_FAULT, Operation::kRead, 0, kGeneralFailure, DeviceFailureKind::kOther},
      {ERROR_GEN_FAILURE, Operation::kWrite, 0, kGeneralFailure, DeviceFailureKind::kOther},
      // CON opened with no console: a device that is not there.
      {ERROR_INVALID_HANDLE, Operation::kOpen, 0, kGeneralFailure, DeviceFailureKind::kBadUnit},
      {ERROR_INVALID_HANDLE, Operation::kCreate, 0, kGeneralFailure, DeviceFailureKind::kBadUnit},
      {ERROR_INVALID_HANDLE, Operation::kClose, kGeneralFailure, kGeneralFailure, DeviceFailureKind::kNone},
      {ERROR_INVALID_NAME, Operation::kOpen, kGeneralFailure, kGeneralFailure, DeviceFailureKind::kNone},
  };
  for (const Case& c : cases) {
    const HostError got = TranslateWin32Error(c.error, c.operation, true);
    EXPECT_EQ(got.result.error, c.code) << c.error;
    EXPECT_EQ(got.extended, c.extended) << c.error;
    EXPECT_EQ(got.result.failure.kind, c.failure) << c.error;
  }
  EXPECT_FALSE(TranslateWin32Error(ERROR_NOT_READY, Operation::kWrite, false).result.failure.on_disk);
}

TEST(Win32Errors, FullDiskIsAShortWrite) {
  for (const DWORD error : {DWORD{ERROR_DISK_FULL}, DWORD{ERROR_HANDLE_DISK_FULL}, DWORD{1295}}) EXPECT_TRUE(IsDiskFull(error));
  for (const DWORD error : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_WRITE_FAULT}, DWORD{ERROR_CANNOT_MAKE}}) EXPECT_FALSE(IsDiskFull(error));
}

}  // namespace
}  // namespace chtbcn::host
