#pragma once
// Path texts. Settings and CSV text are in the ANSI code page, the program
// works in UTF-16, and Linux file names are UTF-8 bytes ("native" paths).

#include <string>
#include <string_view>

namespace zr::contactdeck {

std::string NativePathFromWide(std::u16string_view path);
std::u16string WideFromNativePath(std::string_view path);
std::string AnsiFromNativePath(std::string_view path);
std::string NativePathFromAnsi(std::string_view path);

// Folder of the running program, without a trailing separator (native).
std::string GetProgramFolder();

// The program folder, '/', the program's base name and ".ini" (native).
std::string GetSettingsFilePath();

// The user's persistent data folder for the editor: $XDG_DATA_HOME/ContactDeck,
// by default ~/.local/share/ContactDeck (native).
std::string DefaultUserDataFolder();

}  // namespace zr::contactdeck
