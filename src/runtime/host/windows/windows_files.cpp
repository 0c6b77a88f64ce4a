#include "runtime/host/windows/windows_files.h"

#include <windows.h>

#include <vector>

#include "runtime/host/windows/windows_inspect.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::kRead: return GENERIC_READ;
    case Access::kWrite: return GENERIC_WRITE;
    case Access::kReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// Other programs may read and write the file meanwhile, as under DOS's
// compatibility mode; one that holds it exclusively refuses the open. Another
// run may also put its new bulletin in the file's place meanwhile: the handle
// that does so may remove it, which an open not sharing that would refuse.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

uint8_t DriveNumber(const std::string& full_name) {
  const char letter = full_name.empty() ? 'C' : full_name[0];
  return letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A') : 2;
}

// A Win32 request that gives a string of unknown length: asked again with room enough.
template <typename Ask>
std::optional<std::wstring> AskString(Ask ask) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ask(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}


// A name on a drive that is not there is a path not found, as on DOS, whatever
// the system says of it (some give file not found).
DWORD OpenError(const std::string& full_name, DWORD error) {
  if (error != ERROR_FILE_NOT_FOUND || full_name.size() < 2 || full_name[1] != ':') return error;
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<uint8_t>(full_name[0])), L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR ? ERROR_PATH_NOT_FOUND : error;
}


}  // namespace

// A console handle: its mode can be read when it may be read, and a console
// takes a write of nothing when it may only be written (CON opened for output).
bool IsConsoleHandle(void* handle) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  DWORD written = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && WriteConsoleW(handle, L"", 0, &written, nullptr) != 0;
}

std::wstring HostPath(const std::string& full_name) {
  std::wstring path = WideFromCp437(full_name);
  if (path.size() < kExtendedPathFrom) return path;  // the system takes it as it stands
  // Beyond the classic limit the path goes in its extended form, which the system
  // takes literally: each run of separators ("\/", "\\") is written as the one
  // '\' that the classic form makes of it.
  std::wstring extended(kExtendedPrefix);
  extended.reserve(extended.size() + path.size());
  for (const wchar_t c : path) {
    const bool separator = c == L'\\' || c == L'/';
    if (separator && extended.back() == L'\\') continue;
    extended.push_back(separator ? L'\\' : c);
  }
  // The extended form knows no devices: a device's name there would make a file
  // of that name. In a folder that is there, the name stands for the device
  // itself, as in the classic form.
  const std::wstring device = DeviceName(extended);
  if (!device.empty()) {
    const DWORD folder = GetFileAttributesW(extended.substr(0, extended.find_last_of(L'\\')).c_str());
    if (folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0) return device;
  }
  return extended;
}

// "X:\DIR\SUB" as DOS gives it: drive and directory, the latter in code page 437
// (by its short name when its long one has characters outside the code page).
std::optional<WorkingDirectory> DosDirectoryOf(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return std::nullopt;
  const wchar_t letter = path[0] >= L'a' && path[0] <= L'z' ? static_cast<wchar_t>(path[0] - L'a' + L'A') : path[0];
  if (letter < L'A' || letter > L'Z') return std::nullopt;
  std::optional<std::string> bytes = Cp437FromWide(std::wstring_view(path).substr(3));
  if (!bytes) {
    const std::optional<std::wstring> short_path = AskString(
        [&path](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
    if (!short_path || short_path->size() < 3) return std::nullopt;
    bytes = Cp437FromWide(std::wstring_view(*short_path).substr(3));
    if (!bytes) return std::nullopt;
  }
  while (!bytes->empty() && (bytes->back() == '\\' || bytes->back() == '/')) bytes->pop_back();
  for (char& c : *bytes) {
    if (c == '/') c = '\\';
  }
  return WorkingDirectory{static_cast<char>(letter), *bytes};
}

std::optional<WorkingDirectory> ReadWorkingDirectory() {
  const std::optional<std::wstring> path =
      AskString([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
  if (!path) return std::nullopt;
  return DosDirectoryOf(*path);
}

WindowsFiles::~WindowsFiles() {
  for (Entry& entry : entries_) {
    if (entry.kind != kUnknown) CloseHandle(entry.handle);
  }
}

const std::optional<WorkingDirectory>& WindowsFiles::working_directory() {
  if (!working_directory_read_) {
    working_directory_read_ = true;
    working_directory_ = ReadWorkingDirectory();  // a run never changes it
  }
  return working_directory_;
}

DosResult WindowsFiles::Fail(uint32_t error, Operation operation, bool on_disk) {
  last_.error = error;
  const HostError translated = TranslateWin32Error(error, operation, on_disk);
  extended_ = translated.extended;
  return Detailed(translated.result);
}

DosResult WindowsFiles::Detailed(DosResult result) {
  detail_ = HostRequestDetail{};
  if (last_.error == ERROR_PATH_NOT_FOUND && !last_.path.empty()) {
    detail_.path = Cp437Shown(DeepestExistingFolder(last_.path));
    detail_.lookup_stopped = true;
  } else {
    detail_.path = Cp437Shown(last_.path);
  }
  if (last_.error != 0) detail_.message = HostMessage(last_.error);
  result.detail = &detail_;
  return result;
}

std::wstring DeviceName(std::wstring_view path) {
  std::wstring base(path.substr(path.find_last_of(L"\\/:") + 1));
  base = base.substr(0, base.find(L'.'));
  for (wchar_t& c : base) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (base == L"NUL" || base == L"CON" || base == L"AUX" || base == L"PRN") return base;
  const bool port = base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
                    base[3] >= L'1' && base[3] <= L'9';
  return port ? base : std::wstring();
}

WindowsDevice DeviceNamed(std::wstring_view path) {
  const std::wstring device = DeviceName(path);
  if (device.empty()) return WindowsDevice::kNone;
  return device == L"NUL" ? WindowsDevice::kNull : WindowsDevice::kOther;
}

WritePrediction WindowsFiles::Predicted(uint32_t error, Operation operation) {
  WritePrediction prediction;
  prediction.result = Fail(error, operation, true);
  prediction.extended = extended_;
  prediction.detail = detail_;
  prediction.result.detail = nullptr;
  return prediction;
}

namespace {

// A file that another program holds so that nobody may read it beside it:
// found by an open for reading, which writes nothing.
DWORD HeldRefusal(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? error : 0;
  }
  CloseHandle(probe);
  return 0;
}

// What an open of the device `name` for writing would get (0: it opens), told
// without opening it for writing: CON needs a console, a port must be there
// (QueryDosDevice) and let itself be opened for no access at all, which reads
// and writes nothing.
DWORD DeviceRefusal(const std::wstring& name) {
  if (name == L"NUL") return 0;
  if (name == L"CON") return GetConsoleCP() != 0 ? 0 : ERROR_INVALID_HANDLE;  // 0: no console attached
  wchar_t target[MAX_PATH];
  if (QueryDosDeviceW(name.c_str(), target, MAX_PATH) == 0) return ERROR_FILE_NOT_FOUND;
  HANDLE port = CreateFileW(name.c_str(), 0, kShareMode, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(port);
  return 0;
}

}  // namespace

WritePrediction WindowsFiles::PredictOpen(const std::string& full_name, Access) {
  const std::wstring path = HostPath(full_name);
  last_ = LastRequest{path, 0};
  WritePrediction prediction;
  if (const WindowsDevice device = DeviceNamed(path); device != WindowsDevice::kNone) {
    // A device in a folder that is not there is a path not found, as the open finds it.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return Predicted(OpenError(full_name, GetLastError()), Operation::kOpen);
    }
    if (const DWORD refusal = DeviceRefusal(DeviceName(path))) return Predicted(refusal, Operation::kOpen);
    prediction.device = device == WindowsDevice::kNull ? DeviceKind::kNull : DeviceKind::kOther;
    return prediction;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Predicted(OpenError(full_name, GetLastError()), Operation::kOpen);
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return Predicted(ERROR_ACCESS_DENIED, Operation::kOpen);
  }
  if (const DWORD held = HeldRefusal(path)) return Predicted(held, Operation::kOpen);
  prediction.unless = "another program holds " + Cp437Shown(path) + " for writing, or its access-control list refuses it";
  return prediction;
}

WritePrediction WindowsFiles::PredictCreate(const std::string& full_name) {
  const std::wstring path = HostPath(full_name);
  last_ = LastRequest{path, 0};
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES || DeviceNamed(path) != WindowsDevice::kNone) {
    return PredictOpen(full_name, Access::kWrite);  // opened as it stands
  }
  const DWORD error = OpenError(full_name, GetLastError());
  if (error != ERROR_FILE_NOT_FOUND) return Predicted(error, Operation::kCreate);
  WritePrediction prediction;
  prediction.unless = "the folder of " + Cp437Shown(path) + " takes no new file (its access-control list, or no room)";
  return prediction;
}

void* WindowsFiles::HandleOf(uint16_t handle) const {
  if (handle == dos::kStandardInput) return GetStdHandle(STD_INPUT_HANDLE);
  if (handle == dos::kStandardOutput) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle >= kHandles || entries_[handle].kind == kUnknown) return INVALID_HANDLE_VALUE;
  return entries_[handle].handle;
}

bool WindowsFiles::OnDisk(uint16_t handle) const {
  return handle >= kHandles || entries_[handle].kind != kCharacterDevice;
}

DosResult WindowsFiles::Keep(void* handle, const std::string& full_name, bool writable, Operation operation) {
  uint8_t kind = kDiskFile;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      kind = kCharacterDevice;
      break;
    default:  // a pipe or a socket: no DOS file was ever one
      CloseHandle(handle);
      return Fail(ERROR_ACCESS_DENIED, operation, true);
  }
  for (uint16_t number = kFirstHandle; number < kHandles; ++number) {
    Entry& entry = entries_[number];
    if (entry.kind != kUnknown) continue;
    entry = Entry{handle, kind, writable, DriveNumber(full_name), HostPath(full_name)};
    return DosResult::Success(number);
  }
  CloseHandle(handle);
  return Fail(ERROR_TOO_MANY_OPEN_FILES, operation, true);
}

DosResult WindowsFiles::Open(const std::string& full_name, Access access) {
  const std::wstring path = HostPath(full_name);
  last_ = LastRequest{path, 0};
  HANDLE handle = CreateFileW(path.c_str(), DesiredAccess(access), kShareMode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(OpenError(full_name, GetLastError()), Operation::kOpen, true);
  const DosResult kept = Keep(handle, full_name, access != Access::kRead, Operation::kOpen);
  return kept.ok() ? Detailed(kept) : kept;  // the host path it reached
}

DosResult WindowsFiles::Create(const std::string& full_name) {
  const std::wstring path = HostPath(full_name);
  last_ = LastRequest{path, 0};
  // A file that another program made meanwhile is opened as it is, never emptied.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, kShareMode, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(OpenError(full_name, GetLastError()), Operation::kCreate, true);
  return Keep(handle, full_name, true, Operation::kCreate);
}

// The standard handles are no file of the run's: their bytes (the banner, a
// report) leave the detail of the last file request as it was.
void WindowsFiles::NewRequest(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandles) return;
  last_.error = 0;
  last_.path = entries_[handle].path;
}

DosResult WindowsFiles::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  NewRequest(handle);
  DWORD got = 0;
  if (ReadFile(HandleOf(handle), buffer, count, &got, nullptr)) return DosResult::Success(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return DosResult::Success(0);
  return Fail(error, Operation::kRead, OnDisk(handle));
}

DosResult WindowsFiles::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  NewRequest(handle);
  HANDLE host = HandleOf(handle);
  if (count == 0) {
    // Nothing to cut on a device; on a file the current position becomes its end.
    if (!OnDisk(handle) || SetEndOfFile(host)) return DosResult::Success(0);
    return Fail(GetLastError(), Operation::kWrite, true);
  }
  DWORD done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(host, buffer + done, count - done, &put, nullptr)) {
      const DWORD error = GetLastError();
      if (IsDiskFull(error) || done > 0) {  // fewer bytes taken
        if (handle >= kFirstHandle) last_.error = error;
        break;
      }
      return Fail(error, Operation::kWrite, OnDisk(handle));
    }
    if (put == 0) {
      if (handle >= kFirstHandle) last_.error = ERROR_DISK_FULL;
      break;
    }
    done += put;
  }
  if (done < count) return Detailed(DosResult::Success(done));
  return DosResult::Success(done);
}

DosResult WindowsFiles::Seek(uint16_t handle, uint32_t offset) {
  NewRequest(handle);
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(HandleOf(handle), distance, nullptr, FILE_BEGIN)) {
    return Fail(GetLastError(), Operation::kSeek, OnDisk(handle));
  }
  return DosResult::Success(offset);
}

void* WindowsFiles::Take(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandles || entries_[handle].kind == kUnknown) return nullptr;
  void* host = entries_[handle].handle;
  entries_[handle] = Entry{};
  return host;
}

DosResult WindowsFiles::Close(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandles || entries_[handle].kind == kUnknown) {
    return Fail(ERROR_INVALID_HANDLE, Operation::kClose, true);
  }
  HANDLE host = entries_[handle].handle;
  entries_[handle] = Entry{};
  if (!CloseHandle(host)) return Fail(GetLastError(), Operation::kClose, true);
  return DosResult::Success();
}

bool WindowsFiles::IsConsole(uint16_t handle) {
  int8_t& known = console_[handle == dos::kStandardInput ? 0 : 1];
  if (known < 0) known = IsConsoleHandle(HandleOf(handle)) ? 1 : 0;
  return known != 0;
}

DosResult WindowsFiles::DeviceInformation(uint16_t handle) {
  HANDLE host = HandleOf(handle);
  if (host == nullptr || host == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, Operation::kInformation, true);
  const bool standard = handle == dos::kStandardInput || handle == dos::kStandardOutput;
  if (standard ? GetFileType(host) != FILE_TYPE_CHAR : OnDisk(handle)) {
    // A disk file's word holds its drive; a pipe on a standard handle counts as one.
    return DosResult::Success(standard ? 2u : entries_[handle].drive);
  }
  uint32_t word = dos::kDeviceCharacter;
  if (standard ? IsConsole(handle) : IsConsoleHandle(host)) word |= dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput;
  return DosResult::Success(word);
}

void WindowsFiles::FlushOwnFiles() {
  for (const Entry& entry : entries_) {
    if (entry.kind == kDiskFile && entry.writable) FlushFileBuffers(entry.handle);
  }
}

char WindowsFiles::CurrentDrive() {
  const std::optional<WorkingDirectory>& working = working_directory();
  return working ? working->drive : 'C';
}

std::optional<std::string> WindowsFiles::CurrentDirectory(char drive) {
  const std::optional<WorkingDirectory>& working = working_directory();
  if (working && working->drive == drive) return working->directory;
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return std::nullopt;
  // The process keeps a current directory for each drive; the root when none was set.
  const wchar_t relative[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  const std::optional<std::wstring> full = AskString(
      [&relative](wchar_t* buffer, DWORD size) { return GetFullPathNameW(relative, size, buffer, nullptr); });
  if (!full) return std::nullopt;
  const std::optional<WorkingDirectory> directory = DosDirectoryOf(*full);
  if (!directory) return std::nullopt;
  return directory->directory;
}

}  // namespace chtbcn::host
