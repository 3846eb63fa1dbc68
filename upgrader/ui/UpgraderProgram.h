#pragma once
// The upgrader as a program: everything main() builds (the GUI thread's
// message loop and pump, the engine's world, the AT log window and its
// adapter, the boxes, the legacy path, the main dialog) and the modal run
// of the main dialog that ends the program. main() and the window suites
// run this same code; the suites only choose where the phones are.

#include "upgrader/engine/EngineWorld.h"
#include "upgrader/ui/DialogSettings.h"
#include "upgrader/ui/ILegacyPath.h"

#include "platform/messages/MessageLoop.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zr::upgrader {

class CATLog;
class CORBLINK_UPGRADERDlg;
class IBoxes;

struct UpgraderProgramOptions {
  EngineWorldOptions world;                // default: the machine's
  std::optional<DialogSettings> settings;  // default: the user's profile
  IBoxes* boxes = nullptr;                 // null: the real boxes and dialogs
  msg::Clock* dialogClock = nullptr;       // the GUI thread's timers; null: the system clock
  // Set: makes a window on the GUI thread's loop that answers for the
  // engine; no engine thread is started.
  std::function<msg::HWND(msg::MessageLoop&)> engineStandIn;
  // Set: answers for the older phone's path instead of DialogLegacyPath.
  ILegacyPath* legacyStandIn = nullptr;
};

class UpgraderProgram {
 public:
  // Needs the QApplication. `arguments` as QApplication::arguments(): an
  // image path after the program's name is filled in and prepared.
  explicit UpgraderProgram(QStringList arguments, UpgraderProgramOptions options = {});
  ~UpgraderProgram();
  UpgraderProgram(const UpgraderProgram&) = delete;
  UpgraderProgram& operator=(const UpgraderProgram&) = delete;

  // Start-up (the battery warning), then the dialog's modal run; returns
  // the program's exit code once the engine thread has ended.
  int Run();

  CORBLINK_UPGRADERDlg& Dialog();
  CATLog& AtLogWindow();
  msg::MessageLoop& Loop();
  EngineWorld& World();

 private:
  struct Parts;
  QStringList arguments_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zr::upgrader
