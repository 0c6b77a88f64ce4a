/*
 * Carries out the program's requests through the console, the file channels and the string
 * functions, and gathers an event about them for an observer. An event stays pending after its
 * request has run, so that its end state can still be read. It goes out when a request with
 * another number begins or when the run ends, while Failed closes it at once with a message code.
 * Calls in a row with the same request number add to one event.
 */
#include "runtime/runtime.h"

#include <cstdio>

#include "runtime/errors.h"

namespace chtbcn {

std::string FormatLocation(uint16_t module_number, const RequestSite& site) {
  // Module 0x12 and request 0x3F give "0012:003F".
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(module_number),
                static_cast<unsigned>(site.request));
  return text;
}

void Runtime::BeginObserved(const RequestSite& site, int16_t number) {
  if (pending_open_ && site.request == pending_.request) {
    // Number 0 stands for no channel yet: a later call of the same request can supply one, but the
    // first number other than 0 stays.
    if (number != 0 && pending_number_ == 0) pending_number_ = number;
    return;
  }
  // The earlier event must go out before the fields below are overwritten.
  Report();
  pending_open_ = true;
  pending_file_ = false;
  pending_number_ = number;
  pending_ = RequestEvent{};
  pending_.request = site.request;
  if (const FileChannel* channel = files_.Find(number); channel != nullptr && channel->mode == FileMode::kInput) {
    pending_.input = true;
    // Taken before the request moves the channel, to pair with the end offset that Pending reads
    // afterwards: 100 and 120 when 20 bytes were fetched.
    pending_.input_start = FileChannels::InputOffset(*channel);
  }
}

// Fills in a copy with what is known only once the request has run; `pending_` itself stays as it
// is.
RequestEvent Runtime::Pending() {
  RequestEvent event = pending_;
  if (pending_file_) event.subject = files_.subject();
  if (event.input) {
    // The channel is looked up again by its number, since the request may have ended it; when it
    // is not found, `input_end` stays 0.
    if (const FileChannel* channel = files_.Find(pending_number_)) {
      event.input_end = FileChannels::InputOffset(*channel);
      event.end_of_data = channel->end_of_data;
      // The position is held against the fill count before the buffer is indexed. Data that ended
      // with no byte left in the buffer did not end at a Ctrl-Z.
      event.at_ctrl_z = channel->end_of_data && channel->position < channel->bytes_in_buffer &&
                        channel->buffer[channel->position] == kCtrlZ;
    }
  }
  return event;
}

void Runtime::Report() {
  if (!pending_open_) return;
  // Cleared first, so that the same event cannot be handed over twice.
  pending_open_ = false;
  observer_->Served(Pending());
}

RequestEvent Runtime::Failed(uint16_t code) {
  // With no event pending, one is built from the current site, so the caller gets an event back
  // even when there is no observer.
  if (!pending_open_) {
    pending_ = RequestEvent{};
    pending_.request = site_.request;
  }
  pending_file_ = true;  // a failure names the file of the request, if any
  RequestEvent event = Pending();
  event.code = code;
  event.detail = files_.failure_detail();
  if (event.detail.path.empty()) event.detail.path = event.subject.host_path;  // where the host took the file
  pending_open_ = false;
  if (observer_ != nullptr) observer_->Served(event);
  return event;
}

void Runtime::WriteLine(std::string_view text, RequestSite site) {
  Begin(site);
  console_.WriteLine(text);
}

void Runtime::Open(std::string_view name, int16_t number, int16_t record_length, FileMode mode, RequestSite site) {
  Begin(site, number);
  ConcernedFile();
  files_.Open(name, number, record_length, mode);
}

void Runtime::Close(int16_t number, RequestSite site) {
  Begin(site, number);
  ConcernedFile();
  files_.Close(number);
}

void Runtime::GiveBack(int16_t number, RequestSite site) {
  Begin(site, number);
  files_.GiveBack(number);
}

void Runtime::ReadRecord(int16_t number, uint8_t* destination, uint16_t length, RequestSite site) {
  Begin(site, number);
  ConcernedFile();
  files_.ReadRecord(number, destination, length);
  // Copied, because the event goes out later, when the caller may have used `destination` again.
  if (observer_ != nullptr) pending_.record.assign(reinterpret_cast<const char*>(destination), length);
}

void Runtime::Print(int16_t number, std::initializer_list<std::string_view> items, bool end_line, RequestSite site) {
  Begin(site, number);
  ConcernedFile();
  files_.Print(number, items, end_line);
}

ByteString Runtime::String(std::string_view bytes, RequestSite site) {
  Begin(site);
  ByteString made(strings_, bytes);
  Made(made);
  return made;
}

ByteString Runtime::StringKeeping(std::string&& bytes, RequestSite site) {
  Begin(site);
  ByteString made = ByteString::Keeping(strings_, std::move(bytes));
  Made(made);
  return made;
}

ByteString Runtime::Join(std::string_view a, std::string_view b, RequestSite site) {
  Begin(site);
  // Qualified, because a plain Join would find this member function and not the one of the
  // namespace.
  ByteString made = chtbcn::Join(strings_, a, b);
  Made(made);
  return made;
}

ByteString Runtime::LastCharacter(std::string_view s, RequestSite site) {
  Begin(site);
  ByteString made = chtbcn::LastCharacter(strings_, s);
  Made(made);
  return made;
}

ByteString Runtime::CharacterOfCode(unsigned char code, RequestSite site) {
  Begin(site);
  ByteString made = chtbcn::CharacterOfCode(strings_, code);
  Made(made);
  return made;
}

void Runtime::End(RequestSite site) {
  Begin(site);
  // No later request comes to push this event out, so it is reported before the run ends.
  if (observer_ != nullptr) Report();
  EndRun();
}

}  // namespace chtbcn
