/*
 * Connects the platform's calls to the file table, the console and the inspection functions.
 * Console output gathers byte by byte in a buffer and goes to standard output when the buffer is
 * full, before text for standard error, and before the process ends. Text for standard error is
 * turned from code page 437 into UTF-16 for a console or UTF-8 for a file or pipe.
 */
#include "runtime/host/windows/windows_platform.h"

#include <windows.h>

#include "runtime/host/windows/windows_inspect.h"
#include "runtime/host/windows/windows_text.h"

namespace chtbcn::host {

std::optional<StartupProblem> WindowsPlatform::HostStartupProblem() {
  if (files_.working_directory()) return std::nullopt;
  return StartupProblem{"Working directory not on a drive",
                        "the working directory has no drive letter (a network path) or a name that code page 437 "
                        "cannot write, even as its short name"};
}

// The string store lives on the heap: it can be had when the system commits that much.
bool WindowsPlatform::ReserveMemory(std::size_t bytes) {
  if (bytes == 0) return true;
  // A trial only: the area is committed, not just reserved, so the system has to count it against
  // its limit, and it is given back at once. Nothing stays held for the caller.
  void* area = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (area == nullptr) return false;
  VirtualFree(area, 0, MEM_RELEASE);
  return true;
}

void WindowsPlatform::Terminate(uint8_t exit_code) {
  // ExitProcess does not unwind the stack, so no destructor of a local object would write the
  // buffered bytes or restore the console. Both have to be done here first.
  FlushConsoleOutput();
  console_.Restore();
  ExitProcess(exit_code);
}

std::optional<HostFileFacts> WindowsPlatform::InspectFile(const std::string& full_name) {
  return InspectHostFile(full_name);
}

bool WindowsPlatform::StandardErrorIsConsole() { return IsConsoleHandle(GetStdHandle(STD_ERROR_HANDLE)); }

void WindowsPlatform::WriteStandardError(std::string_view text) {
  FlushConsoleOutput();  // in the order written, when both go to one place
  const std::wstring wide = WideFromCp437(WithCrLf(text));
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || wide.empty()) return;
  DWORD done = 0;
  if (IsConsoleHandle(error)) {
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
    return;
  }
  // The first call only measures the UTF-8 length and the second fills a string of that size,
  // since one character can take several bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  WriteFile(error, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
}

void WindowsPlatform::DirectConsoleOutput(uint8_t byte) {
  // A full buffer is emptied before the byte is stored, so the index below stays inside the array.
  if (console_output_size_ == sizeof console_output_) FlushConsoleOutput();
  console_output_[console_output_size_++] = byte;
}

void WindowsPlatform::FlushConsoleOutput() {
  // An empty buffer must not reach Write, where a count of zero cuts a disk file at its position,
  // and standard output may be redirected to one.
  if (console_output_size_ == 0) return;
  // Standard output that takes no more loses the bytes, as any failed write's.
  (void)files_.Write(dos::kStandardOutput, console_output_, static_cast<uint16_t>(console_output_size_));
  if (files_.IsConsole(dos::kStandardOutput)) console_.NoteConsoleOutput();
  console_output_size_ = 0;
}

}  // namespace chtbcn::host
