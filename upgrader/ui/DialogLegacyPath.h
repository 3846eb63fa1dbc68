#pragma once
// The main dialog's legacy path: the image check and the legacy start on the
// dialog's thread, the worker on a thread of its own. The worker's host
// calls are sent to this object's message window, so they run on the
// dialog's thread and the worker waits for each (a box, the cable warning).

#include "upgrader/legacy/LegacyUpgradePath.h"
#include "upgrader/legacy/SerialLegacyLine.h"
#include "upgrader/ui/ILegacyPath.h"

#include "platform/messages/MessageLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zr::upgrader {

class DialogLegacyPath final : public ILegacyPath, public msg::Window, private ILegacyUpgradeHost {
 public:
  // Opens the legacy phone's port (a device path) with the legacy settings;
  // null when it cannot.
  using PortOpener = std::function<std::unique_ptr<platform::SerialDevice>(const std::u16string& devicePath)>;

  // Construct on the dialog's thread; `loop` is that thread's loop.
  DialogLegacyPath(msg::MessageLoop& loop, PortOpener opener, msg::Clock& clock);
  ~DialogLegacyPath() override;

  void Attach(ILegacyDialog& dialog) override { dialog_ = &dialog; }
  void Start(bool imageChecked) override;
  bool ImageCheck() override;
  bool Running() const override { return running_; }
  bool FlashWorkUnderway() const override { return control_.FlashWorkUnderway(); }
  LegacyRunStage RunStage() const override { return control_.Stage(); }
  bool StopForExit() override { return !running_ || control_.RequestStop(); }
  void Shutdown() override;

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  class StoppableClock;
  class StoppableLine;

  // The image check; true when START may follow.
  bool CheckImage(bool automatic);
  void StartWorker();
  void JoinWorker();
  // Runs one host call on the dialog's thread (at once when already there).
  msg::LRESULT ToDialog(msg::UINT msg, msg::WPARAM wParam = 0, msg::LPARAM lParam = 0);

  // ILegacyUpgradeHost, called on either thread.
  void SetStatus(std::u16string_view text) override;
  void SetProgress(int percent) override;
  void ShowBox(LegacyBox box) override;
  bool ConfirmCableWarning() override;
  void SetControlsEnabled(bool enabled) override;
  void SetStartEnabled(bool enabled) override;
  void RefreshControls() override;
  void StoreControls() override;
  void Finished(LegacyRunEnd end) override;

  ILegacyDialog* dialog_ = nullptr;
  LegacyRunControl control_;
  std::atomic<bool> closing_{false};  // the program ends: nothing more reaches the dialog
  std::atomic<bool> running_{false};
  std::unique_ptr<StoppableClock> clock_;
  std::unique_ptr<SerialLegacyLine> serial_;
  std::unique_ptr<StoppableLine> line_;
  std::unique_ptr<LegacyUpgradePath> path_;
  std::u16string portPath_;    // set on the dialog's thread before the worker starts
  bool sameSoftware_ = false;  // the check said the phone has this software already
  std::thread worker_;
};

}  // namespace zr::upgrader
