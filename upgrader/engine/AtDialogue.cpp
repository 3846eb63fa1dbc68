// The AT dialogue past the phone's hardware-version answer: stack, NV and
// MMI versions, the version rules, the switch into download mode with the
// phone's reset, the download agent and the upgrade command.

#include "upgrader/engine/UpgradeWorker.h"

#include "upgrader/engine/Format.h"

#include <algorithm>
#include <cctype>

namespace zr::upgrader {

namespace {

constexpr std::int32_t kHighBaud = 460800;
constexpr std::int32_t kLowBaud = 115200;
constexpr std::int32_t kMaxResetRetries = 10;
constexpr std::int32_t kMaxDownloadAgentRetries = 4;
// "ERROR" answers to "AT+UPGRADE\r" that are repeated before giving up.
constexpr std::int32_t kMaxUpgradeRepeats = 10;
constexpr std::uint32_t kUpgradeRepeatDelayMs = 1000;
// How long the NV and system-version steps may take together, and how long
// the download agent may take to answer "AT+UPGRADE\r" with "+START".
constexpr std::uint32_t kVersionStepsGuardMs = 30000;
constexpr std::uint32_t kStartGuardMs = 15000;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The phone's NV text: up to four bytes after "NV_VER", without the line end.
std::string PhoneNvText(std::string_view line) {
  std::string nv(line.substr(6, 4));
  nv.erase(std::find_if(nv.begin(), nv.end(), [](char c) { return c == '\r' || c == '\n' || c == 0; }), nv.end());
  return nv;
}

// The image's NV text goes into an AT command: only a plain version text
// (digits, letters, dots) may, so the image cannot add a command of its own.
bool IsPlainVersionText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.'; });
}

}  // namespace

// ---------------------------------------------------------------- steps 5 to 12

void CUpgradeWorker::ContinueAfterHardwareVersion() {
  atStep_ = 5;
  SendCommand("at+ggmr\r", "at+ggmr\r\n");
}

void CUpgradeWorker::OnDialogueLine(const std::string& line) {
  const bool ok = StartsWith(line, "OK\r\n");
  switch (atStep_) {
    case 5:
      parse_target_stack_version(line, phone_.stack);
      atStep_ = 6;
      return;
    case 6:
      if (ok) OnStackVersionConfirmed();
      return;
    case 26:
      if (StartsWith(line, "NV_VER")) OnNvVersionLine(line);
      return;
    case 27:
      if (!ok) return;
      atStep_ = 25;
      SendCommand("AT+SYSVer\r", "AT+SYSVer\r\n");
      return;
    case 25:
      OnSystemVersionLine(line);
      return;
    case 10:
    case 11:
      if (StartsWith(line, "+UPAPP"))
        OnDownloadAgentAnswer();
      else if (ok && atStep_ == 10)
        OnDownloadModeOk();
      return;
    case 12:
      if (!upgradeCommandGiven_) return;
      if (StartsWith(line, "+START\r\n"))
        OnUpgradeStarted();
      else if (line == "ERROR\r\n")
        OnUpgradeError();
      return;
    default:
      return;
  }
}

void CUpgradeWorker::OnStackVersionConfirmed() {
  KillTimerLogged(IDT_CONNECT_RESPONSE);
  if (phone_.stack.emergency) {
    KillTimerLogged(IDT_CONNECT_RESPONSE);
    RunChecksAndSwitchToDownloadMode();
    return;
  }
  atStep_ = 26;
  SendCommand("AT+MMI=\"NV_VER_CHECK\"\r", "AT+MMI=\"NV_VER_CHECK\"\r");
  // Nothing else guards the NV and system-version steps: a phone that stops
  // answering there must not leave the upgrade waiting for ever.
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kVersionStepsGuardMs);
}

void CUpgradeWorker::OnNvVersionLine(const std::string& line) {
  phone_.nv = PhoneNvText(line);
  std::string imageNv = seams_.image ? seams_.image->NvText() : std::string();
  if (!IsPlainVersionText(imageNv)) {
    Info("binary NV version is not a version text: not updated\n", kColourRed);
    imageNv.clear();
  }
  // The NV rule only logs.
  struct NvReporter : RuleReporter {
    explicit NvReporter(CUpgradeWorker& engine) : engine_(engine) {}
    void Log(std::string_view text, COLORREF colour) override { engine_.Info(text, colour); }
    void ShowText(WPARAM, int) override {}
    msg::LRESULT AskSameVersion() override { return 0; }
    CUpgradeWorker& engine_;
  } reporter(*this);
  if (ApplyNvRule(imageNv, phone_.nv, reporter) == NvAction::Update) {
    atStep_ = 27;
    nvCommand_ = NvUpdateCommand(imageNv);
    SendCommand(nvCommand_.c_str(), "AT+MMI=\"NEW_NVM_VERSION\"\r");
    return;
  }
  atStep_ = 25;
  SendCommand("AT+SYSVer\r", "AT+SYSVer\r\n");
}

void CUpgradeWorker::OnSystemVersionLine(const std::string& line) {
  KillTimerLogged(IDT_CONNECT_RESPONSE);
  if (!parse_mmi_version(line, VersionSide::Phone, phone_.mmi)) {
    SendCommand("AT+SYSVer\r", "AT+SYSVer\r\n");
    return;
  }
  RunChecksAndSwitchToDownloadMode();
}

void CUpgradeWorker::RunChecksAndSwitchToDownloadMode() {
  if (!RunVersionChecks()) return;
  atStep_ = 10;
  SendCommand("AT+MMI=\"USB_DOWNLOAD\"\r", "AT+MMI=\"USB_DOWNLOAD\"\n");
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUsbDownloadMs);
}

// ---------------------------------------------------------------- download mode

bool CUpgradeWorker::AwaitingDownloadMode() const {
  return phase_ == Phase::Upgrade && upgradeCommandGiven_ && (atStep_ == 10 || atStep_ == 11);
}

void CUpgradeWorker::SwitchTo460800() {
  Info(Format("Change Baud rate %d -> 460800\r", baudRate_), kColourRed);
  if (baudRate_ == kHighBaud) return;
  baudRate_ = kHighBaud;
  if (seams_.port) seams_.port->PortModifyBaudrate(kHighBaud);
}

void CUpgradeWorker::OnDownloadModeOk() {
  if (baudRate_ == kLowBaud || baudRate_ == kHighBaud) SwitchTo460800();
  atStep_ = 11;
  upgradeCommandGiven_ = true;
}

void CUpgradeWorker::OnResetDetected() {
  if (seams_.port && seams_.port->IsOpen() && !seams_.port->Close()) {
    Info("PORT close fail\n");
    return;
  }
  ++resetRetryCount_;
  // Give up before opening: an opening still under way after Disconnect
  // would report to a run that no longer exists.
  if (resetRetryCount_ > kMaxResetRetries) {
    Disconnect(text::kUpgradeFailed);
    return;
  }
  OpenPort(baudRate_);
  Info(Format("mpu_reset detect, retry [%s] port open [%d]\n", PortNameText().c_str(), baudRate_));
}

void CUpgradeWorker::OnReopenedInDownloadMode() {
  // The port is back: an earlier failed reopening must not close it again.
  KillTimerLogged(IDT_CONNECT_RESPONSE);
  KillTimerLogged(IDT_WAIT_COM_RESTORE);
  atStep_ = 10;
  SendCommand("AT+UPAPP\r", nullptr);
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUpappMs);
}

void CUpgradeWorker::OnDownloadAgentAnswer() {
  atStep_ = 12;
  KillTimerLogged(IDT_BOOT_LOADER_TIMER_TEMP);
  curConnectRetry_ = 0;
  upgradeCommandGiven_ = true;
  upgradeRepeats_ = 0;
  upgradeRepeatDue_ = false;
  SendUpgradeCommand();
}

void CUpgradeWorker::SendUpgradeCommand() {
  SendCommand("AT+UPGRADE\r", "AT+UPGRADE\n");
  // The agent that answered "+UPAPP" must also answer this.
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kStartGuardMs);
}

void CUpgradeWorker::OnUpgradeStarted() {
  KillTimerLogged(IDT_CONNECT_RESPONSE);
  KillTimerLogged(IDT_BOOT_LOADER_TIMER_TEMP);
  atStep_ = 13;
  Info("@@BINARY mode change\n");
  if (seams_.port) seams_.port->SetReceiveMode(1);
  Info("WM_USER_STATIC_LOG_CTRL IDS_UPGRADE_IN_PROGRESS occur\n", kColourRed);
  PostToDialog(WM_USER_STATIC_LOG_CTRL, 0, text::kUpgradeInProgress);
  SendSetup();
}

void CUpgradeWorker::OnUpgradeError() {
  if (upgradeRepeats_ >= kMaxUpgradeRepeats) {
    Info(Format("AT+UPGRADE refused %d times\n", upgradeRepeats_), kColourRed);
    Disconnect(text::kUpgradeFailed);
    return;
  }
  ++upgradeRepeats_;
  // The repeat goes out one second later; the engine keeps handling its
  // messages meanwhile.
  upgradeRepeatDue_ = true;
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kUpgradeRepeatDelayMs);
}

// ---------------------------------------------------------------- timers

void CUpgradeWorker::OnDialogueTimer(msg::UINT_PTR id) {
  if (id == IDT_BOOT_LOADER_TIMER_TEMP) {
    OnBootLoaderTimer();
    return;
  }
  Retransmit();
}

void CUpgradeWorker::OnBootLoaderTimer() {
  KillTimerLogged(IDT_BOOT_LOADER_TIMER_TEMP);
  if (phase_ != Phase::Upgrade) return;
  switch (atStep_) {
    case 26:
    case 27:
    case 25:
      Info(Format("AT dialogue: no answer in step [%d]\n", atStep_), kColourRed);
      Disconnect(text::kConnectionFailed);
      return;
    case 12:
      if (!upgradeRepeatDue_) {
        Info("+START not received\n", kColourRed);
        Disconnect(text::kUpgradeFailed);
        return;
      }
      upgradeRepeatDue_ = false;
      KillTimerLogged(IDT_CONNECT_RESPONSE);
      curConnectRetry_ = 0;
      SendUpgradeCommand();
      return;
    default:
      OnDownloadAgentSilent();
      return;
  }
}

void CUpgradeWorker::OnDownloadAgentSilent() {
  if (downloadAgentRetryCount_ >= kMaxDownloadAgentRetries) {
    Disconnect(text::kUpgradeFailed);
    return;
  }
  ++downloadAgentRetryCount_;
  if (baudRate_ != kHighBaud) SwitchTo460800();
  SendCommand("AT+UPAPP\r", "AT+UPAPP\n");
  ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUpappMs);
}

}  // namespace zr::upgrader
