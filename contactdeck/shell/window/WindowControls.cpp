#include "contactdeck/shell/window/WindowControls.h"

namespace zr::contactdeck {

WindowControls ControlsFor(Page page, TransferState transfer, BootState boot, ChannelState channel) {
  const bool idle = transfer == TransferState::kIdle;
  const bool phone = channel == ChannelState::kOpen;
  WindowControls controls;
  controls.tutorialShown = page == Page::kTutorial;
  controls.okHelp = idle && phone && (page == Page::kOperations || boot == BootState::kBooted);
  controls.operations = idle && phone;
  controls.backupFolder = idle;
  controls.language = idle;
  return controls;
}

}  // namespace zr::contactdeck
