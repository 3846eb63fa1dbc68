#include "contactdeck/base/EditorSettings.h"

#include "contactdeck/base/IniFile.h"
#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "contactdeck/base/WriteLog.h"

#include "platform/os/ProgramFolder.h"

namespace zr::contactdeck {

CEditorSettings::CEditorSettings() : locations_(RunningEditorLocations(platform::ProgramBaseName() + ".ini")) {}

CEditorSettings::~CEditorSettings() = default;

void CEditorSettings::SetProgramLocation(std::string programFolder, std::string settingsFilePath) {
  EditorLocations at =
      ResolveEditorLocations(programFolder + "/ContactDeck", "ContactDeck.ini", {}, ProcessEnvironment());
  at.settingsFile = std::move(settingsFilePath);
  locations_ = std::move(at);
}

void CEditorSettings::BuildSettingsTable() {
  const std::string folder = AnsiFromNativePath(locations_.programFolder);
  settingsTable_ = {
      {kSection, "UpgradeToolDir", folder + "/" + kUpgraderProgramName, &CEditorSettings::upgradeToolDir_},
      {kSection, "BackupFolderDir", AnsiFromNativePath(locations_.userDataFolder), &CEditorSettings::backupFolderDir_},
      {kSection, "LastAccessDir", AnsiFromNativePath(locations_.lastAccessFolder), &CEditorSettings::lastAccessDir_},
      {kSection, "Language", "ja", &CEditorSettings::language_},
      {kSection, "DebugLogFileDir", AnsiFromNativePath(locations_.debugLogFile), &CEditorSettings::debugLogFileDir_},
  };
}

void CEditorSettings::InitSettings() {
  BuildSettingsTable();
  if (!PathExists(locations_.settingsFile)) {
    WriteLog(u"## create INI ==>");
    if (locations_.installed) CreateParentFolders(locations_.settingsFile);
    // A settings file that cannot be written or read leaves the defaults in place.
    (void)CreateSettingsFile(locations_.settingsFile);
  }
  (void)ReadSettings(locations_.settingsFile);
}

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
  if (!ini.Load()) return false;
  for (const auto& setting : settingsTable_)
    this->*setting.member = ini.GetValue(setting.section, setting.key, setting.defaultValue);
  return true;
}

bool CEditorSettings::SaveSettings() {
  if (settingsTable_.empty()) BuildSettingsTable();
  CIniFile ini(locations_.settingsFile);
  if (!ini.Load()) return false;
  // With create set a value is always stored.
  for (const auto& setting : settingsTable_)
    (void)ini.SetValue(setting.section, setting.key, this->*setting.member, true);
  return ini.Save();
}

}  // namespace zr::contactdeck
