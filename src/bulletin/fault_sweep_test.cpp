// The whole program on the fake PC, once for every platform call of a normal run,
// that call failed with every result that can apply to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "testing/fake_bbs.h"

namespace chtbcn::bulletin {
namespace {

using testing::FakeBbs;
using testing::FakeCall;
using testing::FakeFault;

struct Result {
  const char* what;
  DosResult result;
  uint16_t extended;
  int error;  // the error number it must give where it ends the run; 0: depends on the request
};

std::vector<Result> ResultsFor(const std::string& service) {
  std::vector<Result> results = {
      {"write-protected", DosResult::Failed(DeviceFailureKind::kWriteProtected), 0, 70},
      {"not ready", DosResult::Failed(DeviceFailureKind::kNotReady), 0, 71},
      {"bad unit", DosResult::Failed(DeviceFailureKind::kBadUnit), 0, 68},
      {"unrecognised medium", DosResult::Failed(DeviceFailureKind::kUnrecognisedMedium), 0, 72},
      {"write fault", DosResult::Failed(DeviceFailureKind::kWriteFault), 0, 25},
      {"device failure", DosResult::Failed(DeviceFailureKind::kOther), 0, 57},
      {"sharing", DosResult::Error(dos::kAccessDenied), dos::kSharingViolation, 70},
      {"lock", DosResult::Error(dos::kAccessDenied), dos::kLockViolation, 70},
  };
  if (service == "open" || service == "create" || service == "replace") {
    // A refused read/write open falls back to less access, a refused replacement
    // to writing in place, and what fails then depends on the request.
    for (Result& r : results) {
      if (r.result.failure.kind == DeviceFailureKind::kNone) r.error = 0;
    }
    results.push_back({"file not found", DosResult::Error(dos::kFileNotFound), 2, 0});
    results.push_back({"path not found", DosResult::Error(dos::kPathNotFound), 3, 0});
    results.push_back({"too many open files", DosResult::Error(dos::kTooManyOpenFiles), 4, 0});
    results.push_back({"access denied", DosResult::Error(dos::kAccessDenied), dos::kAccessDenied, 0});
    results.push_back({"directory full", DosResult::Error(dos::kAccessDenied), dos::kCannotMakeDirectoryEntry, 0});
    results.push_back({"invalid access", DosResult::Error(dos::kInvalidAccess), 12, 0});
  } else {
    results.push_back({"access denied", DosResult::Error(dos::kAccessDenied), dos::kAccessDenied, 75});
    results.push_back({"invalid handle", DosResult::Error(dos::kInvalidHandle), 6, 75});
  }
  if (service == "seek") {
    for (Result& r : results) {
      if (r.result.failure.kind == DeviceFailureKind::kNone) r.error = 63;
    }
  }
  if (service == "commit") {
    results.push_back({"no room", DosResult::Error(dos::kHandleDiskFull), dos::kHandleDiskFull, 61});
  }
  if (service == "write") {
    results.push_back({"short write", DosResult::Success(3), 0, 61});
    results.push_back({"nothing written", DosResult::Success(0), 0, 61});
  }
  return results;
}

int ReportedError(const std::string& text) {
  for (int n = 1; n < 255; ++n) {
    bool found = false;
    if (LookUpMessage(msg::ForError(static_cast<uint8_t>(n)), &found) == text && found) return n;
  }
  return -1;
}

// Short bulletins reach their files only at the close; long ones (a 600-byte
// header) also while they are printed, so that a failure leaves them open for
// the termination sequence.
void Sweep(const std::string& config) {
  FakeBbs reference(config);
  reference.pc.stdout_is_console = true;
  ASSERT_EQ(reference.Failure(), "");
  const std::vector<FakeCall> calls = reference.pc.calls;
  const std::string new_plain = reference.pc.Contents(testing::kPlainPath);
  const std::string new_colour = reference.pc.Contents(testing::kColourPath);
  ASSERT_GE(calls.size(), 15u);

  std::size_t runs = 0, failures = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const FakeCall& call = calls[i];
    for (const Result& r : ResultsFor(call.service)) {
      const std::string what = call.service + " " + call.name + " #" + std::to_string(i) + ": " + r.what;
      FakeBbs bbs(config);
      bbs.pc.stdout_is_console = true;
      bbs.pc.fault = FakeFault{i, r.result, r.extended};
      const std::string report = bbs.Failure();
      ++runs;
      const std::string plain = bbs.pc.Contents(testing::kPlainPath);
      const std::string colour = bbs.pc.Contents(testing::kColourPath);
      const auto& events = bbs.pc.events;
      ASSERT_GE(events.size(), 3u) << what;
      EXPECT_EQ(events.back().substr(0, 6), "exit 0") << what;
      EXPECT_EQ(events[events.size() - 2].substr(0, 8), "break on") << what;
      EXPECT_EQ(events[events.size() - 3].substr(0, 9), "shape 6,7") << what << ": the cursor shown again";
      if (report.empty()) {
        // The system got round it (the access fall-back, or creating the file): the
        // run is whole.
        EXPECT_EQ(plain, new_plain) << what;
        EXPECT_EQ(colour, new_colour) << what;
        EXPECT_EQ(bbs.pc.key_reads, 0u) << what;
        continue;
      }
      ++failures;
      const int error = ReportedError(report);
      EXPECT_GT(error, 0) << what << ": " << report;
      if (r.error != 0) {
        EXPECT_EQ(error, r.error) << what;
      }
      EXPECT_EQ(bbs.pc.key_reads, 1u) << what << ": one prompt";

      // One diagnostic line a report, each naming a request of the run; the first
      // names the failing call's file, as the host took it, and the report's text.
      const std::string& err = bbs.pc.standard_error;
      std::size_t reports = 0;
      for (std::size_t at = bbs.pc.standard_output.find(" in module "); at != std::string::npos;
           at = bbs.pc.standard_output.find(" in module ", at + 1)) {
        ++reports;
      }
      EXPECT_EQ(static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')), reports) << what << ": " << err;
      EXPECT_EQ(err.rfind("chtbcn: ", 0), 0u) << what << ": " << err;
      EXPECT_EQ(err.find("serving the request"), std::string::npos) << what << ": " << err;
      const std::string first = err.substr(0, err.find('\n') + 1);
      EXPECT_NE(first.find("(host path " + call.name + ")"), std::string::npos) << what << ": " << first;
      EXPECT_EQ(first.substr(first.size() - report.size() - 3), ": " + report + "\n") << what << ": " << first;
      EXPECT_EQ(events[events.size() - 4].substr(0, 3), "key") << what;

      // What the failure leaves of the bulletins: the one open at the failure, and
      // the one not yet begun, keep their old text; the plain one, closed before
      // the colour one fails, keeps its new text.
      const std::string want_plain = call.name == testing::kColourPath ? new_plain : "old plain";
      const std::string want_colour = "old colour";
      EXPECT_EQ(bbs.pc.replacements_open(), 0u) << what;
      EXPECT_EQ(plain, want_plain) << what;
      EXPECT_EQ(colour, want_colour) << what;
    }
  }
  EXPECT_GT(failures, runs / 2);
  std::printf("fault sweep: %zu calls, %zu runs, %zu ended in a failure report\n", calls.size(), runs, failures);
}

TEST(FaultSweep, EveryCallOfARunFailedEveryWay) {
  Sweep(testing::Config("Sysop", "NODES", "CHAT", "Chat status", "End"));
  Sweep(testing::Config("Sysop", "NODES", "CHAT", std::string(600, 'H'), "End"));
}

}  // namespace
}  // namespace chtbcn::bulletin
