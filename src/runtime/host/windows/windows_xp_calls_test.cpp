/*
 * Checks the widened tick count with chosen readings, then calls through the import slot and
 * compares the answer with the system's own 32-bit count.
 */
#include "runtime/host/windows/windows_xp_calls.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

TEST(WindowsXpCalls, TheTickCountWidenedAcrossItsWraps) {
  TickCount64 count;
  EXPECT_EQ(count.Widen(1000), 1000u);
  EXPECT_EQ(count.Widen(1000), 1000u) << "the same reading twice";
  EXPECT_EQ(count.Widen(0xFFFFFFF0u), 0xFFFFFFF0u);
  // 5 is below the last reading, 0xFFFFFFF0, so one wrap is counted: (1 << 32) | 5.
  EXPECT_EQ(count.Widen(5), 0x100000005u) << "past the first wrap";
  EXPECT_EQ(count.Widen(0x80000000u), 0x180000000u);
  EXPECT_EQ(count.Widen(3), 0x200000003u) << "past the second";
}

// The import slot that the run-time libraries call through gives the clock that
// GetTickCount reads, in 64 bits.
using TickCountCall = ULONGLONG(WINAPI*)();
#ifdef _WIN64
extern "C" TickCountCall imported_tick_count __asm__("__imp_GetTickCount64");
#else
extern "C" TickCountCall imported_tick_count __asm__("__imp__GetTickCount64@0");
#endif

TEST(WindowsXpCalls, TheImportSlotReadsTheSystemsClock) {
  ASSERT_NE(imported_tick_count, nullptr);
  const DWORD before = GetTickCount();
  const ULONGLONG ticks = imported_tick_count();
  const DWORD after = GetTickCount();
  // Both differences are taken modulo 2^32, so a wrap between the readings does no harm: before
  // 0xFFFFFFF0, ticks 5 and after 8 give 21 <= 24.
  EXPECT_LE(static_cast<DWORD>(static_cast<DWORD>(ticks) - before), static_cast<DWORD>(after - before));
}

}  // namespace
}  // namespace chtbcn::host
