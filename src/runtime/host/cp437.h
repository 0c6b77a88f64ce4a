// The glyphs of PC code page 437, which the screen shows for every byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace chtbcn::host {

// The UTF-8 form of the glyph for `byte` (0x00 is a blank).
std::string_view Cp437Glyph(uint8_t byte);

}  // namespace chtbcn::host
