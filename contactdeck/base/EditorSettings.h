#pragma once
// The editor's five settings (kept in the INI file beside the program, or in
// the user's configuration folder when installed; see Paths.h), the
// language choice and the tutorial texts. The editor's context object
// derives from this class; all values are ANSI code page byte strings.

#include "contactdeck/base/Paths.h"

#include <string>
#include <vector>

namespace zr::contactdeck {

class CEditorSettings {
 public:
  // One row of the settings table.
  struct SettingDescriptor {
    std::string section;
    std::string key;
    std::string defaultValue;
    std::string CEditorSettings::*member;
  };

  static constexpr const char* kSection = "Properties";
  static constexpr const char* kTutorialFileName = "tutorial.dat";
  static constexpr const char* kUpgraderProgramName = "Astrova ZR-MAX Upgrader";
  static constexpr const char* kJapaneseStartMarker = "[** Tutorial - Japanese - Start **]";
  static constexpr const char* kJapaneseEndMarker = "[** Tutorial - Japanese - End **]";
  static constexpr const char* kEnglishStartMarker = "[** Tutorial - English - Start **]";
  static constexpr const char* kEnglishEndMarker = "[** Tutorial - English - End **]";

  static const std::u16string& BuiltInJapaneseTutorial();
  static const std::u16string& BuiltInEnglishTutorial();

  // Uses the running program's locations.
  CEditorSettings();
  virtual ~CEditorSettings();
  CEditorSettings(const CEditorSettings&) = delete;
  CEditorSettings& operator=(const CEditorSettings&) = delete;

  // Points the settings file, the defaults and the tutorial file at another
  // folder (native paths; used by tests and tools).
  void SetProgramLocation(std::string programFolder, std::string settingsFilePath);
  // Uses the given locations (an installed layout in tests).
  void SetLocations(EditorLocations locations) { locations_ = std::move(locations); }
  const std::string& ProgramFolder() const { return locations_.programFolder; }
  const std::string& SettingsFilePath() const { return locations_.settingsFile; }

  // Builds the table, creates the settings file when missing, then reads it.
  void InitSettings();
  [[nodiscard]] bool ReadSettings(const std::string& path);
  [[nodiscard]] bool CreateSettingsFile(const std::string& path);
  // Rewrites the existing settings file with the current values; false when
  // the file could not be read (then nothing is written).
  [[nodiscard]] bool SaveSettings();

  const std::vector<SettingDescriptor>& SettingsTable() const { return settingsTable_; }

  std::string GetUpgradeToolDir() const { return upgradeToolDir_; }
  std::string GetBackupFolderDir() const { return backupFolderDir_; }
  std::string GetLastAccessDir() const { return lastAccessDir_; }
  std::string GetLanguage() const { return language_; }
  std::string GetDebugLogFileDir() const { return debugLogFileDir_; }
  void SetUpgradeToolDir(std::string value) { upgradeToolDir_ = std::move(value); }
  void SetBackupFolderDir(std::string value) { backupFolderDir_ = std::move(value); }
  void SetLastAccessDir(std::string value) { lastAccessDir_ = std::move(value); }
  void SetLanguage(std::string value) { language_ = std::move(value); }

  // True unless Language is exactly "en".
  bool IsJapanese() const { return language_ != "en"; }

  // Creates tutorial.dat when missing, then reads both texts from it.
  void LoadTutorialTexts();
  std::u16string GetJapaneseTutorial() const;
  std::u16string GetEnglishTutorial() const;

 protected:
  std::string upgradeToolDir_;
  std::string backupFolderDir_;
  std::string lastAccessDir_;
  std::string language_;
  std::string debugLogFileDir_;
  std::string japaneseTutorial_;
  std::string englishTutorial_;
  // The tutorial file starts with UTF-8's byte-order mark: its texts are
  // UTF-8 whatever the ANSI code page (see CreateTutorialFile).
  bool tutorialInUtf8_ = false;

 private:
  void BuildSettingsTable();
  void CreateTutorialFile(const std::string& path) const;
  std::u16string TutorialText(const std::string& text) const;

  std::vector<SettingDescriptor> settingsTable_;
  EditorLocations locations_;
};

}  // namespace zr::contactdeck
