// The run-time services as the program calls them. Every call is one request of
// the program; a failure is reported at the location of the request that was
// being served when it was raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/byte_string.h"
#include "runtime/console.h"
#include "runtime/file_channels.h"
#include "runtime/platform.h"
#include "runtime/request_events.h"

namespace chtbcn {

// Which request of the program is being served: the program's own fixed number
// for it (0: none), which its table of requests describes in words for the
// diagnostics and which the failure location names.
struct RequestSite {
  uint16_t request = 0;

  static constexpr RequestSite Here() { return RequestSite{0}; }
  static constexpr RequestSite Of(uint16_t request) { return RequestSite{request}; }
};

// Four hexadecimal digits, a colon and four more: the program's module number
// and the request's number. The same request gives the same location in every
// build, and two requests of the program never share one.
std::string FormatLocation(uint16_t module_number, const RequestSite& site);

class Runtime {
 public:
  Runtime(Platform& platform, Console& console, std::size_t string_budget)
      : console_(console), files_(platform, console), strings_(string_budget) {}

  // Console.
  void WriteLine(std::string_view text, RequestSite site = RequestSite::Here());

  // Files.
  void Open(std::string_view name, int16_t number, int16_t record_length, FileMode mode,
            RequestSite site = RequestSite::Here());
  void Close(int16_t number, RequestSite site = RequestSite::Here());
  std::optional<uint8_t> Fetch(int16_t number, RequestSite site = RequestSite::Here()) {
    Begin(site, number);
    return files_.Fetch(number);
  }
  // A further byte of the request that the last Fetch began, at that request's
  // site: a request that reads many bytes names its site once.
  std::optional<uint8_t> FetchMore(int16_t number) { return files_.Fetch(number); }
  // The bytes that the next fetches of the same request deliver without asking
  // the host, and taking `count` of them as fetched (see FileChannels::Buffered).
  std::string_view Buffered(int16_t number) const { return files_.Buffered(number); }
  void Skip(int16_t number, std::size_t count) { files_.Skip(number, count); }
  void GiveBack(int16_t number, RequestSite site = RequestSite::Here());
  void ReadRecord(int16_t number, uint8_t* destination, uint16_t length, RequestSite site = RequestSite::Here());
  void Print(int16_t number, std::initializer_list<std::string_view> items, bool end_line,
             RequestSite site = RequestSite::Here());

  // Strings.
  ByteString String(std::string_view bytes, RequestSite site = RequestSite::Here());
  // The same, keeping the memory of `bytes`.
  ByteString StringKeeping(std::string&& bytes, RequestSite site = RequestSite::Here());
  ByteString Join(std::string_view a, std::string_view b, RequestSite site = RequestSite::Here());
  ByteString LastCharacter(std::string_view s, RequestSite site = RequestSite::Here());
  ByteString CharacterOfCode(unsigned char code, RequestSite site = RequestSite::Here());

  // The normal end of the run; never returns.
  [[noreturn]] void End(RequestSite site = RequestSite::Here());

  Console& console() { return console_; }
  FileChannels& files() { return files_; }
  const RequestSite& site() const { return site_; }

  // Every request from now on, once it is over, goes to `observer` (none: no
  // events at all).
  void Observe(RequestObserver* observer) { observer_ = observer; }
  // The request being served has failed with message `code`: its event, which
  // also goes to the observer. Asked once, by the termination sequence.
  RequestEvent Failed(uint16_t code);

 private:
  // A request begins: the one before it, if another, is over.
  void Begin(const RequestSite& site, int16_t number = 0) {
    if (observer_ != nullptr) BeginObserved(site, number);
    site_ = site;
  }
  void BeginObserved(const RequestSite& site, int16_t number);
  // The request made a string, read a record or concerned a file.
  void Made(const ByteString& value) {
    if (observer_ != nullptr) pending_.value.assign(value.view());
  }
  void ConcernedFile() {
    if (observer_ != nullptr) pending_file_ = true;
  }
  // The event of the request being served, as it stands.
  RequestEvent Pending();
  void Report();

  Console& console_;
  FileChannels files_;
  StringStore strings_;
  RequestSite site_{};
  RequestObserver* observer_ = nullptr;
  // The request being served, for the observer.
  bool pending_open_ = false;
  bool pending_file_ = false;
  int16_t pending_number_ = 0;  // the file number it used
  RequestEvent pending_;
};

}  // namespace chtbcn
