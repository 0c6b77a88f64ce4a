/*
 * Checks code page 437 against UTF-16 in both directions, the CR LF line ends and the comparison
 * of names, each against literal expected values or by a round trip.
 */
#include "runtime/host/windows/windows_text.h"

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

TEST(WindowsText, GlyphsOfTheCodePage) {
  struct Case {
    uint8_t byte;
    wchar_t glyph;
  } cases[] = {
      {0x00, L' '},      {0x01, L'\x263A'}, {0x1B, L'\x2190'}, {0x41, L'A'},      {0x7F, L'\x2302'},
      {0x82, L'\x00E9'}, {0x90, L'\x00C9'}, {0xB3, L'\x2502'}, {0xDB, L'\x2588'}, {0xFF, L'\x00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphOf(c.byte), c.glyph) << static_cast<int>(c.byte);
}

TEST(WindowsText, EveryPrintableByteGoesThereAndBack) {
  std::string bytes;
  // The counter is wider than a byte so that it can reach 0x100 and end the loop; a uint8_t would
  // wrap from 0xFF to 0.
  for (unsigned byte = 0x20; byte < 0x100; ++byte) bytes.push_back(static_cast<char>(byte));
  const std::wstring wide = WideFromCp437(bytes);
  // One UTF-16 unit for each byte, asserted first because the next check indexes `wide` at 0x5C -
  // 0x20 = 60.
  ASSERT_EQ(wide.size(), bytes.size());
  EXPECT_EQ(wide[0x5C - 0x20], L'\\') << "the separator stays a separator";
  EXPECT_EQ(Cp437FromWide(wide), bytes);
}

TEST(WindowsText, CharactersOutsideTheCodePageHaveNoBytes) {
  // One character without a byte makes the whole result nothing, although the e acute before it
  // has one (0x82).
  EXPECT_FALSE(Cp437FromWide(L"caf\x00E9-\x03BB").has_value());  // a lambda is not in it
  EXPECT_FALSE(Cp437FromWide(L"\x20AC").has_value());            // nor the euro sign
  EXPECT_EQ(Cp437FromWide(L"BBS\\NODE1"), std::optional<std::string>("BBS\\NODE1"));
  EXPECT_EQ(Cp437Shown(L"caf\x00E9-\x03BB"), "caf\x82-?") << "shown, each missing character a '?'";
}

TEST(WindowsText, LinesEndInCrLf) {
  EXPECT_EQ(WithCrLf("Usage\n\nOptions\n"), "Usage\r\n\r\nOptions\r\n");
  EXPECT_EQ(WithCrLf("kept\r\nas is\r\n"), "kept\r\nas is\r\n") << "a CR LF stays one";
  EXPECT_EQ(WithCrLf("\nfirst"), "\r\nfirst");
  EXPECT_EQ(WithCrLf("no end"), "no end");
  // Only an LF asks for a change, so a CR with nothing after it stays alone.
  EXPECT_EQ(WithCrLf("lone CR\r"), "lone CR\r");
}

TEST(WindowsText, NamesComparedWithoutLetterCase) {
  EXPECT_TRUE(SameNameIgnoringCase(L"chat.bbs", L"CHAT.BBS"));
  EXPECT_TRUE(SameNameIgnoringCase(L"caf\x00E9", L"CAF\x00C9")) << "beyond ASCII too";
  EXPECT_FALSE(SameNameIgnoringCase(L"chat.bbs", L"chat.ans"));
  EXPECT_FALSE(SameNameIgnoringCase(L"chat", L"chat.bbs"));
  EXPECT_TRUE(SameNameIgnoringCase(L"", L""));
}

}  // namespace
}  // namespace chtbcn::host
