#include "bulletin/bulletin_files.h"

namespace chtbcn::bulletin {
namespace {
constexpr std::string_view kIs = " is: ";
constexpr std::string_view kBlankLine = " ";
}  // namespace

void WritePlainBulletin(Runtime& runtime, const BulletinText& text) {
  const ByteString name = runtime.Join(text.base_name, ".BBS");
  runtime.Open(name.view(), 1, kDefaultRecordLength, FileMode::kOutput);
  runtime.Print(1, {text.header_line}, true);
  const ByteString who = runtime.Join(text.display_name, kIs);
  runtime.Print(1, {who.view(), text.status_text}, true);
  runtime.Print(1, {kBlankLine}, true);
  runtime.Print(1, {text.footer_line}, true);
  runtime.Close(1);
}

void WriteColourBulletin(Runtime& runtime, const BulletinText& text) {
  const ByteString name = runtime.Join(text.base_name, ".ANS");
  runtime.Open(name.view(), 1, kDefaultRecordLength, FileMode::kOutput);
  const ByteString header = runtime.Join(text.white, text.header_line);
  runtime.Print(1, {header.view()}, true);
  const ByteString who = runtime.Join(text.display_name, kIs);
  const ByteString who_cyan = runtime.Join(who.view(), text.cyan);
  const ByteString status = runtime.Join(who_cyan.view(), text.status_text);
  runtime.Print(1, {status.view()}, true);
  runtime.Print(1, {kBlankLine}, true);
  const ByteString footer = runtime.Join(text.white, text.footer_line);
  runtime.Print(1, {footer.view()}, true);
  runtime.Close(1);
}

}  // namespace chtbcn::bulletin
