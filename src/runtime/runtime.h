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

namespace chtbcn {

// Where the program made a request: filled in at the caller by default arguments.
// `request` is the program's own number for the request (0: none), which its
// table of requests describes in words for the diagnostics.
struct RequestSite {
  const char* file = "";
  unsigned line = 0;
  uint16_t request = 0;

  static constexpr RequestSite Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return RequestSite{file, line, 0};
  }
  static constexpr RequestSite Of(uint16_t request, const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
    return RequestSite{file, line, request};
  }
};

// Four hexadecimal digits, a colon and four more: the same site always gives the
// same location, and two sites of the program never share one.
std::string FormatLocation(const RequestSite& site);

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
    site_ = site;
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
  ByteString Join(std::string_view a, std::string_view b, RequestSite site = RequestSite::Here());
  ByteString LastCharacter(std::string_view s, RequestSite site = RequestSite::Here());
  ByteString CharacterOfCode(unsigned char code, RequestSite site = RequestSite::Here());

  // The normal end of the run; never returns.
  [[noreturn]] void End(RequestSite site = RequestSite::Here());

  Console& console() { return console_; }
  FileChannels& files() { return files_; }
  const RequestSite& site() const { return site_; }

 private:
  Console& console_;
  FileChannels files_;
  StringStore strings_;
  RequestSite site_{};
};

}  // namespace chtbcn
