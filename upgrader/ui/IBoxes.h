#pragma once
// Every modal window the main dialog opens: message boxes, the file dialog,
// the port setup dialog, the upgrade-another-phone dialog and the about
// box. The program shows real ones (QtBoxes); tests answer them directly.

#include "upgrader/engine/EngineSeams.h"
#include "upgrader/ui/DialogRules.h"

#include <optional>
#include <string>
#include <string_view>

namespace zr::upgrader {

// The upgrade-another-phone dialog's answer.
enum class NextPhone { Upgrade, Exit };

class IBoxes {
 public:
  virtual ~IBoxes() = default;

  // A modal box, always on top; returns the button pressed.
  virtual BoxAnswer Show(const BoxRequest& box) = 0;
  // The file dialog of OPEN, started at `lastPath`; nullopt on Cancel.
  virtual std::optional<std::u16string> ChooseImageFile(std::u16string_view lastPath) = 0;
  // The port setup dialog; nullopt on Cancel.
  virtual std::optional<PortChoice> PortSetup(std::u16string_view currentPort, std::u16string_view currentBaud) = 0;
  // The upgrade-another-phone dialog: "&Upgrade" or "Exit".
  virtual NextPhone UpgradeAnotherPhone() = 0;
  virtual void About() = 0;
};

}  // namespace zr::upgrader
