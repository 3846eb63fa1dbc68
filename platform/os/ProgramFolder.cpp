/*
 * Reads the executable's path afresh on each call and cuts the folder and base name out of it; a
 * failed lookup leaves all three empty.
 */
#include "platform/os/ProgramFolder.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace zr::platform {

std::string ProgramFilePath() {
  std::vector<char> buffer(PATH_MAX);
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a completely filled buffer counts as cut and
    // is doubled.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFolderPath() {
  const std::string path = ProgramFilePath();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

std::string ProgramBaseName() {
  std::string name = ProgramFilePath();
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // A leading dot starts no extension: ".tool" stays whole, "app.bin" gives "app".
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace zr::platform
