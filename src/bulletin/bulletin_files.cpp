#include "bulletin/bulletin_files.h"

#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {
namespace {
constexpr std::string_view kIs = " is: ";
constexpr std::string_view kBlankLine = " ";
}  // namespace

void WritePlainBulletin(Runtime& runtime, const BulletinText& text) {
  const ByteString name = runtime.Join(text.base_name, kPlainExtension, At(Request::kPlainName));
  runtime.Open(name.view(), 1, kDefaultRecordLength, FileMode::kOutput, At(Request::kOpenPlain));
  runtime.Print(1, {text.header_line}, true, At(Request::kPlainHeader));
  const ByteString who = runtime.Join(text.display_name, kIs, At(Request::kPlainWho));
  runtime.Print(1, {who.view(), text.status_text}, true, At(Request::kPlainStatus));
  runtime.Print(1, {kBlankLine}, true, At(Request::kPlainBlank));
  runtime.Print(1, {text.footer_line}, true, At(Request::kPlainFooter));
  runtime.Close(1, At(Request::kClosePlain));
}

void WriteColourBulletin(Runtime& runtime, const BulletinText& text) {
  const ByteString name = runtime.Join(text.base_name, kColourExtension, At(Request::kColourName));
  runtime.Open(name.view(), 1, kDefaultRecordLength, FileMode::kOutput, At(Request::kOpenColour));
  const ByteString header = runtime.Join(text.white, text.header_line, At(Request::kColourHeaderJoin));
  runtime.Print(1, {header.view()}, true, At(Request::kColourHeader));
  const ByteString who = runtime.Join(text.display_name, kIs, At(Request::kColourWho));
  const ByteString who_cyan = runtime.Join(who.view(), text.cyan, At(Request::kColourWhoCyan));
  const ByteString status = runtime.Join(who_cyan.view(), text.status_text, At(Request::kColourStatusJoin));
  runtime.Print(1, {status.view()}, true, At(Request::kColourStatus));
  runtime.Print(1, {kBlankLine}, true, At(Request::kColourBlank));
  const ByteString footer = runtime.Join(text.white, text.footer_line, At(Request::kColourFooterJoin));
  runtime.Print(1, {footer.view()}, true, At(Request::kColourFooter));
  runtime.Close(1, At(Request::kCloseColour));
}

}  // namespace chtbcn::bulletin
