#include "contactdeck/shell/EditorSettings.h"

#include "contactdeck/shell/IniFile.h"
#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/TextFile.h"
#include "contactdeck/shell/WriteLog.h"

namespace zr::contactdeck {

CEditorSettings::CEditorSettings() : m_programFolder(GetProgramFolder()), m_settingsFilePath(GetSettingsFilePath()) {}

CEditorSettings::~CEditorSettings() = default;

void CEditorSettings::SetProgramLocation(std::string programFolder, std::string settingsFilePath) {
  m_programFolder = std::move(programFolder);
  m_settingsFilePath = std::move(settingsFilePath);
}

void CEditorSettings::BuildSettingsTable() {
  const std::string folder = AnsiFromNativePath(m_programFolder);
  m_settingsTable = {
      {kSection, "UpgradeToolDir", folder + "/" + kUpgraderProgramName, &CEditorSettings::m_upgradeToolDir},
      {kSection, "BackupFolderDir", AnsiFromNativePath(DefaultUserDataFolder()), &CEditorSettings::m_backupFolderDir},
      {kSection, "LastAccessDir", folder, &CEditorSettings::m_lastAccessDir},
      {kSection, "Language", "ja", &CEditorSettings::m_language},
      {kSection, "DebugLogFileDir", folder + "/debug.log", &CEditorSettings::m_debugLogFileDir},
  };
}

void CEditorSettings::InitSettings() {
  BuildSettingsTable();
  if (!PathExists(m_settingsFilePath)) {
    WriteLog(u"## create INI ==>");
    // A settings file that cannot be written or read leaves the defaults in place.
    (void)CreateSettingsFile(m_settingsFilePath);
  }
  (void)ReadSettings(m_settingsFilePath);
}

bool CEditorSettings::CreateSettingsFile(const std::string& path) {
  if (m_settingsTable.empty()) BuildSettingsTable();
  CIniFile ini(path);
  // With create set a value is always stored.
  for (const auto& setting : m_settingsTable)
    (void)ini.SetValue(setting.section, setting.key, setting.defaultValue, true);
  return ini.Save();
}

bool CEditorSettings::ReadSettings(const std::string& path) {
  if (m_settingsTable.empty()) BuildSettingsTable();
  CIniFile ini(path);
  if (!ini.Load()) return false;
  for (const auto& setting : m_settingsTable)
    this->*setting.member = ini.GetValue(setting.section, setting.key, setting.defaultValue);
  return true;
}

bool CEditorSettings::SaveSettings() {
  if (m_settingsTable.empty()) BuildSettingsTable();
  CIniFile ini(m_settingsFilePath);
  if (!ini.Load()) return false;
  // With create set a value is always stored.
  for (const auto& setting : m_settingsTable)
    (void)ini.SetValue(setting.section, setting.key, this->*setting.member, true);
  return ini.Save();
}

}  // namespace zr::contactdeck
