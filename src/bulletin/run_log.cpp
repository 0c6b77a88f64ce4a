#include "bulletin/run_log.h"

#include <cstdio>
#include <cstdlib>

#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {

std::string TimeStamp(const LocalTime& time) {
  const int offset = std::abs(time.utc_offset_minutes);
  char text[48];  // room for any field values, not only those of a real date
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02d:%02d", static_cast<unsigned>(time.year),
                static_cast<unsigned>(time.month), static_cast<unsigned>(time.day), static_cast<unsigned>(time.hour),
                static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second),
                time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string LogLine(const LocalTime& time, std::string_view plain, std::string_view colour,
                    std::string_view outcome, uint8_t exit_status) {
  std::string line = TimeStamp(time);
  line += ' ';
  for (const std::string_view part : {plain, colour, outcome}) {
    for (const char c : part) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    line += "; ";
  }
  line += "exit status " + std::to_string(exit_status) + "\n";
  return line;
}

void RunLog::Served(const RequestEvent& event) {
  const auto request = static_cast<Request>(event.request);
  if (request == Request::kStatusText && event.code == 0) status_ = event.value;
  std::string* bulletin = request == Request::kOpenPlain || request == Request::kClosePlain     ? &plain_
                          : request == Request::kOpenColour || request == Request::kCloseColour ? &colour_
                                                                                                : nullptr;
  if (bulletin != nullptr && !event.subject.host_path.empty()) *bulletin = event.subject.host_path;
}

uint8_t RunLog::Ended(const RunEnd& end) {
  const std::string line =
      LogLine(platform_.Now(), plain_.empty() ? kNoBulletin : plain_, colour_.empty() ? kNoBulletin : colour_,
              end.diagnostic.empty() ? std::string_view(status_) : end.diagnostic, end.exit_status);
  const std::optional<HostRequestDetail> refused = platform_.AppendToLog(path_, line);
  if (!refused) return end.exit_status;
  if (end.standard_error_free) {
    platform_.WriteStandardError(std::string(command_name_) + ": writing the log " + refused->path + ": " +
                                 refused->message + "\n");
  }
  return failure_exit_code_ ? kExitFailed : end.exit_status;
}

}  // namespace chtbcn::bulletin
