// The run's requests as they are served: one event for each, with the file it
// concerned, what it made or read, and how it ended, to an observer that the
// run-time services hold. A run with no observer makes no event.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/file_channels.h"
#include "runtime/platform.h"

namespace chtbcn {

struct RequestEvent {
  uint16_t request = 0;  // the program's own number for the request (RequestSite::request)
  uint16_t code = 0;     // 0: served; else the message code of the failure it raised
  // The file it concerned (its full name, or the name as given when the file-name
  // rules refused it); empty when it concerned none.
  FileChannels::Subject subject;
  HostRequestDetail detail;  // the host's words for the result the failure was raised on
  std::string value;         // the last string it made
  // An input request: the file offsets of the first byte it fetched and of the
  // next byte after it; and whether the data ended there, at a Ctrl-Z or at
  // the end of the file.
  bool input = false;
  uint32_t input_start = 0;
  uint32_t input_end = 0;
  bool end_of_data = false;
  bool at_ctrl_z = false;
  std::string record;  // a record read: its bytes
};

class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  // Called when the request is over: served, or failed (then before the
  // termination sequence closes anything).
  virtual void Served(const RequestEvent& event) = 0;
};

}  // namespace chtbcn
