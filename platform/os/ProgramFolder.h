#pragma once
// Where the running program lives (GetModuleFileName on Windows; here the
// target of /proc/self/exe). Paths are native byte strings.

#include <string>

namespace zr::platform {

// Full path of the running executable; empty when it cannot be found.
std::string ProgramFilePath();

// Folder of the running executable, without a trailing '/'.
std::string ProgramFolderPath();

// File name of the running executable without folder and extension
// ("ContactDeck" for /opt/zr/ContactDeck or C:\...\ContactDeck.exe).
std::string ProgramBaseName();

}  // namespace zr::platform
