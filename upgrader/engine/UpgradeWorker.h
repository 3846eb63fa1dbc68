#pragma once
// CUpgradeWorker: the upgrade engine's hidden window. It runs every upgrade
// and device check on its own thread: the port search and connection loop,
// the AT dialogue, the version rules and (later) the download. It talks to
// the main dialog only through the messages of UpgraderMessages.h, so any
// message target can stand in for the dialog.

#include "upgrader/engine/EngineSeams.h"
#include "upgrader/device/VersionParsers.h"
#include "upgrader/device/ComMessages.h"
#include "upgrader/device/PortInfo.h"
#include "upgrader/engine/UpgraderMessages.h"
#include "upgrader/engine/VersionRules.h"
#include "upgrader/engine/protocol/DownloadFrame.h"
#include "upgrader/engine/protocol/DownloadRequests.h"

#include "platform/messages/MessageLoop.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// The versions read from the phone by the AT dialogue.
struct PhoneVersions {
  bsp_info_s boot;
  stack_info_s stack;
  mmi_info_s mmi;
  std::string nv;  // four characters, empty when unknown
};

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

class CUpgradeWorker : public msg::Window {
 public:
  // Builds the engine window on `loop`'s thread; `dialog` receives every
  // engine -> dialog message.
  CUpgradeWorker(msg::MessageLoop& loop, msg::HWND dialog, EngineSeams seams);
  ~CUpgradeWorker() override;

  // Stores a port chosen in the dialog (skips the port search of the next
  // upgrade). Safe from any thread while no run is active.
  void SelectPort(const std::u16string& portName, std::int32_t baudRate);

  // Ends the run: closes the port, resets the run state, kills every timer
  // and, unless `code` is -1, enables the dialog's buttons and shows text
  // `code` (0 = no box).
  void Disconnect(int code);

  // The version rules in their order (MMI, stack, boot) with the force
  // flags and development mode applied. True: the download may start with
  // Download(); false: the run has ended.
  bool RunVersionChecks();

  EngineState State() const;
  PhoneVersions& Phone() { return phone_; }
  const DownloadPlan& Download() const { return download_; }

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  class Reporter;
  class ImageReporter;

  // Requests from the dialog.
  void OnStartUpgrade(msg::LPARAM options);
  void OnDeviceCheck();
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
  bool ClosePortIfOpen();
  void ProgressAndAdvance();

  // AT dialogue: the first three steps (shared by the probe and the upgrade).
  void OnLine(const std::string& line);
  void OnHardwareVersionLine(const std::string& line);
  void OnHardwareVersionConfirmed();
  void SendCommand(const char* command, const char* logged);
  void SaveSettings();

  // The rest of the dialogue and the download (AtDialogue.cpp).
  void ContinueAfterHardwareVersion();
  void OnDialogueLine(const std::string& line);
  void OnFrame(const std::uint8_t* frame, int length);
  void OnReopenedInDownloadMode();
  void OnResetDetected();
  void OnDialogueTimer(msg::UINT_PTR id);
  void OnStackVersionConfirmed();
  void OnNvVersionLine(const std::string& line);
  void OnSystemVersionLine(const std::string& line);
  void RunChecksAndSwitchToDownloadMode();
  void OnDownloadModeOk();
  void OnDownloadAgentAnswer();
  void OnUpgradeStarted();
  void OnUpgradeError();
  void OnBootLoaderTimer();
  void OnDownloadAgentSilent();
  void SendUpgradeCommand();
  void SwitchTo460800();
  // The phone is resetting into download mode: the port may come and go.
  bool AwaitingDownloadMode() const;

  // The download protocol (DownloadSession.cpp).
  void SendSetup();
  void SendNextWrite();
  void SendFinish();
  void SendRequest(std::size_t length);
  void ArmResponseTimer(std::uint8_t cmd);
  void KillResponseTimer(std::uint8_t cmd);
  void Retransmit();
  void OnRefusedFrame(const ReceivedFrameCheck& check);
  void OnSetupResponse(std::span<const std::uint8_t> frame);
  void OnWriteResponse();
  void OnFinishResponse();
  bool AnswersOutstandingRequest(const FrameHeader& header) const;
  void EndStalledDownload();
  void DumpSegment(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> compressed) const;

  // Run state.
  void ResetRunState();
  void LogLine(std::string_view text, COLORREF colour, LogKind kind);
  void Info(std::string_view text, COLORREF colour = kColourBlack) { LogLine(text, colour, LogKind::Information); }
  void ArmTimer(msg::UINT_PTR id, std::uint32_t ms);
  void KillTimerLogged(msg::UINT_PTR id);
  void PostToDialog(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam);
  std::string PortNameText() const;  // without the device prefix, UTF-8

  msg::HWND dialog_;
  EngineSeams seams_;

  bool developmentMode_ = false;
  std::u16string portName_;
  std::int32_t baudRate_ = 0;
  std::int32_t curConnectRetry_ = 0;
  std::int32_t comportCount_ = 0;
  std::vector<port_info_s> candidatePorts_;
  Phase phase_ = Phase::CheckComPort;
  std::int32_t atStep_ = 0;
  std::int32_t resetRetryCount_ = 0;
  bool upgradeCommandGiven_ = false;
  std::uint32_t curDataCount_ = 0;
  bool dumpFlag_ = false;
  std::int32_t reconnectCount_ = 0;
  std::int32_t downloadAgentRetryCount_ = 0;
  std::int32_t pendingOpens_ = 0;  // openings whose result has not arrived
  std::uint32_t retransmissionCount_ = 0;
  bool atLogVisible_ = false;
  bool userSelectedPort_ = false;
  bool forceBootloader_ = false;
  bool forceMmi_ = false;
  bool phoneFound_ = false;
  bool upgradeRequested_ = false;
  bool deviceCheck_ = false;
  PhoneVersions phone_;
  DownloadPlan download_;

  std::vector<std::uint8_t> receiveBuffer_;
  std::string nvCommand_;  // kept alive while its write runs

  // Download state: the last request sent (kept for retransmission and
  // alive while its write runs), the last headers, the phone's setup answer.
  std::vector<std::uint8_t> transmitFrame_;
  std::size_t transmitLength_ = 0;
  FrameHeader txHeader_;
  FrameHeader rxHeader_;
  SetupResponse setupResponse_;
  // Repeats of "AT+UPGRADE\r" after "ERROR", and whether one is due.
  std::int32_t upgradeRepeats_ = 0;
  bool upgradeRepeatDue_ = false;
};

}  // namespace zr::upgrader
