#pragma once
// CUpgradeWorker: the upgrade engine's hidden window. It runs every upgrade
// and device check on its own thread: the port search and connection loop,
// the AT dialogue (AtDialogue), the version rules and the download
// (DownloadSession). It talks to the main dialog only through the messages
// of UpgraderMessages.h, so any message target can stand in for the dialog.

#include "upgrader/device/PortInfo.h"
#include "upgrader/engine/AtDialogue.h"
#include "upgrader/engine/DownloadSession.h"
#include "upgrader/engine/EngineContext.h"
#include "upgrader/engine/EngineSeams.h"
#include "upgrader/engine/RunRequest.h"
#include "upgrader/engine/UpgraderMessages.h"
#include "upgrader/engine/VersionRules.h"

#include "platform/messages/MessageLoop.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// A copy of the run state, for front ends and tests.
struct EngineState {
  Phase phase = Phase::CheckComPort;
  std::int32_t atStep = 0;
  std::int32_t curConnectRetry = 0;
  std::int32_t comportCount = 0;
  std::int32_t reconnectCount = 0;
  std::u16string portName;
  std::int32_t baudRate = 0;
  bool developmentMode = false;
  std::optional<RunRequest> run;  // the run under way
  // The last upgrade's options (kept after its end) and what `run` is.
  bool forceBootloader = false;
  bool forceMmi = false;
  bool phoneFound = false;
  bool upgradeRequested = false;
  bool deviceCheck = false;
  bool userSelectedPort = false;
  bool atLogVisible = false;
  bool dumpFlag = false;
  std::vector<port_info_s> candidatePorts;
  DownloadPlan download;
};

class CUpgradeWorker : public msg::Window, private EngineContext, private AtDialogueOwner {
 public:
  // Builds the engine window on `loop`'s thread; `dialog` receives every
  // engine -> dialog message. Throws std::invalid_argument when a seam is
  // missing.
  CUpgradeWorker(msg::MessageLoop& loop, msg::HWND dialog, EngineSeams seams);
  ~CUpgradeWorker() override;

  // Starts an upgrade with everything it needs in one value (any thread):
  // the request waits for the engine's thread, then runs as
  // WM_USER_START_UPGRADE does. The image, when given, is taken up as it is.
  void StartUpgrade(RunRequest request);

  // Stores a port chosen in the dialog (skips the port search of the next
  // upgrade). Safe from any thread while no run is active.
  void SelectPort(const std::u16string& portName, std::int32_t baudRate);

  // Ends the run: closes the port, resets the run state, kills every timer
  // and, unless `code` is -1, enables the dialog's buttons and shows text
  // `code` (0 = no box).
  void Disconnect(int code) override;

  // The version rules in their order (MMI, stack, boot) with the force
  // flags and development mode applied. True: the download may start;
  // false: the run has ended.
  [[nodiscard]] bool RunVersionChecks() override;

  EngineState State() const;
  PhoneVersions& Phone() { return dialogue_.Phone(); }
  const DownloadPlan& Download() const { return download_.Plan(); }

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  class VersionRuleReporter;
  class ImageReporter;

  // Requests from the dialog.
  void OnStartUpgrade(RunRequest request);
  // START's request: the one StartUpgrade left waiting, else the bits' own.
  RunRequest StartRequestOf(msg::WPARAM wParam, msg::LPARAM lParam);
  void OnDeviceCheck();
  void BeginPortSearch();
  void OnAtLogControl(msg::LPARAM request);
  void OnDevMode(msg::LPARAM request);
  void OnPortSetup();
  msg::LRESULT OnLogMessage(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam);

  // Serial notifications and timers.
  void OnComNotify(msg::WPARAM code, msg::LPARAM value);
  void OnReceivedData();
  void OnCableLost();
  void OnTimer(msg::UINT_PTR id);

  // Port search and connection.
  void Probe(bool upgradeVariant);
  void FinishSearch(bool upgradeVariant);
  void Connect();
  void OnPortOpened();
  void OnPortNotOpened(std::uint32_t error);
  void OnConnectResponseExpired();
  void OnPortSearchExpired();
  void OnWaitComRestoreExpired();
  void OpenPort(std::int32_t baudRate);
  // Closes the port if it is open; logs "<port> Port Closed\n" on success.
  [[nodiscard]] bool ClosePortIfOpen();
  void ProgressAndAdvance();

  // What the AT dialogue asks of the engine.
  Phase CurrentPhase() const override { return phase_; }
  std::string PortNameText() const override;  // without the device prefix, UTF-8
  IImageReporter& Reporter() override;
  void SaveSettings() override;
  void OnProbeHardwareVersion(const bsp_info_s& boot) override;
  void OnProbeConfirmed() override;
  void SwitchTo460800() override;
  void ReopenPort() override { OpenPort(baudRate_); }
  void ResetConnectRetry() override { m_nCurConnectRetry = 0; }
  void StartDownload() override;

  // The log, timers and dialog messages (EngineContext).
  void Log(std::string_view text, COLORREF colour, LogKind kind) override;
  void ArmTimer(msg::UINT_PTR id, std::uint32_t ms) override;
  void KillTimer(msg::UINT_PTR id) override;
  void PostToDialog(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;
  std::int32_t BaudRate() const override { return baudRate_; }

  void ResetRunState();
  bool UpgradeRun() const { return run_ && run_->kind == RunKind::Upgrade; }
  bool DeviceCheckRun() const { return run_ && run_->kind == RunKind::DeviceCheck; }

  msg::HWND dialog_;
  IComPort& port_;
  IImageSource& image_;
  ISettingsStore& settings_;
  IAtLog& atLog_;
  EngineSeams seams_;  // the function seams; the interfaces are bound above
  std::unique_ptr<IImageReporter> imageReporter_;

  bool developmentMode_ = false;
  std::u16string portName_;
  std::int32_t baudRate_ = 0;
  // The two counters keep their names from the Windows program: the port
  // search's log lines print them by these names.
  std::int32_t m_nCurConnectRetry = 0;
  std::int32_t m_comport_count = 0;
  std::vector<port_info_s> candidatePorts_;
  Phase phase_ = Phase::CheckComPort;
  std::int32_t reconnectCount_ = 0;
  std::int32_t pendingOpens_ = 0;  // openings whose result has not arrived
  bool atLogVisible_ = false;
  bool userSelectedPort_ = false;
  // A device check has found exactly one ZR-MAX phone (the engine's
  // knowledge across runs: the image check's choice of entry follows it).
  bool phoneFound_ = false;
  // The run under way; its options are read from here. An upgrade's
  // request stays after its image was refused, as the run's record.
  std::optional<RunRequest> run_;
  // The last upgrade asked for, kept after its end: what START carried
  // (its options; the image is the image source's for the run).
  RunRequest lastUpgrade_;
  // A request StartUpgrade handed over from another thread, until its
  // WM_USER_START_UPGRADE arrives.
  std::mutex waitingStartMutex_;
  std::optional<RunRequest> waitingStart_;

  AtDialogue dialogue_;
  DownloadSession download_;
  std::vector<std::uint8_t> receiveBuffer_;
};

}  // namespace zr::upgrader
