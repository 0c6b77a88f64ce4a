/*
 * Converts between code page 437 bytes and the UTF-16 of Win32, and supplies line ends and name
 * comparison. One table of 256 glyphs, built on first use, serves both directions: indexed by byte
 * one way, searched the other. Cp437FromWide gives up at the first character without a byte, while
 * Cp437Shown puts a question mark there and goes on.
 */
#include "runtime/host/windows/windows_text.h"

#include <windows.h>

#include <array>

#include "runtime/host/cp437.h"

namespace chtbcn::host {
namespace {

// The glyph table as UTF-16: every glyph of code page 437 lies in the basic plane.
std::array<wchar_t, 256> MakeGlyphs() {
  std::array<wchar_t, 256> glyphs{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::string_view utf8 = Cp437Glyph(static_cast<uint8_t>(byte));
    const auto lead = static_cast<uint8_t>(utf8[0]);
    unsigned code = lead;
    // Three UTF-8 bytes: E2 96 91 gives 0x2000 + 0x580 + 0x11, which is 0x2591.
    if (lead >= 0xE0) {
      code = ((lead & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[1]) & 0x3Fu) << 6) |
             (static_cast<uint8_t>(utf8[2]) & 0x3Fu);
    } else if (lead >= 0xC0) {
      // Two bytes: C3 A9 gives 0xC0 + 0x29, which is 0xE9.
      code = ((lead & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[1]) & 0x3Fu);
    }
    glyphs[byte] = static_cast<wchar_t>(code);
  }
  return glyphs;
}

const std::array<wchar_t, 256>& Glyphs() {
  static const std::array<wchar_t, 256> glyphs = MakeGlyphs();
  return glyphs;
}

}  // namespace

wchar_t GlyphOf(uint8_t byte) { return Glyphs()[byte]; }

std::wstring WideFromCp437(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) {
    // A plain char may be signed, so bytes from 0x80 up are made unsigned before they are compared
    // or used as an index.
    const auto byte = static_cast<uint8_t>(c);
    // Below 0x80 a name's bytes are ASCII; control bytes never reach a host name.
    wide.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : GlyphOf(byte));
  }
  return wide;
}

namespace {

// The byte of `c`, or nothing.
std::optional<char> ByteOf(wchar_t c) {
  // Codes below 0x80 pass unchanged, and the search starts at 0x80, so a glyph the table holds
  // only for a lower byte finds nothing.
  if (c < 0x80) return static_cast<char>(c);
  for (unsigned byte = 0x80; byte < 256; ++byte) {
    if (GlyphOf(static_cast<uint8_t>(byte)) == c) return static_cast<char>(byte);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Cp437FromWide(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    const std::optional<char> byte = ByteOf(c);
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
  }
  return bytes;
}

std::string Cp437Shown(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) bytes.push_back(ByteOf(c).value_or('?'));
  return bytes;
}

std::string WithCrLf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line end that already has its CR is left alone: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines.push_back('\r');
    lines.push_back(text[i]);
  }
  return lines;
}

namespace {

// In the system's own upper case, which does not depend on the user's language.
std::wstring UpperCase(std::wstring_view name) {
  std::wstring upper(name);
  // LCMapStringW takes a source length of 0 as an error, so an empty name skips it.
  if (!upper.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()), upper.data(),
                 static_cast<int>(upper.size()));
  }
  return upper;
}

}  // namespace

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && UpperCase(a) == UpperCase(b);
}

}  // namespace chtbcn::host
