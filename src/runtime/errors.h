// Error numbers, the message catalogue, and raise: the one failure path.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/platform.h"

namespace chtbcn {

// Error numbers this system raises.
namespace err {
constexpr uint8_t kIllegalFunctionCall = 5;
constexpr uint8_t kOutOfMemory = 7;
constexpr uint8_t kOutOfStringSpace = 14;
constexpr uint8_t kDeviceTimeout = 24;
constexpr uint8_t kDeviceFault = 25;
constexpr uint8_t kOutOfPaper = 27;
constexpr uint8_t kBadFileNameOrNumber = 52;
constexpr uint8_t kFileNotFound = 53;
constexpr uint8_t kBadFileMode = 54;
constexpr uint8_t kFileAlreadyOpen = 55;
constexpr uint8_t kDeviceIoError = 57;
constexpr uint8_t kBadRecordLength = 59;
constexpr uint8_t kDiskFull = 61;
constexpr uint8_t kInputPastEndOfFile = 62;
constexpr uint8_t kBadRecordNumber = 63;
constexpr uint8_t kBadFileName = 64;
constexpr uint8_t kTooManyFiles = 67;
constexpr uint8_t kDeviceUnavailable = 68;
constexpr uint8_t kPermissionDenied = 70;
constexpr uint8_t kDiskNotReady = 71;
constexpr uint8_t kDiskMediaError = 72;
constexpr uint8_t kPathFileAccessError = 75;
constexpr uint8_t kPathNotFound = 76;
constexpr uint8_t kUnprintable = 255;
}  // namespace err

// Message codes: class in the high byte.
namespace msg {
constexpr uint16_t kErrorClass = 0x1000;  // + error number
constexpr uint16_t kReturnPrompt = 0x8007;
constexpr uint16_t kIn = 0x8008;
constexpr uint16_t kModule = 0x800B;
constexpr uint16_t kAtAddress = 0x800C;
constexpr uint16_t kStringSpaceCorrupt = 0x9000;
constexpr uint16_t kRequiresDos210 = 0x9800;
constexpr uint16_t kStartupOutOfMemory = 0x9802;

constexpr uint16_t ForError(uint8_t error_number) { return kErrorClass + error_number; }
constexpr bool IsStartupFailure(uint16_t code) { return (code >> 8) == 0x98; }
}  // namespace msg

// The catalogue text of `code`, or an empty view with `found` false.
std::string_view LookUpMessage(uint16_t code, bool* found = nullptr);
// The text a report prints for `code`: error numbers without an entry print the
// text of error 255.
std::string_view ReportText(uint16_t code);

// What the run does with a failure: its termination sequence, which ends the
// process and never returns. A run installs one at start-up; a service used on
// its own (a test, say) has none, and then raise throws RunFailure instead.
using FailureHandler = void (*)(void* context, uint16_t code);
void SetFailureHandler(FailureHandler handler, void* context);

struct RunFailure {
  uint16_t code = 0;
};

[[noreturn]] void Raise(uint8_t error_number);
// The normal end: the termination sequence with no failure.
[[noreturn]] void EndRun();

// Device failures as error numbers, in the order of the table's tests.
uint8_t ErrorForDeviceFailure(const DeviceFailure& failure);

}  // namespace chtbcn
