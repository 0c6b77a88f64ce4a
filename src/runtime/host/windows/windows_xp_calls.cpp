#include "runtime/host/windows/windows_xp_calls.h"

#include <windows.h>

namespace chtbcn::host {

uint64_t TickCount64::Widen(uint32_t ticks) {
  if (ticks < last_) ++wraps_;
  last_ = ticks;
  return (wraps_ << 32) | ticks;
}

}  // namespace chtbcn::host

namespace {

using TickCountCall = ULONGLONG(WINAPI*)();

// Constant-initialised: nothing runs before main, and no lock guards them (the
// program reads the clock from one thread).
bool g_looked_up = false;
TickCountCall g_system = nullptr;
chtbcn::host::TickCount64 g_widened;

// The system's own where it has one (Vista and later), else the widened 32-bit
// count. The thread library reads it to time its waits.
ULONGLONG WINAPI GetTickCount64InPlace() {
  if (!g_looked_up) {
    g_looked_up = true;
    g_system = reinterpret_cast<TickCountCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  }
  if (g_system != nullptr) return g_system();
  return g_widened.Widen(GetTickCount());
}

}  // namespace

// The import slot that the libraries call through, under the name the linker
// looks for: found here, it keeps the import out of the program's table.
#ifdef _WIN64
#define CHTBCN_IMPORT_SLOT "__imp_GetTickCount64"
#else
#define CHTBCN_IMPORT_SLOT "__imp__GetTickCount64@0"
#endif
extern "C" {
TickCountCall chtbcn_imp_GetTickCount64 __asm__(CHTBCN_IMPORT_SLOT) __attribute__((used)) = GetTickCount64InPlace;
}
