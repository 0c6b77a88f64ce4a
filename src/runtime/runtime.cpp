#include "runtime/runtime.h"

#include <cstdio>

#include "runtime/errors.h"

namespace chtbcn {

std::string FormatLocation(const RequestSite& site) {
  // The first group names the source module (by its file name, so the build
  // directory does not matter), the second the request's line in it.
  std::string_view file = site.file;
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (const char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  const unsigned module = (hash ^ (hash >> 16)) & 0xFFFFu;
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", module, site.line & 0xFFFFu);
  return text;
}

void Runtime::WriteLine(std::string_view text, RequestSite site) {
  site_ = site;
  console_.WriteLine(text);
}

void Runtime::Open(std::string_view name, int16_t number, int16_t record_length, FileMode mode, RequestSite site) {
  site_ = site;
  files_.Open(name, number, record_length, mode);
}

void Runtime::Close(int16_t number, RequestSite site) {
  site_ = site;
  files_.Close(number);
}

void Runtime::GiveBack(int16_t number, RequestSite site) {
  site_ = site;
  files_.GiveBack(number);
}

void Runtime::ReadRecord(int16_t number, uint8_t* destination, uint16_t length, RequestSite site) {
  site_ = site;
  files_.ReadRecord(number, destination, length);
}

void Runtime::Print(int16_t number, std::initializer_list<std::string_view> items, bool end_line, RequestSite site) {
  site_ = site;
  files_.Print(number, items, end_line);
}

ByteString Runtime::String(std::string_view bytes, RequestSite site) {
  site_ = site;
  return ByteString(strings_, bytes);
}

ByteString Runtime::Join(std::string_view a, std::string_view b, RequestSite site) {
  site_ = site;
  return chtbcn::Join(strings_, a, b);
}

ByteString Runtime::LastCharacter(std::string_view s, RequestSite site) {
  site_ = site;
  return chtbcn::LastCharacter(strings_, s);
}

ByteString Runtime::CharacterOfCode(unsigned char code, RequestSite site) {
  site_ = site;
  return chtbcn::CharacterOfCode(strings_, code);
}

void Runtime::End(RequestSite site) {
  site_ = site;
  EndRun();
}

}  // namespace chtbcn
