/*
 * Checks the conversion between text and hex digits, four digits per UTF-16 code unit, in both
 * directions. Encoding takes and gives UTF-16; decoding gives bytes in the current ANSI code page,
 * so the decoding tests set that page with a CodePageScope first. Two tables pin the edge cases of
 * each direction, and the last test chains both under UTF-8 and code page 932.
 */
#include "contactdeck/data/HexText.h"
#include "platform/codepage/CodePage.h"
#include "tests/contactdeck_data/CodePageScope.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::CodePageScope;

struct EncodeCase {
  const char* name;
  std::u16string text;
  std::u16string hex;
};

class EncodeHexTextTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeHexTextTest, FourUppercaseDigitsPerCodeUnit) { EXPECT_EQ(EncodeHexText(GetParam().text), GetParam().hex); }

// U+20BB7 less 0x10000 is 0x10BB7; its high ten bits 0x42 give D842 and its low ten bits 0x3B7
// give DFB7. A surrogate without its partner is encoded as FFFD, and the text after it goes on.
INSTANTIATE_TEST_SUITE_P(
    Classes, EncodeHexTextTest,
    ::testing::Values(EncodeCase{"Ascii", u"A\"b", u"004100220062"}, EncodeCase{"Hiragana", u"あ", u"3042"},
                      EncodeCase{"HalfWidthKana", u"ｱ", u"FF71"}, EncodeCase{"Kanji", u"漢字", u"6F225B57"},
                      EncodeCase{"SurrogatePair", u"\U00020BB7", u"D842DFB7"}, EncodeCase{"Empty", u"", u""},
                      EncodeCase{"UnpairedSurrogate", std::u16string(1, char16_t(0xD842)) + u"A", u"FFFD0041"},
                      // Decoding stops above U+EFFFF; the missing units are 0.
                      EncodeCase{"AbovePlane14", u"A\U000F0000B", u"0041000000000000"}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
  const char* name;
  std::u16string hex;
  std::u16string text;  // expected, before conversion to the code page
};

class DecodeHexTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeHexTextTest, GivesTheTextInTheCodePage) {
  // DecodeHexText takes no code page argument, so the scope must stand before the call and match
  // the 932 passed for the expected text.
  CodePageScope codePage(932);
  EXPECT_EQ(DecodeHexText(GetParam().hex), *platform::TryWideToAnsi(GetParam().text, 932));
}

// In 004G the G counts as digit 0, which makes 0040, the @ sign. 004100 holds one full group and
// two spare digits, so only A is left.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeHexTextTest,
                         ::testing::Values(DecodeCase{"Ascii", u"00410042", u"AB"},
                                           DecodeCase{"LowerCaseDigits", u"6f225b57", u"漢字"},
                                           DecodeCase{"Kana", u"3042FF71", u"あｱ"},
                                           DecodeCase{"OtherCharactersCountAsZero", u"004G", u"@"},
                                           DecodeCase{"TrailingPartialGroupDropped", u"004100", u"A"},
                                           DecodeCase{"UnpairedHighSurrogateEndsText", u"0041D8420042", u"A"},
                                           DecodeCase{"LoneLowSurrogateEndsText", u"0041DC000042", u"A"},
                                           DecodeCase{"ZeroUnitEndsText", u"004100000042", u"A"}),
                         [](const auto& info) { return info.param.name; });

TEST(HexTextRoundTripTest, EveryCodeUnitClassComesBack) {
  const std::u16string texts[] = {u"Ann Smith", u"あいう", u"ｱｲｳ", u"山田太郎", u"\U00020BB7野家"};
  {
    CodePageScope utf8(platform::kCodePageUtf8);
    for (const auto& text : texts) EXPECT_EQ(DecodeHexText(EncodeHexText(text)), platform::Utf16ToUtf8(text));
  }
  // The block above ends the UTF-8 scope first, so the two scopes never nest.
  CodePageScope shiftJis(932);
  for (const auto& text : texts) {
    // A text that 932 cannot express gives no value here and is skipped; the last check covers
    // such a character.
    if (const auto ansi = platform::TryWideToAnsi(text, 932)) {
      EXPECT_EQ(DecodeHexText(EncodeHexText(text)), *ansi);
    }
  }
  // A character the code page lacks becomes its default character.
  EXPECT_EQ(DecodeHexText(u"D842DFB7"), "??");  // one per code unit
}

}  // namespace
}  // namespace zr::contactdeck
