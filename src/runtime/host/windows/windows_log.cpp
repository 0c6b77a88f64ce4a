/*
 * Gives the local time with its offset from UTC, and appends lines to a log file. A line arrives
 * in code page 437 and is written as UTF-8, while the path is read in the system's ANSI code page.
 * AppendWindowsLog returns nothing on success, and otherwise the path and a message to show.
 */
#include "runtime/host/windows/windows_log.h"

#include <windows.h>

#include <string>

#include "runtime/host/windows/windows_inspect.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {
namespace {

constexpr int64_t kFileTimeUnitsPerMinute = 600000000;  // of 100 ns

// A time as one count of 100 ns units, so that two of them can be subtracted; 0 when the system
// refuses the date.
int64_t FileTimeOf(const SYSTEMTIME& time) {
  FILETIME file_time{};
  if (!SystemTimeToFileTime(&time, &file_time)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime);
}

std::wstring WideFromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The first call measures and the second converts, as in WideFromAnsi; empty text returns early
// because the system call refuses a length of 0.
std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

LocalTime WindowsLocalTime() {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  SYSTEMTIME local{};
  // If the conversion fails, UTC stands in for local time and the offset below comes out as 0.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  LocalTime time;
  time.year = local.wYear;
  time.month = static_cast<uint8_t>(local.wMonth);
  time.day = static_cast<uint8_t>(local.wDay);
  time.hour = static_cast<uint8_t>(local.wHour);
  time.minute = static_cast<uint8_t>(local.wMinute);
  time.second = static_cast<uint8_t>(local.wSecond);
  // Both times are of the same instant, so their difference is the offset: two hours ahead is
  // 72000000000 units, divided by 600000000 gives 120 minutes.
  time.utc_offset_minutes = static_cast<int16_t>((FileTimeOf(local) - FileTimeOf(utc)) / kFileTimeUnitsPerMinute);
  return time;
}

std::optional<HostRequestDetail> AppendWindowsLog(std::string_view path, std::string_view line) {
  const std::wstring name = WideFromAnsi(path);
  const std::string shown = name.empty() ? std::string(path) : Cp437Shown(name);
  if (name.empty()) return HostRequestDetail{shown, false, HostMessage(ERROR_INVALID_NAME)};
  // Append access without general write access makes the system put each write at the end of the
  // file, so programs sharing the log do not overwrite each other's lines.
  HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HostRequestDetail{shown, false, HostMessage(GetLastError())};
  const std::string bytes = Utf8FromWide(WideFromCp437(line));
  DWORD written = 0;
  const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
  // Taken before CloseHandle, which may set an error of its own.
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!wrote) return HostRequestDetail{shown, false, HostMessage(write_error)};
  // A write can succeed and still be short; it is reported as a full disk, with both byte counts.
  if (written < bytes.size()) {
    return HostRequestDetail{shown, false,
                             HostMessage(ERROR_DISK_FULL) + " (" + std::to_string(written) + " of the line's " +
                                 std::to_string(bytes.size()) + " bytes went in)"};
  }
  return std::nullopt;
}

}  // namespace chtbcn::host
