#include "contactdeck/shell/EditorSettings.h"
#include "platform/codepage/CodePage.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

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
  for (const char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadBytes(Path()), crlf);
  EXPECT_EQ(settings_.GetJapaneseTutorial(), WithCrLf(CEditorSettings::BuiltInJapaneseTutorial()));
  EXPECT_EQ(settings_.GetEnglishTutorial(), WithCrLf(CEditorSettings::BuiltInEnglishTutorial()));
  EXPECT_EQ(CEditorSettings::BuiltInJapaneseTutorial().front(), u'\u3000');
}

TEST_F(TutorialTest, MissingBlockFallsBackToTheBuiltInText) {
  WriteBytes(Path(), "[** Tutorial - Japanese - Start **]\r\n" + *platform::TryWideToAnsi(u"こんにちは", 932) +
                         "\r\nline 2\r\n[** Tutorial - Japanese - End **]\r\nstray line\r\n");
  settings_.LoadTutorialTexts();
  EXPECT_EQ(settings_.GetJapaneseTutorial(), u"こんにちは\r\nline 2\r\n");
  EXPECT_EQ(settings_.GetEnglishTutorial(), CEditorSettings::BuiltInEnglishTutorial());
}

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

}  // namespace
}  // namespace zr::contactdeck
