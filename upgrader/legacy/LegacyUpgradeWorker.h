#pragma once
// The legacy worker: finds out whether the phone runs its normal software
// or its bootloader, switches it into the bootloader, checks the boot area,
// erases, writes the image and resets the phone's NV. Every wait runs on the
// injected clock; the port is opened and closed around each step.
//
// The phone's boot area (sectors 0..2) is either left untouched or rewritten
// whole with the image's bytes: everything that can stop the run is decided
// before its first sector is erased, and once it is erased only a lost port
// stops the write. A phone found in its bootloader may have been left there
// by a run that failed after erasing its boot area, so its boot area is
// always rewritten.

#include "upgrader/legacy/LegacyAnswer.h"
#include "upgrader/legacy/LegacyImage.h"
#include "upgrader/legacy/LegacyLine.h"
#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/legacy/LegacyRunControl.h"
#include "upgrader/legacy/LegacyUpgradeHost.h"

#include "platform/messages/Clock.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zr::upgrader {

enum class LegacyStep {
  NormalProbe,       // does the normal software answer "EK"?
  DownloadProbe,     // does the bootloader answer "DW_VER"?
  AnswerCheck,       // neither: text 57363
  SwitchToDownload,  // NV check, "USB_DOWNLOAD"
  RestartWait,       // the phone restarts into its bootloader
  BootCheck,         // does the boot area match the image's?
  Erase,
  Settle,
  Write,
  NvReset,  // "USB_DIR_ERASE" and the reset
  Finish,
};

std::string_view LegacyStepName(LegacyStep step);

// What a run has learnt about the phone so far.
struct LegacyRunState {
  bool normalMode = false;     // the normal software answered
  bool downloadMode = false;   // the bootloader answered
  bool nvDiffers = false;      // the phone's NV is not the image's
  bool prefixDiffers = false;  // from the version check before the run
  bool bootErase = false;      // sectors 0..2 are rewritten too
  bool bootTouched = false;    // an erase of sectors 0..2 has been sent
  LegacyStep step = LegacyStep::NormalProbe;
};

// The waits and counts of the run.
struct LegacyTimings {
  msg::Milliseconds probeAnswer{300};
  msg::Milliseconds failedWriteRetry{500};
  msg::Milliseconds bootloaderAnswer{5};
  msg::Milliseconds afterProbes{6000};
  msg::Milliseconds beforeSwitch{3000};
  msg::Milliseconds switchAnswer{4000};
  msg::Milliseconds restart{12000};
  msg::Milliseconds beforeWrite{3000};
  msg::Milliseconds reopen{500};
  msg::Milliseconds afterReset{1000};
  // How long the bootloader may take to answer after the last erase: the
  // read time-out the legacy port settings give a 64-byte answer.
  msg::Milliseconds eraseAnswer{65000};
};

class LegacyUpgradeWorker {
 public:
  // `image` may be null (no image loaded): the boot check then ends the run
  // with text 57351. `control` (may be null) carries the host's request to
  // end the run early.
  LegacyUpgradeWorker(ILegacyLine& line, msg::Clock& clock, ILegacyUpgradeHost& host, const LegacyImage* image,
                      bool prefixDiffers, LegacyRunControl* control = nullptr);

  // Runs every step to the end; the host's controls are enabled again and
  // Finished() called before it returns.
  LegacyRunEnd Run();

  const LegacyRunState& State() const { return state_; }

 private:
  // The next step, or the end of the run.
  struct Outcome {
    std::optional<LegacyStep> next;
    LegacyRunEnd end = LegacyRunEnd::Completed;
  };
  static Outcome Next(LegacyStep step) { return {step, LegacyRunEnd::Completed}; }
  Outcome Fail(LegacyRunEnd end, std::optional<LegacyBox> box);
  // A port that failed mid-run: once the boot area was touched the box says
  // plainly that the phone waits in its bootloader for another run.
  Outcome PortLost(LegacyBox box);

  Outcome RunStep(LegacyStep step);
  Outcome NormalProbe();
  Outcome DownloadProbe();
  Outcome AnswerCheck();
  Outcome SwitchToDownload();
  Outcome BootCheck();
  Outcome Erase();
  // Erases `sectors` in order; false when the port failed.
  bool EraseSectors(const std::vector<int>& sectors, std::size_t& done, std::size_t total);
  // The bootloader's answer after the last erase: it comes once the erases
  // have been carried out.
  [[nodiscard]] bool EraseConfirmed();
  Outcome Write();
  Outcome NvReset();
  Outcome Finish();

  [[nodiscard]] bool Open();
  // Waits on the clock; a stop request ends the wait early.
  void Wait(msg::Milliseconds duration);
  bool StopRequested() const { return control_ && control_->StopRequested(); }
  void EndFlashWork();
  // Sends an AT command; a failed write waits and clears the port errors.
  bool SendCommand(std::string_view command);
  // Sends a bootloader read command and returns its answer.
  std::string ReadBoot(std::uint32_t address);
  bool CheckNv();
  bool SendErase(int sector);
  [[nodiscard]] bool EraseTookLongEnough(msg::TimePoint started) const;

  ILegacyLine& line_;
  msg::Clock& clock_;
  ILegacyUpgradeHost& host_;
  const LegacyImage* image_;
  LegacyRunControl* control_;
  bool flashWork_ = false;  // the control's flash work was begun by this run
  LegacyProgress progress_;
  LegacyTimings timings_;
  LegacyRunState state_;
};

}  // namespace zr::upgrader
