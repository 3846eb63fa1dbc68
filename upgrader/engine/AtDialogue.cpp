// The AT dialogue past the phone's hardware-version answer and the download.
// This build stops after the hardware-version answer of an upgrade run: the
// run ends there and the phone is left untouched.

#include "upgrader/engine/UpgradeWorker.h"

namespace zr::upgrader {

void CUpgradeWorker::ContinueAfterHardwareVersion() {
  KillTimerLogged(IDT_CONNECT_RESPONSE);
  Info("AT dialogue ends after the hardware version: download not available\n", kColourRed);
  Disconnect(0);
}

void CUpgradeWorker::OnDialogueLine(const std::string&) {}

void CUpgradeWorker::OnFrame(const std::uint8_t*, int) {}

void CUpgradeWorker::OnReopenedInDownloadMode() {}

void CUpgradeWorker::OnResetDetected() {}

void CUpgradeWorker::OnDialogueTimer(msg::UINT_PTR id) { KillTimerLogged(id); }

}  // namespace zr::upgrader
