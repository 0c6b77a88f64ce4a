#include "runtime/errors.h"

#include <cstdlib>

namespace chtbcn {
namespace {

struct Entry {
  uint16_t code;
  std::string_view text;
};

// Scanned from the first entry; the first exact code wins; 0xFFFF ends it.
constexpr Entry kCatalogue[] = {
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1027, "CASE ELSE expected"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Advanced feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x9000, "String space corrupt"},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
    {0xFFFF, ""},
};

}  // namespace

std::string_view LookUpMessage(uint16_t code, bool* found) {
  for (const Entry& entry : kCatalogue) {
    if (entry.code == 0xFFFF) break;
    if (entry.code == code) {
      if (found) *found = true;
      return entry.text;
    }
  }
  if (found) *found = false;
  return {};
}

std::string_view ReportText(uint16_t code) {
  bool found = false;
  std::string_view text = LookUpMessage(code, &found);
  if (!found && (code >> 8) == (msg::kErrorClass >> 8)) return LookUpMessage(msg::ForError(err::kUnprintable));
  return text;
}

namespace {

FailureHandler g_handler = nullptr;
void* g_handler_context = nullptr;

[[noreturn]] void Fail(uint16_t code) {
  if (g_handler != nullptr) {
    g_handler(g_handler_context, code);
    std::abort();  // a handler never returns
  }
  throw RunFailure{code};
}

}  // namespace

void SetFailureHandler(FailureHandler handler, void* context) {
  g_handler = handler;
  g_handler_context = context;
}

void Raise(uint8_t error_number) { Fail(msg::ForError(error_number)); }

void EndRun() { Fail(0); }

uint8_t ErrorForDeviceFailure(const DeviceFailure& failure) {
  switch (failure.kind) {
    case DeviceFailureKind::kSharingViolation:
    case DeviceFailureKind::kLockViolation:
    case DeviceFailureKind::kWriteProtected:
      return err::kPermissionDenied;
    case DeviceFailureKind::kBadUnit:
      return err::kDeviceUnavailable;
    case DeviceFailureKind::kOutOfPaper:
      return err::kOutOfPaper;
    case DeviceFailureKind::kWriteFault:
      return err::kDeviceFault;
    case DeviceFailureKind::kNotReady:
      return failure.on_disk ? err::kDiskNotReady : err::kDeviceTimeout;
    case DeviceFailureKind::kUnrecognisedMedium:
      if (failure.on_disk) return err::kDiskMediaError;
      return err::kDeviceIoError;
    case DeviceFailureKind::kNone:
    case DeviceFailureKind::kOther:
      break;
  }
  return err::kDeviceIoError;
}

}  // namespace chtbcn
