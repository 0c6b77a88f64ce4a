/*
 * Collects what can be told of a file from its full name by reading attributes and listing
 * folders, and puts Win32 errors into words. InspectHostFile goes from the outside in: the drive,
 * a device's bare name, the folder, a device in that folder, then the file itself. Each stage
 * returns as soon as it settles the answer, so the later ones can count on a folder that was there
 * when asked.
 */
#include "runtime/host/windows/windows_inspect.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "runtime/host/windows/windows_files.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {


// "C:\BBS\NODE.DAT" gives "C:\BBS", and "C:\BBS" gives "C:\". A root, or a name without a
// separator, gives itself, which is what ends the climb in DeepestExistingFolder.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return path;
  // A drive's root keeps its separator, in the extended form too ("\\?\C:\").
  const std::size_t drive = path.compare(0, kExtendedPrefix.size(), kExtendedPrefix) == 0 ? kExtendedPrefix.size() : 0;
  // Without its separator "C:" would mean the current directory of that drive and not its root.
  if (cut == drive + 2 && path.size() > drive + 2 && path[drive + 1] == L':') return path.substr(0, drive + 3);
  return path.substr(0, cut);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Finds the other entries of the folder whose names differ from `name` in letter case alone.
// `folder` must not be empty, and `name` should be spelled as the folder has it, or the file would
// be listed as its own twin.
std::vector<std::string> CaseTwins(const std::wstring& folder, const std::wstring& name) {
  std::vector<std::string> twins;
  WIN32_FIND_DATAW entry;
  const std::wstring pattern = folder + (folder.back() == L'\\' ? L"*" : L"\\*");
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return twins;
  do {
    const std::wstring other = entry.cFileName;
    if (other != name && SameNameIgnoringCase(other, name)) {
      twins.push_back(Cp437Shown(folder + (folder.back() == L'\\' ? L"" : L"\\") + other));
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  // The order of a listing depends on the file system; sorting makes the answer the same each
  // time.
  std::sort(twins.begin(), twins.end());
  return twins;
}

}  // namespace

std::string HostMessage(uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "Windows error " + std::to_string(error);
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return Cp437Shown(message);
}

std::wstring DeepestExistingFolder(const std::wstring& path) {
  std::wstring folder = FolderOf(path);
  while (!IsFolder(folder)) {
    const std::wstring up = FolderOf(folder);
    // At the root there is nowhere further up: the root is returned even if it does not exist.
    if (up == folder) return folder;
    folder = up;
  }
  return folder;
}

std::optional<HostFileFacts> InspectHostFile(const std::string& full_name) {
  if (full_name.size() < 2 || full_name[1] != ':') return std::nullopt;
  // Through uint8_t first, so that a byte above 0x7F does not turn into a negative number on its
  // way to wchar_t.
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<uint8_t>(full_name[0])), L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return std::nullopt;
  HostFileFacts facts;
  const std::wstring path = HostPath(full_name);
  if (DeviceNamed(path) != WindowsDevice::kNone && path.find(L'\\') == std::wstring::npos) {
    facts.path = Cp437Shown(path);  // a device of Windows' own in a deep folder that is there
    facts.exists = true;
    facts.character_device = true;
    return facts;
  }
  const std::wstring folder = FolderOf(path);
  if (!IsFolder(folder)) {
    facts.path = Cp437Shown(DeepestExistingFolder(path));
    facts.lookup_stopped = true;
    return facts;
  }
  facts.path = Cp437Shown(path);
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (DeviceNamed(name) != WindowsDevice::kNone) {  // a device of Windows' own: always there
    facts.exists = true;
    facts.character_device = true;
    return facts;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  facts.exists = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
  if (facts.exists) {
    facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size comes in two halves of 32 bits: high 1 and low 0 make 4294967296 bytes.
    facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  // The entry the system finds under the name, in its own letter case.
  WIN32_FIND_DATAW found;
  HANDLE find = facts.exists ? FindFirstFileW(path.c_str(), &found) : INVALID_HANDLE_VALUE;
  if (find != INVALID_HANDLE_VALUE) {
    name = found.cFileName;
    FindClose(find);
  }
  facts.case_twins = CaseTwins(folder, name);
  return facts;
}

}  // namespace chtbcn::host
