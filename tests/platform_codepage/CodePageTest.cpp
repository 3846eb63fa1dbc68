#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/ScopedEnvironment.h"

using namespace zr::platform;

namespace {

struct RoundTripCase {
  std::uint32_t codePage;
  std::string ansi;
  std::u16string wide;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodePageRoundTrip, ConvertsBothWays) {
  const auto& c = GetParam();
  EXPECT_EQ(TryAnsiToWide(c.ansi, c.codePage), c.wide);
  EXPECT_EQ(TryWideToAnsi(c.wide, c.codePage), c.ansi);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CodePageRoundTrip,
    ::testing::Values(RoundTripCase{932, "abc", u"abc"},
                      // "Yamada" in kanji, and half-width katakana "ｱ" (single byte in Shift-JIS).
                      RoundTripCase{932, "\x8E\x52\x93\x63", u"\u5C71\u7530"}, RoundTripCase{932, "\xB1", u"\uFF71"},
                      // 0x5C is the yen sign on screen but stays a backslash code unit.
                      RoundTripCase{932, "\\", u"\\"}, RoundTripCase{1252, "caf\xE9", u"caf\u00E9"},
                      RoundTripCase{1252, "\x80", u"\u20AC"}, RoundTripCase{65001, "\xE5\xB1\xB1", u"\u5C71"}),
    [](const auto& info) { return "cp" + std::to_string(info.param.codePage) + "_" + std::to_string(info.index); });

TEST(CodePage, StrictConversionRejectsInvalidBytes) {
  EXPECT_FALSE(TryAnsiToWide("\x81", 932).has_value());  // lead byte without trail
  // The byte 0xFF never occurs in UTF-8.
  EXPECT_FALSE(TryAnsiToWide("\xFF\xFF", 65001).has_value());
  EXPECT_FALSE(TryWideToAnsi(u"\u5C71", 1252).has_value());  // kanji has no 1252 form
}

TEST(CodePage, LenientConversionSubstitutes) {
  SetAnsiCodePageOverride(1252);
  EXPECT_EQ(WideToAnsi(u"a\u5C71b"), "a?b");
  SetAnsiCodePageOverride(932);
  // The lead byte without its trail byte becomes one question mark.
  EXPECT_EQ(AnsiToWide("a\x81"), u"a?");
  SetAnsiCodePageOverride(0);
}

// The environment as a test changes it: the code page is worked out again
// from it (a program's setting is fixed for its life).
class CodePageSetting : public ::testing::Test {
 protected:
  CodePageSetting() { ForgetConfiguredAnsiCodePage(); }
  ~CodePageSetting() override { ForgetConfiguredAnsiCodePage(); }

  // Sets one variable and has the code page worked out again.
  static void Set(zr::testing::ScopedEnvironment& variable, const std::optional<std::string>& value) {
    variable.Set(value);
    ForgetConfiguredAnsiCodePage();
  }

  zr::testing::ScopedEnvironment setting_{"ZR_ANSI_CODEPAGE", std::nullopt};
};

TEST_F(CodePageSetting, SettingComesFromEnvironment) {
  Set(setting_, "932");
  EXPECT_EQ(AnsiCodePage(), 932u);
  Set(setting_, "1252");
  EXPECT_EQ(AnsiCodePage(), 1252u);
  Set(setting_, "junk");
  EXPECT_NE(AnsiCodePage(), 0u);  // falls back to the locale
}

// Worked out once, as Windows fixes a process's ANSI code page: a later
// change of the environment does not reach a conversion.
TEST_F(CodePageSetting, IsFixedForTheProcessOnceWorkedOut) {
  Set(setting_, "932");
  EXPECT_EQ(AnsiCodePage(), 932u);
  setting_.Set("1252");
  EXPECT_EQ(AnsiCodePage(), 932u);
  EXPECT_EQ(AnsiToWide("\x8E\x52"), u"\u5C71");
}

// With no locale at all (the C/POSIX locale, charset ASCII) the code page
// is UTF-8; the setting still decides when it is there.
TEST_F(CodePageSetting, TheCLocaleMeansUtf8UnlessTheSettingSaysOtherwise) {
  zr::testing::ScopedEnvironment lang("LANG", std::nullopt), all("LC_ALL", std::nullopt),
      ctype("LC_CTYPE", std::nullopt);
  for (const char* locale : {static_cast<const char*>(nullptr), "C", "POSIX"}) {
    Set(all, locale ? std::optional<std::string>(locale) : std::nullopt);
    EXPECT_EQ(AnsiCodePage(), kCodePageUtf8) << (locale ? locale : "unset");
  }
  Set(setting_, "1252");
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

TEST_F(CodePageSetting, OverrideWinsOverEnvironment) {
  Set(setting_, "1252");
  SetAnsiCodePageOverride(932);
  EXPECT_EQ(AnsiCodePage(), 932u);
  SetAnsiCodePageOverride(0);
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

TEST(CodePage, OwnTextsGetACodePageThatHoldsThem) {
  SetAnsiCodePageOverride(1252);
  EXPECT_EQ(CodePageHolding(u"plain caf\u00E9"), 1252u);
  // Code page 1252 has no kana, so UTF-8 is chosen; 932 below holds the same text itself.
  EXPECT_EQ(CodePageHolding(u"\u3000\u3053\u306E"), kCodePageUtf8);
  SetAnsiCodePageOverride(932);
  EXPECT_EQ(CodePageHolding(u"\u3000\u3053\u306E"), 932u);
  SetAnsiCodePageOverride(0);
}

TEST(CodePage, Utf8Utf16) {
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // The literal is split because "b" is a hex digit and would otherwise join the escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
}

}  // namespace
