/*
 * Converts path texts between native UTF-8, UTF-16 and the ANSI code page, and works out where the
 * settings file and the user's data belong.
 */
#include "contactdeck/shell/Paths.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/ProgramFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zr::contactdeck {

std::string NativePathFromWide(std::u16string_view path) { return platform::Utf16ToUtf8(path); }
std::u16string WideFromNativePath(std::string_view path) { return platform::Utf8ToUtf16(path); }
// Goes through UTF-16, and a character the ANSI code page lacks cannot survive the way there and
// back.
std::string AnsiFromNativePath(std::string_view path) { return platform::WideToAnsi(platform::Utf8ToUtf16(path)); }
std::string NativePathFromAnsi(std::string_view path) { return platform::Utf16ToUtf8(platform::AnsiToWide(path)); }

std::string GetProgramFolder() { return platform::ProgramFolderPath(); }

std::string GetSettingsFilePath() { return GetProgramFolder() + "/" + platform::ProgramBaseName() + ".ini"; }

namespace {

// HOME counts only when it is absolute; otherwise the password entry of the real user id decides.
// Empty means that neither gave a folder.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

}  // namespace

std::string DefaultUserDataFolder() {
  // Relative values of XDG_DATA_HOME are invalid and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::string(data) + "/ContactDeck";
  const std::string home = HomeFolder();
  // Without a home folder the data goes beside the program: /opt/deck gives /opt/deck/ContactDeck.
  if (home.empty()) return GetProgramFolder() + "/ContactDeck";
  return home + "/.local/share/ContactDeck";
}

}  // namespace zr::contactdeck
