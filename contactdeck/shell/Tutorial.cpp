/*
 * Supplies the tutorial in Japanese and English from an editable text file, with built-in texts
 * behind it. LoadTutorialTexts creates the file when it is missing and splits it at marker lines
 * into two ANSI strings; the getters convert these to UTF-16 or fall back to the built-in text.
 * Each language falls back on its own, so a file with only one section still yields both.
 */
#include "contactdeck/shell/EditorSettings.h"

#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/TextFile.h"
#include "platform/codepage/CodePage.h"

namespace zr::contactdeck {

// The static local outlives the call, which makes the returned reference valid for later use.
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
  std::string text;
  // Plain line feeds are enough here, because WriteTextFile turns each into CR LF.
  text += std::string(kJapaneseStartMarker) + "\n";
  text += platform::WideToAnsi(BuiltInJapaneseTutorial()) + "\n";
  text += std::string(kJapaneseEndMarker) + "\n";
  text += std::string(kEnglishStartMarker) + "\n";
  text += platform::WideToAnsi(BuiltInEnglishTutorial()) + "\n";
  text += std::string(kEnglishEndMarker) + "\n";
  // Best effort: the built-in text is shown whether or not the file was written.
  (void)WriteTextFile(path, text);
}

void CEditorSettings::LoadTutorialTexts() {
  const std::string& path = locations_.tutorialFile;
  // An existing file is left alone, so edits made in it are what gets shown.
  if (!PathExists(path)) {
    if (locations_.installed) CreateParentFolders(path);
    CreateTutorialFile(path);
  }

  japaneseTutorial_.clear();
  englishTutorial_.clear();
  enum class Mode { kNone, kJapanese, kEnglish } mode = Mode::kNone;
  TextFileReader reader(path);
  std::string line;
  while (reader.ReadLine(line)) {
    // A marker may stand anywhere in its line, and the whole line is dropped. Lines outside both
    // sections are ignored, and a section without an end marker runs on to the next marker or the
    // end of the file.
    if (line.find(kJapaneseStartMarker) != std::string::npos) {
      mode = Mode::kJapanese;
    } else if (line.find(kJapaneseEndMarker) != std::string::npos ||
               line.find(kEnglishEndMarker) != std::string::npos) {
      mode = Mode::kNone;
    } else if (line.find(kEnglishStartMarker) != std::string::npos) {
      mode = Mode::kEnglish;
    } else if (mode == Mode::kJapanese) {
      // ReadLine removed the line end, so it is added again; text from the file thus has CR LF
      // where the built-in text has a bare line feed.
      japaneseTutorial_ += line + "\r\n";
    } else if (mode == Mode::kEnglish) {
      englishTutorial_ += line + "\r\n";
    }
  }
}

std::u16string CEditorSettings::GetJapaneseTutorial() const {
  return japaneseTutorial_.empty() ? BuiltInJapaneseTutorial() : platform::AnsiToWide(japaneseTutorial_);
}

std::u16string CEditorSettings::GetEnglishTutorial() const {
  return englishTutorial_.empty() ? BuiltInEnglishTutorial() : platform::AnsiToWide(englishTutorial_);
}

}  // namespace zr::contactdeck
