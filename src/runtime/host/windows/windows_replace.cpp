#include "runtime/host/windows/windows_replace.h"

#include <windows.h>

#include <new>
#include <vector>

#include "runtime/host/windows/windows_file_owner.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {

constexpr int kTries = 4;           // for a name that other runs are taking and leaving at the same moment
constexpr int kOverflowNames = 16;  // the run's own names in the folder
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The byte that a run locks on its new file: far beyond any text, within the
// largest file that FAT takes, so that no reader of the bulletin ever meets it.
constexpr DWORD kLockOffset = 0xFFFFFFF0u;
// Every program may read, write and rename a run's new file beside it: the run
// renames it while it holds it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

bool LockName(HANDLE file) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

bool IsDigits(std::wstring_view text) {
  return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

// "4242" or "4242.3": a run's own name in the folder.
bool IsOwnName(std::wstring_view name) {
  const std::size_t dot = name.find(L'.');
  return IsDigits(name.substr(0, dot)) && (dot == std::wstring_view::npos || IsDigits(name.substr(dot + 1)));
}

// "-4242" or "-4242-3" behind the temporary name: what earlier versions named their new files.
bool IsEarlierName(std::wstring_view tail) {
  if (tail.size() < 2 || tail[0] != L'-') return false;
  tail.remove_prefix(1);
  const std::size_t dash = tail.find(L'-');
  return IsDigits(tail.substr(0, dash)) && (dash == std::wstring_view::npos || IsDigits(tail.substr(dash + 1)));
}

// What of the old file a new one could not carry: more than one name, or a
// reparse point (a link or a mount point), which is written through in place.
OutputPlan ObstacleOf(const std::wstring& target, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return OutputPlan::kInPlaceAttributes;
  HANDLE file = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OutputPlan::kReplacedWhole;
  BY_HANDLE_FILE_INFORMATION info;
  const bool linked = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
  CloseHandle(file);
  return linked ? OutputPlan::kInPlaceHardLinks : OutputPlan::kReplacedWhole;
}

// A new file under `name`, locked: 0 or the Win32 error (ERROR_FILE_EXISTS when
// the name is taken).
DWORD CreateLocked(const std::wstring& name, HANDLE& file) {
  HANDLE made = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A name that another run is removing stays taken until it is gone.
    if (error == ERROR_ALREADY_EXISTS || (error == ERROR_ACCESS_DENIED &&
                                          GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)) {
      return ERROR_FILE_EXISTS;
    }
    return error;
  }
  if (!LockName(made)) {  // a file system without locks: no name can be told a leftover
    const DWORD error = GetLastError();
    DeleteFileW(name.c_str());
    CloseHandle(made);
    return error == ERROR_LOCK_VIOLATION ? ERROR_FILE_EXISTS : error;
  }
  file = made;
  return 0;
}

}  // namespace

std::wstring TemporaryNames::Own(uint32_t process_id, int attempt) const {
  std::string name = overflow_dos + "\\" + std::to_string(process_id);
  if (attempt != 0) name += "." + std::to_string(attempt);
  return HostPath(name);
}

TemporaryNames TemporaryNamesOf(const std::string& full_name) {
  TemporaryNames names;
  const std::string fixed = full_name + std::string(kTemporarySuffix);
  names.overflow_dos = fixed + std::string(kOverflowSuffix);
  names.fixed = HostPath(fixed);
  names.overflow = HostPath(names.overflow_dos);
  return names;
}

Occupant ClearLeftover(const std::wstring& name) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Occupant::kNothing;
    // Earlier versions held their new files without sharing their removal.
    return error == ERROR_SHARING_VIOLATION ? Occupant::kLive : Occupant::kForeign;
  }
  Occupant found = Occupant::kForeign;
  BY_HANDLE_FILE_INFORMATION info;
  constexpr DWORD kNotLeftover = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & kNotLeftover) == 0 &&
      info.nNumberOfLinks == 1 && OwnedLikeOurFiles(file)) {
    if (!LockName(file)) {
      found = GetLastError() == ERROR_LOCK_VIOLATION ? Occupant::kLive : Occupant::kForeign;
    } else {
      // While this handle is open the name cannot pass to another file: a run
      // that removes it meanwhile leaves it to this one.
      found = DeleteFileW(name.c_str()) ? Occupant::kRemoved : Occupant::kNothing;
    }
  }
  CloseHandle(file);
  return found;
}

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

uint32_t WindowsReplacements::Claim(Pending& pending) {
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  for (int tries = 0; tries < kTries && error == ERROR_FILE_EXISTS; ++tries) {
    error = CreateLocked(pending.names.fixed, file);
    if (error == 0) {
      pending.temporary = pending.names.fixed;
      pending.file = file;
      return 0;
    }
    if (error == ERROR_FILE_EXISTS) {
      const Occupant occupant = ClearLeftover(pending.names.fixed);
      if (occupant == Occupant::kLive || occupant == Occupant::kForeign) break;
    }
  }
  if (error != ERROR_FILE_EXISTS) return error;
  // Another run holds the fixed name: one of this run's own, in the folder.
  const std::wstring& folder = pending.names.overflow;
  const DWORD me = GetCurrentProcessId();
  for (int tries = 0; tries < kTries; ++tries) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // another run removed it just now
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ERROR_FILE_EXISTS;
    }
    int taken = 0;
    for (int attempt = 0; attempt < kOverflowNames && taken < kOverflowNames + kTries;) {
      const std::wstring name = pending.names.Own(me, attempt);
      error = CreateLocked(name, file);
      if (error == 0) {
        pending.temporary = name;
        pending.file = file;
        return 0;
      }
      if (error == ERROR_PATH_NOT_FOUND) break;  // another run emptied the folder and removed it: made again
      if (error != ERROR_FILE_EXISTS) return error;
      ++taken;
      const Occupant occupant = ClearLeftover(name);
      if (occupant == Occupant::kLive || occupant == Occupant::kForeign) ++attempt;
    }
    if (error != ERROR_PATH_NOT_FOUND) return ERROR_FILE_EXISTS;
  }
  return ERROR_FILE_EXISTS;
}

void WindowsReplacements::Drop(Pending& pending) {
  // Still locked and held: no other run took the name meanwhile.
  if (!pending.temporary.empty()) DeleteFileW(pending.temporary.c_str());
  if (pending.file != nullptr) CloseHandle(pending.file);
  pending.file = nullptr;
  if (pending.temporary != pending.names.fixed) RemoveDirectoryW(pending.names.overflow.c_str());
  pending.temporary.clear();
}

void WindowsReplacements::ClearBeside(const Pending& pending) {
  const std::wstring& fixed = pending.names.fixed;
  const std::size_t cut = fixed.find_last_of(L'\\');
  const std::wstring folder = fixed.substr(0, cut + 1);
  const std::wstring_view stem = std::wstring_view(fixed).substr(cut + 1);
  const std::wstring pattern = fixed + L"*";
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;  // the one request of a run with nothing left behind
  std::vector<std::wstring> earlier;
  bool overflow = false;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name.size() <= stem.size() || !SameNameIgnoringCase(name.substr(0, stem.size()), stem)) continue;
    const std::wstring_view tail = name.substr(stem.size());
    if (IsEarlierName(tail)) earlier.push_back(folder + std::wstring(name));
    if (SameNameIgnoringCase(tail, L".d") && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) overflow = true;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : earlier) (void)ClearLeftover(name);
  if (!overflow) return;
  const std::wstring inside = pending.names.overflow + L"\\*";
  find = FindFirstFileW(inside.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> own;
  do {
    if (IsOwnName(entry.cFileName)) own.push_back(pending.names.overflow + L"\\" + entry.cFileName);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : own) (void)ClearLeftover(name);
  RemoveDirectoryW(pending.names.overflow.c_str());  // only when it is empty: a live run's name stays
}

DosResult WindowsReplacements::Create(const std::string& full_name, WindowsFiles& files) {
  Pending pending;
  pending.target = HostPath(full_name);
  // A device is written as it stands; a new file of its name would be a file.
  if (DeviceNamed(pending.target) != WindowsDevice::kNone) return DosResult::Error(dos::kInvalidFunction);
  const DWORD attributes = GetFileAttributesW(pending.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && ObstacleOf(pending.target, attributes) != OutputPlan::kReplacedWhole) {
    return DosResult::Error(dos::kInvalidFunction);
  }
  pending.names = TemporaryNamesOf(full_name);
  const DWORD error = Claim(pending);
  if (error != 0) return files.Fail(error, Operation::kCreate, true);
  const DosResult kept = files.Keep(pending.file, full_name, true, Operation::kCreate);
  if (!kept.ok()) {  // the handle is closed; the name is given up
    pending.file = nullptr;
    Drop(pending);
    return kept;
  }
  pending_[static_cast<uint16_t>(kept.value)] = std::move(pending);
  return kept;
}

DosResult WindowsReplacements::Close(uint16_t handle, OutputClose how, WindowsFiles& files) {
  const auto it = pending_.find(handle);
  if (it == pending_.end()) return files.Fail(ERROR_INVALID_HANDLE, Operation::kClose, true);
  Pending pending = std::move(it->second);
  pending_.erase(it);
  pending.file = files.Take(handle);
  if (how == OutputClose::kDiscard) {
    Drop(pending);
    ClearBeside(pending);
    return DosResult::Success();
  }
  // The new file takes the old one's attributes (hidden, system, archive), then
  // its name in one step, held and locked until it has it; a missing one is
  // simply named.
  const DWORD attributes = GetFileAttributesW(pending.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    SetFileAttributesW(pending.temporary.c_str(), attributes & kKeptAttributes);
  }
  const DWORD start = GetTickCount();  // its wrap is harmless to a difference
  DWORD error = 0;
  for (;;) {
    if (MoveFileExW(pending.temporary.c_str(), pending.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      pending.temporary.clear();
      error = 0;
      break;
    }
    error = GetLastError();
    if (!HeldByReader(error) || GetTickCount() - start >= kCommitPatienceMilliseconds) break;
    Sleep(kCommitRetryMilliseconds);
  }
  DosResult result = DosResult::Success();
  if (error != 0) {
    result = HeldByReader(error) ? WriteInPlace(pending, files) : files.Fail(error, Operation::kCommit, true);
  }
  Drop(pending);
  ClearBeside(pending);
  return result;
}

DosResult WindowsReplacements::WriteInPlace(Pending& pending, WindowsFiles& files) {
  // The new text whole, from the new file itself.
  LARGE_INTEGER size{};
  std::vector<char> text;
  DWORD got = 0;
  const LARGE_INTEGER start{};
  if (!GetFileSizeEx(pending.file, &size) || size.QuadPart > MAXDWORD / 2) {
    return files.Fail(GetLastError(), Operation::kRead, true);
  }
  try {
    text.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return files.Fail(ERROR_NOT_ENOUGH_MEMORY, Operation::kRead, true);
  }
  if (!SetFilePointerEx(pending.file, start, nullptr, FILE_BEGIN) ||
      (!text.empty() && !ReadFile(pending.file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr))) {
    return files.Fail(GetLastError(), Operation::kRead, true);
  }
  // Opened as the bulletin itself would be: a reader that does not share writing
  // refuses it with the sharing violation of the tables.
  // (Its size is read too, which takes the right to read its attributes.)
  HANDLE target = CreateFileW(pending.target.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) return files.Fail(GetLastError(), Operation::kOpen, true);
  // A reader sees the old text, the old text cut short, or the new text: a
  // longer old text is cut to the new length first, then the new text is
  // written over it in one write.
  DosResult result = DosResult::Success();
  LARGE_INTEGER old_size{};
  LARGE_INTEGER length{};
  length.QuadPart = got;
  const bool old_known = GetFileSizeEx(target, &old_size) != 0;
  if (old_known && old_size.QuadPart > length.QuadPart &&
      (!SetFilePointerEx(target, length, nullptr, FILE_BEGIN) || !SetEndOfFile(target))) {
    result = files.Fail(GetLastError(), Operation::kWrite, true);
  }
  DWORD put = 0;
  if (result.ok() && !SetFilePointerEx(target, start, nullptr, FILE_BEGIN)) {
    result = files.Fail(GetLastError(), Operation::kWrite, true);
  } else if (result.ok() && got != 0 && !WriteFile(target, text.data(), got, &put, nullptr)) {
    const DWORD error = GetLastError();
    result = IsDiskFull(error) ? DosResult::Error(dos::kHandleDiskFull) : files.Fail(error, Operation::kWrite, true);
  } else if (result.ok() && put < got) {  // the disk took no more
    result = DosResult::Error(dos::kHandleDiskFull);
  }
  if (result.ok() && !old_known && !SetEndOfFile(target)) {
    result = files.Fail(GetLastError(), Operation::kWrite, true);
  }
  CloseHandle(target);
  return result;
}

}  // namespace chtbcn::host
