// Calls of Windows Vista and later that the C++ run-time libraries import, made
// here from what Windows XP has, so that the program starts on XP. The program
// links this file itself: it takes the place of the system's import.
#pragma once

#include <cstdint>

namespace chtbcn::host {

// The milliseconds since the system started, in 64 bits: the tick count of
// 32 bits (which wraps after 49.7 days) widened by counting its wraps.
class TickCount64 {
 public:
  // `ticks` is a fresh reading of the 32-bit tick count, never older than the last.
  uint64_t Widen(uint32_t ticks);

 private:
  uint32_t last_ = 0;
  uint64_t wraps_ = 0;
};

}  // namespace chtbcn::host
