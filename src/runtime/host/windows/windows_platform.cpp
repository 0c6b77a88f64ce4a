#include "runtime/host/windows/windows_platform.h"

#include <windows.h>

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
  void* area = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (area == nullptr) return false;
  VirtualFree(area, 0, MEM_RELEASE);
  return true;
}

void WindowsPlatform::Terminate(uint8_t exit_code) {
  FlushConsoleOutput();
  console_.Restore();
  ExitProcess(exit_code);
}

void WindowsPlatform::DirectConsoleOutput(uint8_t byte) {
  if (console_output_size_ == sizeof console_output_) FlushConsoleOutput();
  console_output_[console_output_size_++] = byte;
}

void WindowsPlatform::FlushConsoleOutput() {
  if (console_output_size_ == 0) return;
  // Standard output that takes no more loses the bytes, as any failed write's.
  (void)files_.Write(dos::kStandardOutput, console_output_, static_cast<uint16_t>(console_output_size_));
  if (files_.IsConsole(dos::kStandardOutput)) console_.NoteConsoleOutput();
  console_output_size_ = 0;
}

}  // namespace chtbcn::host
