// The run's log (--log FILE): one line for each run that got as far as starting,
// appended as the run ends, that a sysop can read long after: when it ended, the
// host paths of both bulletins, the state written or the failure's diagnostic
// line, and the exit status. A log that cannot be written never stops the job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/platform.h"
#include "runtime/request_events.h"
#include "runtime/termination.h"

namespace chtbcn::bulletin {

// Stands for a bulletin that the run never got as far as naming on the host.
constexpr std::string_view kNoBulletin = "-";

// "2027-01-04T21:30:00+01:00": local time with its offset from UTC.
std::string TimeStamp(const LocalTime& time);

// "<stamp> <plain>; <colour>; <outcome>; exit status <n>", LF ended. A line
// end inside `outcome` would split the line, so control characters there
// show as '?'.
std::string LogLine(const LocalTime& time, std::string_view plain, std::string_view colour,
                    std::string_view outcome, uint8_t exit_status);

class RunLog : public RequestObserver, public RunEndObserver {
 public:
  RunLog(Platform& platform, std::string_view path, std::string_view command_name, bool failure_exit_code)
      : platform_(platform), path_(path), command_name_(command_name), failure_exit_code_(failure_exit_code) {}

  // Where the host took each bulletin, and the status text the run chose last.
  void Served(const RequestEvent& event) override;
  // Appends the run's line. A log that takes no line leaves the exit status
  // as it is, unless the command line asked for a failure status; the reason
  // goes to standard error.
  uint8_t Ended(const RunEnd& end) override;

 private:
  Platform& platform_;
  std::string_view path_;
  std::string_view command_name_;
  bool failure_exit_code_ = false;
  std::string plain_;
  std::string colour_;
  std::string status_;
};

}  // namespace chtbcn::bulletin
