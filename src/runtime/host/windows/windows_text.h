// Text between the program's bytes (code page 437) and the UTF-16 of Windows,
// whatever code page the console or the system is set to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chtbcn::host {

// The glyph that the screen shows for `byte` (0x00 a blank, 0x01 the smiling face).
wchar_t GlyphOf(uint8_t byte);

// A name as the configuration writes it, in UTF-16.
std::wstring WideFromCp437(std::string_view bytes);

// A host name as code page 437 bytes; nothing when a character has no byte.
std::optional<std::string> Cp437FromWide(std::wstring_view text);

// A host text to show a sysop, in code page 437; '?' for a character that has no byte.
std::string Cp437Shown(std::wstring_view text);

// Text with each line ended by CR LF, as Windows programs end them: an LF that
// no CR comes before gets one.
std::string WithCrLf(std::string_view text);

// Two names as the file system compares them: without regard to letter case.
bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace chtbcn::host
