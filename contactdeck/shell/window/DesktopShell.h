#pragma once
// What the editor asks of the desktop: starting the upgrader as a program
// (the hand-over) and showing the backup folder in the file manager.

#include <string>

namespace zr::contactdeck {

class IDesktopShell {
 public:
  virtual ~IDesktopShell() = default;
  // Paths are native (the file system's bytes).
  // Starts the program file at `path` (no arguments); false when it is not
  // an existing executable file or could not be started.
  virtual bool StartProgram(const std::string& path) = 0;
  // Opens `folder` in the desktop's file manager.
  virtual bool OpenFolder(const std::string& folder) = 0;
};

// The real desktop: the program is started directly as a detached process
// (no shell in between), the folder through the desktop's URL handler.
class QtDesktopShell final : public IDesktopShell {
 public:
  bool StartProgram(const std::string& path) override;
  bool OpenFolder(const std::string& folder) override;
};

}  // namespace zr::contactdeck
