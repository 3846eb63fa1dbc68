#include "contactdeck/base/Paths.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/ProgramFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zr::contactdeck {

std::string NativePathFromWide(std::u16string_view path) { return platform::Utf16ToUtf8(path); }
std::u16string WideFromNativePath(std::string_view path) { return platform::Utf8ToUtf16(path); }
std::string AnsiFromNativePath(std::string_view path) { return platform::WideToAnsi(platform::Utf8ToUtf16(path)); }
std::string NativePathFromAnsi(std::string_view path) { return platform::Utf16ToUtf8(platform::AnsiToWide(path)); }

InstallLayout BuiltInInstallLayout() {
#if defined(ZR_INSTALL_PROGRAM_DIR) && defined(ZR_INSTALL_BIN_DIR)
  return {ZR_INSTALL_PROGRAM_DIR, ZR_INSTALL_BIN_DIR};
#else
  return {};
#endif
}

namespace {

constexpr const char* kEditorFolderName = "ContactDeck";

std::string FolderOf(std::string_view file) {
  const auto slash = file.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : file.substr(0, slash));
}

// An absolute value of the variable; relative values are invalid by the XDG
// rules and ignored.
std::optional<std::string> AbsoluteVariable(const EnvironmentLookup& env, std::string_view name) {
  auto value = env(name);
  if (value && !value->empty() && value->front() == '/') return value;
  return std::nullopt;
}

// $variable, else $HOME/homeRelative, else `fallback` (no home at all).
std::string XdgFolder(const EnvironmentLookup& env, std::string_view variable, std::string_view homeRelative,
                      const std::string& fallback) {
  if (auto value = AbsoluteVariable(env, variable)) return *value;
  if (auto home = AbsoluteVariable(env, "HOME")) return *home + "/" + std::string(homeRelative);
  return fallback;
}

}  // namespace

EditorLocations ResolveEditorLocations(std::string_view programFile, std::string_view settingsFileName,
                                       const InstallLayout& layout, const EnvironmentLookup& env) {
  EditorLocations at;
  at.programFolder = FolderOf(programFile);
  const std::string& folder = at.programFolder;
  const auto isInstallFolder = [&folder](const std::string& f) { return !f.empty() && f == folder; };
  at.installed = isInstallFolder(layout.programFolder) || isInstallFolder(layout.binFolder);
  // Without a home the program folder stands in; writing there fails quietly
  // when it is read-only, and the editor runs with its built-in defaults.
  const std::string dataHome = XdgFolder(env, "XDG_DATA_HOME", ".local/share", folder);
  at.userDataFolder = dataHome + "/" + kEditorFolderName;
  if (!at.installed) {
    at.settingsFile = folder + "/" + std::string(settingsFileName);
    at.tutorialFile = folder + "/tutorial.dat";
    at.lastAccessFolder = folder;
    at.debugLogFile = folder + "/debug.log";
    return at;
  }
  const std::string configHome = XdgFolder(env, "XDG_CONFIG_HOME", ".config", folder);
  const std::string stateHome = XdgFolder(env, "XDG_STATE_HOME", ".local/state", folder);
  at.settingsFile = configHome + "/" + kEditorFolderName + "/" + std::string(settingsFileName);
  // Written in the user's own code page at first start, and editable by the
  // user, as beside the program.
  at.tutorialFile = at.userDataFolder + "/tutorial.dat";
  // The program folder is no place to start looking for CSV files.
  at.lastAccessFolder = AbsoluteVariable(env, "HOME").value_or(folder);
  at.debugLogFile = stateHome + "/" + kEditorFolderName + "/debug.log";
  return at;
}

EnvironmentLookup ProcessEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (key == "HOME" && (!value || *value != '/')) {
      if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
    }
    if (value) return std::string(value);
    return std::nullopt;
  };
}

EditorLocations RunningEditorLocations(std::string_view settingsFileName) {
  return ResolveEditorLocations(platform::ProgramFilePath(), settingsFileName, BuiltInInstallLayout(),
                                ProcessEnvironment());
}

void CreateParentFolders(const std::string& file) {
  for (auto slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    if (::mkdir(file.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string GetProgramFolder() { return platform::ProgramFolderPath(); }

std::string GetSettingsFilePath() { return RunningEditorLocations(platform::ProgramBaseName() + ".ini").settingsFile; }

std::string DefaultUserDataFolder() {
  return ResolveEditorLocations(platform::ProgramFilePath(), {}, {}, ProcessEnvironment()).userDataFolder;
}

}  // namespace zr::contactdeck
