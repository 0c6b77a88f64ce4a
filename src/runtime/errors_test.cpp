#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace chtbcn {
namespace {

// Every error number the run raises has a text of its own; any other number
// reports as error 255 does.
TEST(Catalogue, EveryRaisedErrorHasItsOwnText) {
  const uint8_t raised[] = {
      err::kIllegalFunctionCall, err::kOutOfMemory,       err::kOutOfStringSpace,   err::kDeviceTimeout,
      err::kDeviceFault,         err::kOutOfPaper,        err::kBadFileNameOrNumber, err::kFileNotFound,
      err::kBadFileMode,         err::kFileAlreadyOpen,   err::kDeviceIoError,      err::kBadRecordLength,
      err::kDiskFull,            err::kInputPastEndOfFile, err::kBadRecordNumber,   err::kBadFileName,
      err::kTooManyFiles,        err::kDeviceUnavailable, err::kPermissionDenied,   err::kDiskNotReady,
      err::kDiskMediaError,      err::kPathFileAccessError, err::kPathNotFound,
  };
  const std::string_view unprintable = ReportText(msg::ForError(err::kUnprintable));
  EXPECT_FALSE(unprintable.empty());
  std::set<std::string_view> texts;
  for (const uint8_t error : raised) {
    bool found = false;
    const std::string_view text = LookUpMessage(msg::ForError(error), &found);
    EXPECT_TRUE(found) << unsigned{error};
    EXPECT_FALSE(text.empty()) << unsigned{error};
    EXPECT_NE(text, unprintable) << unsigned{error};
    EXPECT_TRUE(texts.insert(text).second) << unsigned{error} << ": the text of another error, " << text;
  }
  for (unsigned error = 0; error <= 255; ++error) {
    bool found = false;
    const std::string_view own = LookUpMessage(msg::ForError(static_cast<uint8_t>(error)), &found);
    EXPECT_EQ(ReportText(msg::ForError(static_cast<uint8_t>(error))), found ? own : unprintable) << error;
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
