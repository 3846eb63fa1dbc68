/*
 * Keeps the editor's settings in an INI file, driven by one table that pairs each section and key
 * with a default and a pointer to the member holding the value. InitSettings builds the table,
 * writes a file of defaults when none exists and then reads the file into the members;
 * SaveSettings writes the members back. Creating, reading and saving each build the table first
 * when it is still empty.
 */
#include "contactdeck/shell/EditorSettings.h"

#include "contactdeck/shell/IniFile.h"
#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/TextFile.h"
#include "contactdeck/shell/WriteLog.h"

namespace zr::contactdeck {

CEditorSettings::CEditorSettings() : programFolder_(GetProgramFolder()), settingsFilePath_(GetSettingsFilePath()) {}

CEditorSettings::~CEditorSettings() = default;

void CEditorSettings::SetProgramLocation(std::string programFolder, std::string settingsFilePath) {
  programFolder_ = std::move(programFolder);
  settingsFilePath_ = std::move(settingsFilePath);
}

// The defaults are computed from programFolder_ at this moment, so SetProgramLocation belongs
// before InitSettings; creating, reading and saving keep a table that is already filled.
void CEditorSettings::BuildSettingsTable() {
  const std::string folder = AnsiFromNativePath(programFolder_);
  settingsTable_ = {
      {kSection, "UpgradeToolDir", folder + "/" + kUpgraderProgramName, &CEditorSettings::upgradeToolDir_},
      {kSection, "BackupFolderDir", AnsiFromNativePath(DefaultUserDataFolder()), &CEditorSettings::backupFolderDir_},
      {kSection, "LastAccessDir", folder, &CEditorSettings::lastAccessDir_},
      {kSection, "Language", "ja", &CEditorSettings::language_},
      {kSection, "DebugLogFileDir", folder + "/debug.log", &CEditorSettings::debugLogFileDir_},
  };
}

void CEditorSettings::InitSettings() {
  BuildSettingsTable();
  if (!PathExists(settingsFilePath_)) {
    WriteLog(u"## create INI ==>");
    // A settings file that cannot be written or read leaves the defaults in place.
    (void)CreateSettingsFile(settingsFilePath_);
  }
  (void)ReadSettings(settingsFilePath_);
}

// Starts from a CIniFile that was not loaded and stores the table's defaults, not the members'
// current values.
bool CEditorSettings::CreateSettingsFile(const std::string& path) {
  if (settingsTable_.empty()) BuildSettingsTable();
  CIniFile ini(path);
  // With create set a value is always stored.
  for (const auto& setting : settingsTable_)
    (void)ini.SetValue(setting.section, setting.key, setting.defaultValue, true);
  return ini.Save();
}

bool CEditorSettings::ReadSettings(const std::string& path) {
  if (settingsTable_.empty()) BuildSettingsTable();
  CIniFile ini(path);
  // A failed load returns before any member has been touched.
  if (!ini.Load()) return false;
  for (const auto& setting : settingsTable_)
    this->*setting.member = ini.GetValue(setting.section, setting.key, setting.defaultValue);
  return true;
}

bool CEditorSettings::SaveSettings() {
  if (settingsTable_.empty()) BuildSettingsTable();
  CIniFile ini(settingsFilePath_);
  // The current file is loaded before the values are set; if that fails, nothing is written.
  if (!ini.Load()) return false;
  // With create set a value is always stored.
  for (const auto& setting : settingsTable_)
    (void)ini.SetValue(setting.section, setting.key, this->*setting.member, true);
  return ini.Save();
}

}  // namespace zr::contactdeck
