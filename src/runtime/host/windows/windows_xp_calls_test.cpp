#include "runtime/host/windows/windows_xp_calls.h"

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

TEST(WindowsXpCalls, TheTickCountWidenedAcrossItsWraps) {
  TickCount64 count;
  EXPECT_EQ(count.Widen(1000), 1000u);
  EXPECT_EQ(count.Widen(1000), 1000u) << "the same reading twice";
  EXPECT_EQ(count.Widen(0xFFFFFFF0u), 0xFFFFFFF0u);
  EXPECT_EQ(count.Widen(5), 0x100000005u) << "past the first wrap";
  EXPECT_EQ(count.Widen(0x80000000u), 0x180000000u);
  EXPECT_EQ(count.Widen(3), 0x200000003u) << "past the second";
}

}  // namespace
}  // namespace chtbcn::host
