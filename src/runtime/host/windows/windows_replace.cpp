/*
 * Puts an output file's new text under a temporary name and, at the end, renames it over the
 * target or throws it away. Create files the two names under the DOS handle that WindowsFiles
 * gives out, the caller writes through that handle, and Close looks the pair up there, so a
 * replacement can be ended only once. Where the rename stays refused, Close passes the pair to
 * WriteInPlace. Plan shares the obstacle test with Create but leaves pending_ and the disk alone.
 */
#include "runtime/host/windows/windows_replace.h"

#include <windows.h>

namespace chtbcn::host {
namespace {

constexpr int kTemporaryNameTries = 16;
constexpr DWORD kCopyBlock = 64 * 1024;
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Refusals that a reader holding the old file gives; another try may succeed.
bool HeldByReader(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // Renaming over an open file can be refused this way, but so can a read-only target, which
    // therefore also waits out the tries before WriteInPlace reports the error.
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

// What of the old file a new one could not carry: more than one name, or a
// reparse point (a link or a mount point), which is written through in place.
OutputPlan ObstacleOf(const std::wstring& target, DWORD attributes) {
  // Tested before the open below, which would follow a link and describe the file behind it.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return OutputPlan::kInPlaceAttributes;
  HANDLE file = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OutputPlan::kReplacedWhole;
  BY_HANDLE_FILE_INFORMATION info;
  // With CHAT.BBS and OTHER.BBS naming one file the count is 2; a rename would give CHAT.BBS the
  // new text and leave OTHER.BBS the old.
  const bool linked = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
  CloseHandle(file);
  return linked ? OutputPlan::kInPlaceHardLinks : OutputPlan::kReplacedWhole;
}

}  // namespace

OutputPlan WindowsReplacements::Plan(const std::string& full_name) {
  const std::wstring target = HostPath(full_name);
  // Names such as NUL stand for devices in whatever folder, so the name is judged before the disk
  // is asked.
  if (DeviceNamed(target) != WindowsDevice::kNone) return OutputPlan::kInPlaceDevice;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only the last part of the name may be missing; a missing folder gives ERROR_PATH_NOT_FOUND
    // and is refused.
    return error == ERROR_FILE_NOT_FOUND ? OutputPlan::kReplacedWhole : OutputPlan::kRefused;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return OutputPlan::kRefused;
  return ObstacleOf(target, attributes);
}

DosResult WindowsReplacements::Create(const std::string& full_name, WindowsFiles& files) {
  const std::wstring target = HostPath(full_name);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && ObstacleOf(target, attributes) != OutputPlan::kReplacedWhole) {
    return DosResult::Error(dos::kInvalidFunction);
  }
  // Staying in the target's folder keeps both names on one volume, which the commit's rename
  // needs, as it does not allow a copy.
  const std::wstring stem = target + std::wstring(kReplacementSuffix) + std::to_wstring(GetCurrentProcessId());
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::wstring temporary = attempt == 0 ? stem : stem + L"-" + std::to_wstring(attempt);
    // CREATE_NEW tests and creates in one step, so a file already bearing the name is never
    // emptied.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;  // left by an earlier run
      return files.Fail(error, Operation::kCreate, true);
    }
    const DosResult kept = files.Keep(file, full_name, true, Operation::kCreate);
    if (!kept.ok()) {
      DeleteFileW(temporary.c_str());
      return kept;
    }
    pending_[static_cast<uint16_t>(kept.value)] = Pending{target, temporary};
    return kept;
  }
  return files.Fail(ERROR_FILE_EXISTS, Operation::kCreate, true);
}

DosResult WindowsReplacements::Close(uint16_t handle, OutputClose how, WindowsFiles& files) {
  const auto it = pending_.find(handle);
  if (it == pending_.end()) return files.Fail(ERROR_INVALID_HANDLE, Operation::kClose, true);
  const Pending pending = it->second;
  pending_.erase(it);
  // The handle was opened without FILE_SHARE_DELETE, so it must be closed before the temporary
  // file can be renamed or deleted.
  CloseHandle(files.Take(handle));
  if (how == OutputClose::kDiscard) {
    DeleteFileW(pending.temporary.c_str());
    return DosResult::Success();
  }
  // The new file takes the old one's attributes (hidden, system, archive), then
  // its name in one step; a missing one is simply named.
  const DWORD attributes = GetFileAttributesW(pending.target.c_str());
  // The first test matters because INVALID_FILE_ATTRIBUTES has every bit set and would pass the
  // mask.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    SetFileAttributesW(pending.temporary.c_str(), attributes & kKeptAttributes);
  }
  // Started at 0xFFFFFF00 and read again at 0x10, the unsigned difference is 0x110, or 272
  // milliseconds.
  const DWORD start = GetTickCount();  // its wrap is harmless to a difference
  DWORD error = 0;
  for (;;) {
    const bool replaced =
        MoveFileExW(pending.temporary.c_str(), pending.target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (replaced) return DosResult::Success();
    error = GetLastError();
    // An error that waiting cannot cure ends the loop at once.
    if (!HeldByReader(error) || GetTickCount() - start >= kCommitPatienceMilliseconds) break;
    Sleep(kCommitRetryMilliseconds);
  }
  if (HeldByReader(error)) return WriteInPlace(pending, files);
  DeleteFileW(pending.temporary.c_str());
  return files.Fail(error, Operation::kCommit, true);
}

DosResult WindowsReplacements::WriteInPlace(const Pending& pending, WindowsFiles& files) {
  HANDLE source = CreateFileW(pending.temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (source == INVALID_HANDLE_VALUE) {
    // Saved first, since DeleteFileW may overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileW(pending.temporary.c_str());
    return files.Fail(error, Operation::kClose, true);
  }
  // Opened as the bulletin itself would be: a reader that does not share writing
  // refuses it with the sharing violation of the tables.
  HANDLE target = CreateFileW(pending.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_ALWAYS leaves the old bytes until they are overwritten. Closing the source here also
  // removes the temporary file, through its delete-on-close flag.
  if (target == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(source);
    return files.Fail(error, Operation::kOpen, true);
  }
  DosResult result = DosResult::Success();
  // Static to keep 64 KB off the stack; all calls share it, so they must not overlap.
  static char block[kCopyBlock];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, block, kCopyBlock, &got, nullptr)) {
      result = files.Fail(GetLastError(), Operation::kRead, true);
      break;
    }
    if (got == 0) {
      // Cuts off what is left of a longer old text: 3 new bytes over 8 old ones would otherwise
      // leave 5 behind.
      if (!SetEndOfFile(target)) result = files.Fail(GetLastError(), Operation::kWrite, true);
      break;
    }
    DWORD put = 0;
    if (!WriteFile(target, block, got, &put, nullptr)) {
      const DWORD error = GetLastError();
      result = IsDiskFull(error) ? DosResult::Error(dos::kHandleDiskFull) : files.Fail(error, Operation::kWrite, true);
      break;
    }
    if (put < got) {  // the disk took no more
      result = DosResult::Error(dos::kHandleDiskFull);
      break;
    }
  }
  CloseHandle(target);
  CloseHandle(source);  // and the new file is gone
  return result;
}

}  // namespace chtbcn::host
