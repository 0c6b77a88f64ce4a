#include "runtime/errors.h"

#include <gtest/gtest.h>

namespace chtbcn {
namespace {

TEST(Catalogue, ReportTextsOfErrorNumbers) {
  struct Case {
    unsigned error;
    const char* text;
  } cases[] = {
      {5, "Illegal function call"}, {14, "Out of string space"}, {53, "File not found"},
      {57, "Device I/O error"},     {62, "Input past end of file"}, {64, "Bad file name"},
      {68, "Device unavailable"},   {70, "Permission denied"}, {75, "Path/File access error"},
      {76, "Path not found"},       {69, "Communication-buffer overflow"},
      // Numbers without an entry, and 255 itself.
      {1, "Unprintable error"},     {60, "Unprintable error"}, {200, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportText(msg::ForError(static_cast<uint8_t>(c.error))), c.text) << c.error;
  }
}

TEST(Catalogue, LookupFindsOnlyExactCodes) {
  bool found = true;
  EXPECT_EQ(LookUpMessage(0x103C, &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(LookUpMessage(msg::kReturnPrompt, &found), "Hit any key to return to system");
  EXPECT_TRUE(found);
  EXPECT_EQ(LookUpMessage(msg::kAtAddress), " at address ");
  EXPECT_EQ(LookUpMessage(msg::kRequiresDos210), "Requires DOS 2.10 or later");
  EXPECT_EQ(LookUpMessage(msg::kStartupOutOfMemory), "Out of memory");
  EXPECT_EQ(LookUpMessage(0xFFFF, &found), "");
  EXPECT_FALSE(found);
}

TEST(DeviceFailures, TableInOrder) {
  struct Case {
    DeviceFailureKind kind;
    bool on_disk;
    unsigned error;
  } cases[] = {
      {DeviceFailureKind::kSharingViolation, true, 70}, {DeviceFailureKind::kLockViolation, true, 70},
      {DeviceFailureKind::kWriteProtected, true, 70},   {DeviceFailureKind::kBadUnit, true, 68},
      {DeviceFailureKind::kOutOfPaper, false, 27},      {DeviceFailureKind::kWriteFault, true, 25},
      {DeviceFailureKind::kNotReady, true, 71},         {DeviceFailureKind::kUnrecognisedMedium, true, 72},
      {DeviceFailureKind::kNotReady, false, 24},        {DeviceFailureKind::kUnrecognisedMedium, false, 57},
      {DeviceFailureKind::kOther, true, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorForDeviceFailure(DeviceFailure{c.kind, c.on_disk}), c.error) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace chtbcn
