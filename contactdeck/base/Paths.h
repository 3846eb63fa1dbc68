#pragma once
// Path texts. Settings and CSV text are in the ANSI code page, the program
// works in UTF-16, and Linux file names are UTF-8 bytes ("native" paths).
//
// Where the editor keeps its files depends on how it runs. From the build
// folder everything lies beside the program, as on Windows. An installed
// copy cannot write its program folder, so its per-user files go to the
// user's XDG folders. A program counts as installed when it runs from one of
// the folders the install rules put programs into (compiled in).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zr::contactdeck {

std::string NativePathFromWide(std::u16string_view path);
std::u16string WideFromNativePath(std::string_view path);
std::string AnsiFromNativePath(std::string_view path);
std::string NativePathFromAnsi(std::string_view path);

// The folders an installed copy runs from (absolute, no trailing '/').
struct InstallLayout {
  std::string programFolder;  // the desktop programs (the editor, the upgrader)
  std::string binFolder;      // the command-line tools
};

// The layout of this build's install rules.
InstallLayout BuiltInInstallLayout();

// Where the editor's files are (native paths).
struct EditorLocations {
  bool installed = false;
  std::string programFolder;     // the running program's folder; the upgrader is looked for here
  std::string settingsFile;      // ContactDeck.ini
  std::string tutorialFile;      // tutorial.dat
  std::string userDataFolder;    // default of BackupFolderDir
  std::string lastAccessFolder;  // default of LastAccessDir
  std::string debugLogFile;      // default of DebugLogFileDir
};

// Looks up an environment variable; std::nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Decides the editor's files for the program file `programFile` (absolute)
// reading its settings from `settingsFileName`. Pure: the environment comes
// from `env` (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME).
EditorLocations ResolveEditorLocations(std::string_view programFile, std::string_view settingsFileName,
                                       const InstallLayout& layout, const EnvironmentLookup& env);

// The process environment, with HOME taken from the password database when
// the variable is unset.
EnvironmentLookup ProcessEnvironment();

// ResolveEditorLocations for the running program and this build's layout.
EditorLocations RunningEditorLocations(std::string_view settingsFileName);

// Creates the missing folders above `file`, private to the user (0700) as
// the XDG rules ask. Failures show when the file itself cannot be written.
void CreateParentFolders(const std::string& file);

// Folder of the running program, without a trailing separator (native).
std::string GetProgramFolder();

// The program folder, '/', the program's base name and ".ini" (native), or
// for an installed program the same name in $XDG_CONFIG_HOME/ContactDeck.
std::string GetSettingsFilePath();

// The user's persistent data folder for the editor: $XDG_DATA_HOME/ContactDeck,
// by default ~/.local/share/ContactDeck (native).
std::string DefaultUserDataFolder();

}  // namespace zr::contactdeck
