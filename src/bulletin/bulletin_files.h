// The two bulletins that the BBS shows its callers: a plain one (".BBS") and one
// in ANSI colour (".ANS"), four CR LF lines each.
#pragma once

#include <string_view>

#include "runtime/byte_string.h"
#include "runtime/runtime.h"

namespace chtbcn::bulletin {

constexpr std::string_view kPlainExtension = ".BBS";
constexpr std::string_view kColourExtension = ".ANS";

struct BulletinText {
  std::string_view display_name;
  std::string_view base_name;
  std::string_view header_line;
  std::string_view footer_line;
  std::string_view status_text;
  std::string_view cyan;   // ESC "[36m"
  std::string_view white;  // ESC "[37m"
};

void WritePlainBulletin(Runtime& runtime, const BulletinText& text);
void WriteColourBulletin(Runtime& runtime, const BulletinText& text);

}  // namespace chtbcn::bulletin
