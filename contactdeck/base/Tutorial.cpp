#include "contactdeck/base/EditorSettings.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "contactdeck/base/WriteLog.h"
#include "platform/codepage/CodePage.h"

#include <string>

namespace zr::contactdeck {

namespace {

// Marks a tutorial file whose texts are UTF-8 although the ANSI code page is
// another (as Windows' own editors mark UTF-8 files). The marker lines are
// found anywhere in a line, so the mark does not hide the first one.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string Encoded(const std::u16string& text, std::uint32_t codePage) {
  return codePage == platform::kCodePageUtf8 ? platform::Utf16ToUtf8(text)
                                             : platform::TryWideToAnsi(text, codePage).value_or(std::string());
}

}  // namespace

const std::u16string& CEditorSettings::BuiltInJapaneseTutorial() {
  static const std::u16string text =
      u"　この電話帳編集ソフトは、ヴェルテル衛星電話Q7XNRの電話帳・グループに対して、以下のことができます。\n"
      u"\n"
      u"・ 電話機から電話帳・グループの取り出し\n"
      u"    電話機から取り出した電話帳・グループは、CSVファイル形式でPCに保存することができます。\n"
      u"\n"
      u"・ 電話機へ電話帳・グループの書き込み\n"
      u"    "
      u"PCに保存されているCSV形式の電話帳・グループを電話機に書き込むことができます。電話機にある電話帳・グループは、バ"
      u"ックアップフォルダにCSVファイル形式で保存されます。";
  return text;
}

const std::u16string& CEditorSettings::BuiltInEnglishTutorial() {
  static const std::u16string text =
      u"This Address Book Editor can edit the address book and group list of Veltel Q7XNR.\n"
      u"\n"
      u"- Save the address book and the group list as CSV files from phone to PC.\n"
      u"\n"
      u"- Overwrite CSV files of the address book and the group list from PC to phone.The address book and the group "
      u"list on the phone will be backed up to the backup folder as CSV file.";
  return text;
}

void CEditorSettings::CreateTutorialFile(const std::string& path) const {
  // The built-in texts are never written lossily: a code page that cannot
  // hold them (an ASCII or Western one for the Japanese text) would turn
  // them into '?' for good, so they go out in UTF-8, marked as such.
  const std::uint32_t ansi = platform::AnsiCodePage();
  const std::uint32_t codePage = platform::CodePageHolding(BuiltInJapaneseTutorial() + BuiltInEnglishTutorial());
  std::string text;
  if (codePage != ansi) {
    WriteLog(u"## tutorial.dat: the ANSI code page " + platform::Utf8ToUtf16(std::to_string(ansi)) +
             u" cannot hold the built-in tutorial texts; written in UTF-8");
    text += kUtf8Mark;
  }
  text += std::string(kJapaneseStartMarker) + "\n";
  text += Encoded(BuiltInJapaneseTutorial(), codePage) + "\n";
  text += std::string(kJapaneseEndMarker) + "\n";
  text += std::string(kEnglishStartMarker) + "\n";
  text += Encoded(BuiltInEnglishTutorial(), codePage) + "\n";
  text += std::string(kEnglishEndMarker) + "\n";
  // Best effort: the built-in text is shown whether or not the file was written.
  (void)WriteTextFile(path, text);
}

void CEditorSettings::LoadTutorialTexts() {
  const std::string& path = locations_.tutorialFile;
  if (!PathExists(path)) {
    if (locations_.installed) CreateParentFolders(path);
    CreateTutorialFile(path);
  }

  japaneseTutorial_.clear();
  englishTutorial_.clear();
  tutorialInUtf8_ = false;
  enum class Mode { kNone, kJapanese, kEnglish } mode = Mode::kNone;
  TextFileReader reader(path);
  std::string line;
  for (bool first = true; reader.ReadLine(line); first = false) {
    if (first && line.rfind(kUtf8Mark, 0) == 0) {
      tutorialInUtf8_ = true;
      line.erase(0, kUtf8Mark.size());
    }
    if (line.find(kJapaneseStartMarker) != std::string::npos) {
      mode = Mode::kJapanese;
    } else if (line.find(kJapaneseEndMarker) != std::string::npos ||
               line.find(kEnglishEndMarker) != std::string::npos) {
      mode = Mode::kNone;
    } else if (line.find(kEnglishStartMarker) != std::string::npos) {
      mode = Mode::kEnglish;
    } else if (mode == Mode::kJapanese) {
      japaneseTutorial_ += line + "\r\n";
    } else if (mode == Mode::kEnglish) {
      englishTutorial_ += line + "\r\n";
    }
  }
}

std::u16string CEditorSettings::GetJapaneseTutorial() const {
  return japaneseTutorial_.empty() ? BuiltInJapaneseTutorial() : TutorialText(japaneseTutorial_);
}

std::u16string CEditorSettings::GetEnglishTutorial() const {
  return englishTutorial_.empty() ? BuiltInEnglishTutorial() : TutorialText(englishTutorial_);
}

std::u16string CEditorSettings::TutorialText(const std::string& text) const {
  return tutorialInUtf8_ ? platform::Utf8ToUtf16(text) : platform::AnsiToWide(text);
}

}  // namespace zr::contactdeck
