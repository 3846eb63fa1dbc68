#pragma once
// AtDialogue: the engine's AT dialogue with the phone, one received line at
// a time. Its first three steps are also the port search's probe; the rest
// read the stack, NV and MMI versions, switch the phone into download mode
// through its reset, wake the download agent and give the upgrade command.

#include "upgrader/device/VersionParsers.h"
#include "upgrader/engine/EngineContext.h"
#include "upgrader/engine/EngineSeams.h"

#include <cstdint>
#include <string>

namespace zr::upgrader {

// The versions read from the phone by the AT dialogue.
struct PhoneVersions {
  bsp_info_s boot;
  stack_info_s stack;
  mmi_info_s mmi;
  std::string nv;  // four characters, empty when unknown
};

// The dialogue's steps; the values are those its log lines print.
enum class AtStep : std::int32_t {
  FirstCommand = 0,       // "OK" to "AT+CEXT=1" / "AT"
  HardwareVersion = 1,    // the answer to "at+hwver"
  HardwareVersionOk = 2,  // its "OK"
  StackVersion = 5,       // the answer to "at+ggmr"
  StackVersionOk = 6,     // its "OK"
  UsbDownload = 10,       // "OK" to "USB_DOWNLOAD", later "+UPAPP"
  AwaitingReopen = 11,    // the port back after the reset, "+UPAPP"
  UpgradeCommand = 12,    // "+START"
  Binary = 13,            // download frames
  SystemVersion = 25,     // the answer to "AT+SYSVer"
  NvVersion = 26,         // a line starting "NV_VER"
  NvUpdate = 27,          // "OK" to the NV update
};

// What the dialogue needs of the engine beyond its log, timers and port.
class AtDialogueOwner {
 public:
  virtual ~AtDialogueOwner() = default;
  virtual Phase CurrentPhase() const = 0;
  virtual std::string PortNameText() const = 0;  // without the device prefix
  virtual IImageReporter& Reporter() = 0;
  // The first "OK": the port and speed go into the profile.
  virtual void SaveSettings() = 0;
  // The probe of the port search read a hardware version.
  virtual void OnProbeHardwareVersion(const bsp_info_s& boot) = 0;
  // The probe's hardware version was confirmed with "OK".
  virtual void OnProbeConfirmed() = 0;
  // The version rules; false: the run has ended.
  [[nodiscard]] virtual bool RunVersionChecks() = 0;
  virtual void SwitchTo460800() = 0;
  // Opens the port again after the phone's reset (same name and speed).
  virtual void ReopenPort() = 0;
  virtual void ResetConnectRetry() = 0;
  // "+START": the download protocol takes over.
  virtual void StartDownload() = 0;
};

class AtDialogue {
 public:
  AtDialogue(EngineContext& engine, AtDialogueOwner& owner, IComPort& port, IImageSource& image);

  // The port has opened: the first command at the speed in use, step 0.
  void Begin(std::int32_t baudRate);
  // One received line (not yet logged).
  void OnLine(const std::string& line);
  // The phone reset into download mode (the port reported access denied).
  void OnResetDetected();
  // The port opened again while the phone resets into download mode.
  void OnReopenedInDownloadMode();
  // The dialogue's timers; false for a timer that is not the dialogue's.
  bool OnTimer(msg::UINT_PTR id);

  // The port was closed: the dialogue starts over.
  void OnPortClosed() { step_ = AtStep::FirstCommand; }
  // The cable went away mid-run.
  void OnCableLost();
  // The run's state back to its start (the step is left to the port).
  void Reset();

  AtStep Step() const { return step_; }
  // Steps 10 and 11: the phone is expected to reset, its port to vanish.
  bool ExpectsReset() const { return step_ == AtStep::UsbDownload || step_ == AtStep::AwaitingReopen; }
  bool UpgradeCommandGiven() const { return upgradeCommandGiven_; }
  // The phone is resetting into download mode: the port may come and go.
  bool AwaitingDownloadMode() const;
  PhoneVersions& Phone() { return phone_; }
  const PhoneVersions& Phone() const { return phone_; }

 private:
  void Send(std::string_view command, const char* logged);
  void SendSystemVersionQuery();
  void OnHardwareVersionLine(const std::string& line);
  void OnHardwareVersionConfirmed();
  void OnDownloadLine(const std::string& line);
  void OnStackVersionConfirmed();
  void OnNvVersionLine(const std::string& line);
  void OnSystemVersionLine(const std::string& line);
  void RunChecksAndSwitchToDownloadMode();
  void OnDownloadModeOk();
  void OnDownloadAgentAnswer();
  void SendUpgradeCommand();
  void OnUpgradeStarted();
  void OnUpgradeError();
  void OnBootLoaderTimer();
  void OnVersionStepsSilent();
  void OnStartMissing();
  void OnUpgradeRepeatDue();
  void OnDownloadAgentSilent();

  EngineContext& engine_;
  AtDialogueOwner& owner_;
  IComPort& port_;
  IImageSource& image_;

  AtStep step_ = AtStep::FirstCommand;
  bool upgradeCommandGiven_ = false;
  std::int32_t resetRetryCount_ = 0;
  std::int32_t downloadAgentRetryCount_ = 0;
  // Repeats of "AT+UPGRADE\r" after "ERROR".
  std::int32_t upgradeRepeats_ = 0;
  bool upgradeRepeatDue_ = false;  // the repeat's timer is armed, not the wait for "+START"
  PhoneVersions phone_;
  std::string nvCommand_;  // kept alive while its write runs
};

}  // namespace zr::upgrader
