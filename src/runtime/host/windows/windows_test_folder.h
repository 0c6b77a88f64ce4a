// A temporary folder of real files for the Windows host's tests, under the
// system's temporary folder, removed with all it holds at the end of the test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {

class TestFolder {
 public:
  TestFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    path_.assign(temp, length);
    if (!path_.empty() && path_.back() == L'\\') path_.pop_back();
    path_ += L"\\chtbcn-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
    EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    dos_ = Cp437FromWide(path_).value_or("");
  }
  ~TestFolder() { RemoveTree(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Host(const std::wstring& name) const { return path_ + L"\\" + name; }
  // The full name that the file-name rules make of `rest` behind the folder, in
  // code page 437 bytes.
  std::string Dos(const std::string& rest) const { return dos_ + "\\" + rest; }
  std::string Dos(const std::wstring& name) const { return Cp437FromWide(Host(name)).value_or(""); }

  void File(const std::wstring& name, const std::string& bytes = "") const {
    HANDLE file = CreateFileW(Host(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    CloseHandle(file);
  }
  void Directory(const std::wstring& name) const { EXPECT_TRUE(CreateDirectoryW(Host(name).c_str(), nullptr)); }
  // Is there an entry of that name in the folder? (Asking for the name itself
  // would find the devices NUL and CON anywhere.)
  bool Exists(const std::wstring& name) const {
    bool found = false;
    ForEachEntry([&](const WIN32_FIND_DATAW& entry) {
      found = found || SameNameIgnoringCase(entry.cFileName, name);
    });
    return found;
  }
  // The bytes of `name`, or "(none)".
  std::string Read(const std::wstring& name) const {
    HANDLE file = CreateFileW(Host(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char buffer[512];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
  }
  // The names in the folder, sorted, joined by blanks.
  std::string Names() const {
    std::vector<std::string> found;
    ForEachEntry([&](const WIN32_FIND_DATAW& entry) { found.push_back(Cp437FromWide(entry.cFileName).value_or("?")); });
    std::sort(found.begin(), found.end());
    std::string names;
    for (const std::string& name : found) names += (names.empty() ? "" : " ") + name;
    return names;
  }
  // Which file the name stands for now.
  uint64_t Identity(const std::wstring& name) const {
    HANDLE file = CreateFileW(Host(name).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }

 private:
  // Calls `visit` for each entry of the folder but "." and "..".
  template <typename Visit>
  void ForEachEntry(Visit visit) const {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") visit(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }

  static inline int count_ = 0;
  std::wstring path_;
  std::string dos_;
};

}  // namespace chtbcn::host
