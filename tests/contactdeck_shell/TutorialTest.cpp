/*
 * Checks how the tutorial texts are written to tutorial.dat, read back and replaced by the
 * built-in texts when the file or a block is missing. The file holds a Japanese and an English
 * block between marker lines, encoded in the ANSI code page or, where that cannot hold the text,
 * in UTF-8 with a byte order mark. The code page is process-wide state, so the tests set it before
 * loading and put it back afterwards.
 */
#include "contactdeck/base/EditorSettings.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/DebugOutput.h"
#include "tests/contactdeck_shell/TestFiles.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace zr::contactdeck {
namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// Gives the form a text has after passing through the file: CR LF between lines and one more at
// the end. The built-in fallback keeps its bare line feeds, so comparing with or without this
// helper also tells which source a text came from.
std::u16string WithCrLf(const std::u16string& text) {
  std::u16string out;
  for (const char16_t c : text) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out + u"\r\n";
}

class TutorialTest : public ::testing::Test {
 protected:
  TutorialTest() {
    // Code page 932 is the Japanese Windows one. It must be set before a test loads or writes the
    // file, and the destructor drops it so that later tests do not inherit it.
    platform::SetAnsiCodePageOverride(932);
    settings_.SetProgramLocation(dir_.Path(), dir_.File("ContactDeck.ini"));
  }
  ~TutorialTest() override { platform::SetAnsiCodePageOverride(0); }
  std::string Path() const { return dir_.File("tutorial.dat"); }

  TempDir dir_;
  CEditorSettings settings_;
};

TEST_F(TutorialTest, MissingFileIsCreatedInTheCodePageAndReadBack) {
  settings_.LoadTutorialTexts();
  const std::string japanese = *platform::TryWideToAnsi(CEditorSettings::BuiltInJapaneseTutorial(), 932);
  std::string expected = std::string("[** Tutorial - Japanese - Start **]\n") + japanese +
                         "\n[** Tutorial - Japanese - End **]\n[** Tutorial - English - Start **]\n" +
                         platform::Utf16ToUtf8(CEditorSettings::BuiltInEnglishTutorial()) +
                         "\n[** Tutorial - English - End **]\n";
  std::string crlf;
  // Converting byte by byte is sound here, because in code page 932 the second byte of a
  // double-byte character is 0x40 or above and cannot be mistaken for a line feed (0x0A).
  for (const char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadBytes(Path()), crlf);
  EXPECT_EQ(settings_.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial()));
  EXPECT_EQ(settings_.GetEnglishTutorial(), WithCrLf(CEditorSettings::BuiltInEnglishTutorial()));
  EXPECT_EQ(CEditorSettings::BuiltInJapaneseTutorial().front(), u'\u3000');
}

// Each language falls back on its own: the Japanese block is read from the file while the absent
// English one comes from the program. The stray line after the end marker belongs to no block and
// is dropped.
TEST_F(TutorialTest, MissingBlockFallsBackToTheBuiltInText) {
  WriteBytes(Path(), "[** Tutorial - Japanese - Start **]\r\n" + *platform::TryWideToAnsi(u"こんにちは", 932) +
                         "\r\nline 2\r\n[** Tutorial - Japanese - End **]\r\nstray line\r\n");
  settings_.LoadTutorialTexts();
  EXPECT_EQ(settings_.GetJapaneseTutorial(), u"こんにちは\r\nline 2\r\n");
  EXPECT_EQ(settings_.GetEnglishTutorial(), CEditorSettings::BuiltInEnglishTutorial());
}

// A marker is searched for within the line, and the whole line is then consumed, so "xx", "yy" and
// "see" do not reach the text. The Japanese end marker also closes the English block, which keeps
// "after" out.
TEST_F(TutorialTest, MarkerInsideOtherTextCountsAsTheMarker) {
  WriteBytes(Path(), "xx [** Tutorial - English - Start **] yy\nHello\nsee [** Tutorial - Japanese - End **]\nafter\n");
  settings_.LoadTutorialTexts();
  EXPECT_EQ(settings_.GetEnglishTutorial(), u"Hello\r\n");
}

TEST_F(TutorialTest, UnwritableFolderGivesTheBuiltInTexts) {
  settings_.SetProgramLocation(dir_.File("gone"), dir_.File("gone/ContactDeck.ini"));
  settings_.LoadTutorialTexts();
  EXPECT_EQ(settings_.GetJapaneseTutorial(), CEditorSettings::BuiltInJapaneseTutorial());
  EXPECT_EQ(settings_.GetEnglishTutorial(), CEditorSettings::BuiltInEnglishTutorial());
}

// The first start on a system whose locale is unset (a minimal system, a
// service, "su -"): the code page comes from the C locale, and the
// Japanese text must come back whole, from this start and from the next.
TEST_F(TutorialTest, FirstStartWithoutALocaleKeepsTheJapaneseTextWhole) {
  platform::SetAnsiCodePageOverride(0);
  testing::ScopedEnvironment lang("LANG", std::nullopt), all("LC_ALL", std::nullopt), ctype("LC_CTYPE", std::nullopt),
      setting("ZR_ANSI_CODEPAGE", std::nullopt);
  // The configured code page is remembered once worked out, so clearing the variables alone would
  // have no effect if an earlier test had already used it.
  platform::ForgetConfiguredAnsiCodePage();  // worked out again without a locale
  settings_.LoadTutorialTexts();
  EXPECT_EQ(settings_.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial()));
  EXPECT_NE(ReadBytes(Path()).find(platform::Utf16ToUtf8(u"この電話帳編集ソフト")), std::string::npos);
  // A question mark is the usual substitute for a character that a code page cannot hold, so
  // finding one would mean that text was lost on writing.
  EXPECT_EQ(ReadBytes(Path()).find('?'), std::string::npos);

  CEditorSettings nextStart;
  nextStart.SetProgramLocation(dir_.Path(), dir_.File("ContactDeck.ini"));
  nextStart.LoadTutorialTexts();
  EXPECT_EQ(nextStart.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial()));
  // Forgets the page found without a locale, so later tests work it out again from the restored
  // variables.
  platform::ForgetConfiguredAnsiCodePage();
}

// A code page chosen by the setting that cannot hold the built-in Japanese
// text: the file is written in UTF-8 (marked, and said in the trace), and
// reads back whole under that code page and under any other.
TEST_F(TutorialTest, CodePageThatCannotHoldTheBuiltInTextsGetsThemInUtf8) {
  std::vector<std::u16string> trace;
  // The sink refers to the local vector, so it is removed right after the load, before the vector
  // goes out of scope.
  platform::SetDebugOutputSink([&](std::u16string_view line) { trace.emplace_back(line); });
  platform::SetAnsiCodePageOverride(1252);
  settings_.LoadTutorialTexts();
  platform::SetDebugOutputSink({});
  const std::string bytes = ReadBytes(Path());
  // rfind() with position 0 can match only at the start, so this asks whether the file begins with
  // the byte order mark and the first marker.
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF[** Tutorial - Japanese - Start **]\r\n", 0), 0u);
  EXPECT_NE(bytes.find(platform::Utf16ToUtf8(u"電話帳編集ソフトは")), std::string::npos);
  EXPECT_EQ(settings_.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial()));
  EXPECT_EQ(settings_.GetEnglishTutorial(), WithCrLf(CEditorSettings::BuiltInEnglishTutorial()));
  // Fatal on failure, because the next check reads trace[0].
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find(u"code page 1252 cannot hold the built-in tutorial texts; written in UTF-8"),
            std::u16string::npos);

  // The byte order mark must win over the code page in force: 932 and 1252 would misread these
  // bytes, and 65001 is UTF-8 itself. A new settings object per pass ensures the text comes from
  // the file.
  for (const std::uint32_t later : {932u, 65001u, 1252u}) {
    platform::SetAnsiCodePageOverride(later);
    CEditorSettings nextStart;
    nextStart.SetProgramLocation(dir_.Path(), dir_.File("ContactDeck.ini"));
    nextStart.LoadTutorialTexts();
    EXPECT_EQ(nextStart.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial())) << later;
  }
}

}  // namespace
}  // namespace zr::contactdeck
