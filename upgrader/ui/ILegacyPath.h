#pragma once
// The main dialog's doors to the older ZR phone's upgrade: START with a
// legacy phone counted, and the legacy image check of the automatic
// continuation. The legacy path plugs in here; NoLegacyPath does nothing.

#include "upgrader/legacy/LegacyRunControl.h"
#include "upgrader/legacy/LegacyUpgradeHost.h"

#include "platform/messages/Messages.h"

#include <optional>
#include <string>
#include <string_view>

namespace zr::upgrader {

// The legacy path's requests to copy the dialog's fields to its controls
// and back.
constexpr msg::UINT WM_FIELDS_TO_CONTROLS = 0x0464;
constexpr msg::UINT WM_CONTROLS_TO_FIELDS = 0x0465;

// What the legacy path asks of the dialog, always on the dialog's thread.
class ILegacyDialog {
 public:
  virtual ~ILegacyDialog() = default;

  // The dialog's window: 0x0464 / 0x0465 go there.
  virtual msg::HWND DialogWindow() const = 0;
  // The image check's first step: the dialog's path handed to the engine and
  // prepared; the legacy image's file when it is one.
  virtual std::optional<std::string> PrepareLegacyImage(bool automatic) = 0;
  // The port of the legacy phone last counted.
  virtual std::u16string LegacyPortPath() const = 0;
  // The skip-once flag of the cable warning.
  virtual bool SkipNextWarning() const = 0;
  virtual void SetSkipNextWarning(bool skip) = 0;

  virtual void SetLegacyStatus(std::u16string_view text) = 0;
  // The bar on the range 0..100.
  virtual void SetLegacyProgress(int percent) = 0;
  virtual void ShowLegacyBox(LegacyBox box) = 0;
  [[nodiscard]] virtual bool AskCableWarning() = 0;
  // The run's controls off (it starts) or on again (it has ended).
  virtual void EnableLegacyControls(bool enable) = 0;
  virtual void EnableLegacyStart(bool enable) = 0;
  // The image check disabled START (a lower version, another maker's software).
  virtual bool LegacyStartRefused() const = 0;
  // The worker's thread has ended.
  virtual void LegacyWorkerEnded() = 0;
  // The run has ended: the status line and the bar say how. After a whole
  // image the bar is blue, START shown, and the upgrade-another-phone dialog.
  virtual void LegacyRunFinished(LegacyRunEnd end) = 0;
};

class ILegacyPath {
 public:
  virtual ~ILegacyPath() = default;
  // The dialog introduces itself once its controls exist.
  virtual void Attach(ILegacyDialog& /*dialog*/) {}
  // START's third case: a legacy phone was counted. `imageChecked`: the
  // automatic continuation has just checked the image (ImageCheck).
  virtual void Start(bool imageChecked) = 0;
  // The automatic continuation found one legacy phone: check the image.
  // True when START may follow.
  [[nodiscard]] virtual bool ImageCheck() = 0;
  // True while the worker thread runs.
  virtual bool Running() const { return false; }
  // True while the worker erases or writes the phone's flash: the program
  // must not end then.
  virtual bool FlashWorkUnderway() const { return false; }
  // Where the worker's run stands (Exit's question depends on it).
  virtual LegacyRunStage RunStage() const { return LegacyRunStage::Idle; }
  // The program is about to end: a running worker is asked to stop at its
  // next step. False (nothing asked) while the flash is erased or written.
  [[nodiscard]] virtual bool StopForExit() { return true; }
  // The program ends: a running worker is stopped and waited for.
  virtual void Shutdown() {}
};

class NoLegacyPath final : public ILegacyPath {
 public:
  void Start(bool /*imageChecked*/) override {}
  bool ImageCheck() override { return false; }
};

}  // namespace zr::upgrader
