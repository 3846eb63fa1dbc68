#include "upgrader/engine/AtDialogue.h"

#include "upgrader/engine/Format.h"
#include "upgrader/engine/VersionRules.h"

#include "platform/codepage/CodePage.h"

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
// How long the NV and system-version steps may take together, how long the
// download agent may take to answer "AT+UPGRADE\r" with "+START", and the
// pause before "AT+UPGRADE\r" is repeated.
constexpr std::uint32_t kVersionStepsGuardMs = 30000;
constexpr std::uint32_t kStartGuardMs = 15000;
constexpr std::uint32_t kUpgradeRepeatDelayMs = 1000;

// A command as written to the port and as the AT log shows it.
struct AtCommand {
  std::string_view bytes;
  const char* logged;  // nullptr: not logged
};

constexpr AtCommand kExtendedOn{"AT+CEXT=1\r", "AT+CEXT=1\n"};
constexpr AtCommand kAttention{"AT\r", "AT\n"};
constexpr AtCommand kHardwareVersion{"at+hwver\r", "at+ver\r\n"};
constexpr AtCommand kStackVersion{"at+ggmr\r", "at+ggmr\r\n"};
constexpr AtCommand kNvVersionCheck{"AT+MMI=\"NV_VER_CHECK\"\r", "AT+MMI=\"NV_VER_CHECK\"\r"};
constexpr const char* kNvUpdateLogged = "AT+MMI=\"NEW_NVM_VERSION\"\r";
constexpr AtCommand kSystemVersion{"AT+SYSVer\r", "AT+SYSVer\r\n"};
constexpr AtCommand kUsbDownload{"AT+MMI=\"USB_DOWNLOAD\"\r", "AT+MMI=\"USB_DOWNLOAD\"\n"};
constexpr AtCommand kWakeAgent{"AT+UPAPP\r", "AT+UPAPP\n"};
constexpr AtCommand kWakeAgentQuietly{"AT+UPAPP\r", nullptr};  // after a reopening
constexpr AtCommand kUpgrade{"AT+UPGRADE\r", "AT+UPGRADE\n"};

constexpr std::string_view kOk = "OK\r\n";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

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

// The NV rule only logs.
class NvReporter : public RuleReporter {
 public:
  explicit NvReporter(EngineContext& engine) : engine_(engine) {}
  void Log(const LogLine& line) override { engine_.Info(line.text, line.colour); }
  void ShowText(WPARAM, int) override {}
  msg::LRESULT AskSameVersion() override { return 0; }

 private:
  EngineContext& engine_;
};

}  // namespace

AtDialogue::AtDialogue(EngineContext& engine, AtDialogueOwner& owner, IComPort& port, IImageSource& image)
    : engine_(engine), owner_(owner), port_(port), image_(image) {}

void AtDialogue::Reset() {
  resetRetryCount_ = 0;
  downloadAgentRetryCount_ = 0;
  upgradeCommandGiven_ = false;
  phone_ = PhoneVersions{};
}

void AtDialogue::OnCableLost() {
  step_ = AtStep::FirstCommand;
  upgradeCommandGiven_ = false;
}

void AtDialogue::Send(std::string_view command, const char* logged) {
  // A command that is not sent shows as a missing answer, which the step's timer handles.
  (void)port_.Write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
  if (logged) engine_.Log(logged, kColourTransmit, LogKind::Transmitted);
}

void AtDialogue::SendSystemVersionQuery() { Send(kSystemVersion.bytes, kSystemVersion.logged); }

void AtDialogue::Begin(std::int32_t baudRate) {
  const AtCommand& first = baudRate == kLowBaud ? kExtendedOn : kAttention;
  Send(first.bytes, first.logged);
  step_ = AtStep::FirstCommand;
}

// ---------------------------------------------------------------- steps 0 to 2

void AtDialogue::OnLine(const std::string& line) {
  if (line == "\n" || line == "\r\n") return;
  engine_.Log(platform::Utf16ToUtf8(platform::AnsiToWide(line)), kColourBlue, LogKind::Received);
  const bool ok = std::string_view(line).starts_with(kOk);
  switch (step_) {
    case AtStep::FirstCommand:
      if (ok) {
        engine_.Info(Format("Baud rate Searching complete, Baud[%d]\n", engine_.BaudRate()));
        owner_.SaveSettings();
        Send(kHardwareVersion.bytes, kHardwareVersion.logged);
        step_ = AtStep::HardwareVersion;
      } else if (Contains(line, "ERROR")) {
        Send(kAttention.bytes, kAttention.logged);
      }
      return;
    case AtStep::HardwareVersion:
      OnHardwareVersionLine(line);
      step_ = AtStep::HardwareVersionOk;
      return;
    case AtStep::HardwareVersionOk:
      if (ok) OnHardwareVersionConfirmed();
      return;
    case AtStep::StackVersion:
      // The outcome is the record's valid flag, which the version checks judge.
      (void)parse_target_stack_version(line, phone_.stack);
      step_ = AtStep::StackVersionOk;
      return;
    case AtStep::StackVersionOk:
      if (ok) OnStackVersionConfirmed();
      return;
    case AtStep::NvVersion:
      if (line.starts_with("NV_VER")) OnNvVersionLine(line);
      return;
    case AtStep::NvUpdate:
      if (!ok) return;
      step_ = AtStep::SystemVersion;
      SendSystemVersionQuery();
      return;
    case AtStep::SystemVersion: OnSystemVersionLine(line); return;
    case AtStep::UsbDownload:
    case AtStep::AwaitingReopen:
    case AtStep::UpgradeCommand: OnDownloadLine(line); return;
    case AtStep::Binary: return;
  }
}

void AtDialogue::OnHardwareVersionLine(const std::string& line) {
  // A probe judges only its own answer, never one left from another port.
  phone_.boot = bsp_info_s{};
  const std::size_t tag = line.find("+HWVER:");
  if (tag != std::string::npos) {
    const std::string answer = line.substr(std::min(line.size(), tag + 8));
    // The parser reports a bad answer itself and leaves the record invalid.
    (void)parse_bsp_ver(answer, VersionSide::Phone, false, phone_.boot, &owner_.Reporter());
  } else if (line.starts_with("ERROR")) {
    engine_.Info("AT+HWVER response ERROR", kColourRed);
  } else if (!parse_bsp_ver(line, VersionSide::Phone, false, phone_.boot, &owner_.Reporter())) {
    engine_.Info("AT+HWVER response ERROR", kColourRed);
  }
  if (owner_.CurrentPhase() == Phase::CheckComPort) owner_.OnProbeHardwareVersion(phone_.boot);
}

void AtDialogue::OnHardwareVersionConfirmed() {
  if (owner_.CurrentPhase() == Phase::CheckComPort) {
    owner_.OnProbeConfirmed();
    return;
  }
  step_ = AtStep::StackVersion;
  Send(kStackVersion.bytes, kStackVersion.logged);
}

// ---------------------------------------------------------------- steps 6, 26, 27, 25

void AtDialogue::OnStackVersionConfirmed() {
  engine_.KillTimer(IDT_CONNECT_RESPONSE);
  if (phone_.stack.emergency) {
    engine_.KillTimer(IDT_CONNECT_RESPONSE);
    RunChecksAndSwitchToDownloadMode();
    return;
  }
  step_ = AtStep::NvVersion;
  Send(kNvVersionCheck.bytes, kNvVersionCheck.logged);
  // Nothing else guards the NV and system-version steps: a phone that stops
  // answering there must not leave the upgrade waiting for ever.
  engine_.ArmTimer(IDT_VERSION_STEPS_GUARD, kVersionStepsGuardMs);
}

void AtDialogue::OnNvVersionLine(const std::string& line) {
  phone_.nv = PhoneNvText(line);
  std::string imageNv = image_.NvText();
  if (!IsPlainVersionText(imageNv)) {
    engine_.Info("binary NV version is not a version text: not updated\n", kColourRed);
    imageNv.clear();
  }
  NvReporter reporter(engine_);
  if (ApplyNvRule(imageNv, phone_.nv, reporter) == NvAction::Update) {
    step_ = AtStep::NvUpdate;
    nvCommand_ = NvUpdateCommand(imageNv);
    Send(nvCommand_, kNvUpdateLogged);
    return;
  }
  step_ = AtStep::SystemVersion;
  SendSystemVersionQuery();
}

void AtDialogue::OnSystemVersionLine(const std::string& line) {
  engine_.KillTimer(IDT_CONNECT_RESPONSE);
  if (!parse_mmi_version(line, VersionSide::Phone, phone_.mmi)) {
    SendSystemVersionQuery();
    return;
  }
  engine_.KillTimer(IDT_VERSION_STEPS_GUARD);
  RunChecksAndSwitchToDownloadMode();
}

void AtDialogue::RunChecksAndSwitchToDownloadMode() {
  if (!owner_.RunVersionChecks()) return;
  step_ = AtStep::UsbDownload;
  Send(kUsbDownload.bytes, kUsbDownload.logged);
  engine_.ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUsbDownloadMs);
}

// ---------------------------------------------------------------- download mode

void AtDialogue::OnDownloadLine(const std::string& line) {
  const std::string_view text = line;
  if (step_ == AtStep::UpgradeCommand) {
    if (!upgradeCommandGiven_) return;
    if (text.starts_with("+START\r\n"))
      OnUpgradeStarted();
    else if (text == "ERROR\r\n")
      OnUpgradeError();
    return;
  }
  if (text.starts_with("+UPAPP"))
    OnDownloadAgentAnswer();
  else if (text.starts_with(kOk) && step_ == AtStep::UsbDownload)
    OnDownloadModeOk();
}

bool AtDialogue::AwaitingDownloadMode() const {
  return owner_.CurrentPhase() == Phase::Upgrade && upgradeCommandGiven_ && ExpectsReset();
}

void AtDialogue::OnDownloadModeOk() {
  const std::int32_t baud = engine_.BaudRate();
  if (baud == kLowBaud || baud == kHighBaud) owner_.SwitchTo460800();
  step_ = AtStep::AwaitingReopen;
  upgradeCommandGiven_ = true;
}

void AtDialogue::OnResetDetected() {
  if (port_.IsOpen() && !port_.Close()) {
    engine_.Info("PORT close fail\n");
    return;
  }
  ++resetRetryCount_;
  // Give up before opening: an opening still under way after Disconnect
  // would report to a run that no longer exists.
  if (resetRetryCount_ > kMaxResetRetries) {
    engine_.Disconnect(text::kUpgradeFailed);
    return;
  }
  owner_.ReopenPort();
  engine_.Info(
      Format("mpu_reset detect, retry [%s] port open [%d]\n", owner_.PortNameText().c_str(), engine_.BaudRate()));
}

void AtDialogue::OnReopenedInDownloadMode() {
  // The port is back: an earlier failed reopening must not close it again.
  engine_.KillTimer(IDT_CONNECT_RESPONSE);
  engine_.KillTimer(IDT_WAIT_COM_RESTORE);
  step_ = AtStep::UsbDownload;
  Send(kWakeAgentQuietly.bytes, kWakeAgentQuietly.logged);
  engine_.ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUpappMs);
}

void AtDialogue::OnDownloadAgentAnswer() {
  step_ = AtStep::UpgradeCommand;
  engine_.KillTimer(IDT_BOOT_LOADER_TIMER_TEMP);
  owner_.ResetConnectRetry();
  upgradeCommandGiven_ = true;
  upgradeRepeats_ = 0;
  upgradeRepeatDue_ = false;
  SendUpgradeCommand();
}

void AtDialogue::SendUpgradeCommand() {
  Send(kUpgrade.bytes, kUpgrade.logged);
  // The agent that answered "+UPAPP" must also answer this.
  engine_.ArmTimer(IDT_START_GUARD, kStartGuardMs);
}

void AtDialogue::OnUpgradeStarted() {
  engine_.KillTimer(IDT_CONNECT_RESPONSE);
  // Whichever wait of this step is armed: for "+START" or for a repeat.
  engine_.KillTimer(upgradeRepeatDue_ ? IDT_UPGRADE_REPEAT : IDT_START_GUARD);
  upgradeRepeatDue_ = false;
  step_ = AtStep::Binary;
  engine_.Info("@@BINARY mode change\n");
  port_.SetReceiveMode(1);
  engine_.Info("WM_USER_STATIC_LOG_CTRL IDS_UPGRADE_IN_PROGRESS occur\n", kColourRed);
  engine_.PostToDialog(WM_USER_STATIC_LOG_CTRL, 0, text::kUpgradeInProgress);
  owner_.StartDownload();
}

void AtDialogue::OnUpgradeError() {
  if (upgradeRepeats_ >= kMaxUpgradeRepeats) {
    engine_.Info(Format("AT+UPGRADE refused %d times\n", upgradeRepeats_), kColourRed);
    engine_.Disconnect(text::kUpgradeFailed);
    return;
  }
  ++upgradeRepeats_;
  // The repeat goes out one second later; the engine keeps handling its
  // messages meanwhile, and the wait for "+START" starts again with it.
  if (!upgradeRepeatDue_) engine_.KillTimer(IDT_START_GUARD);
  upgradeRepeatDue_ = true;
  engine_.ArmTimer(IDT_UPGRADE_REPEAT, kUpgradeRepeatDelayMs);
}

// ---------------------------------------------------------------- timers

bool AtDialogue::OnTimer(msg::UINT_PTR id) {
  switch (id) {
    case IDT_BOOT_LOADER_TIMER_TEMP: OnBootLoaderTimer(); return true;
    case IDT_VERSION_STEPS_GUARD: OnVersionStepsSilent(); return true;
    case IDT_START_GUARD: OnStartMissing(); return true;
    case IDT_UPGRADE_REPEAT: OnUpgradeRepeatDue(); return true;
    default: return false;
  }
}

void AtDialogue::OnBootLoaderTimer() {
  engine_.KillTimer(IDT_BOOT_LOADER_TIMER_TEMP);
  if (owner_.CurrentPhase() != Phase::Upgrade) return;
  OnDownloadAgentSilent();
}

void AtDialogue::OnVersionStepsSilent() {
  engine_.KillTimer(IDT_VERSION_STEPS_GUARD);
  if (owner_.CurrentPhase() != Phase::Upgrade) return;
  engine_.Info(Format("AT dialogue: no answer in step [%d]\n", static_cast<int>(step_)), kColourRed);
  engine_.Disconnect(text::kConnectionFailed);
}

void AtDialogue::OnStartMissing() {
  engine_.KillTimer(IDT_START_GUARD);
  if (owner_.CurrentPhase() != Phase::Upgrade) return;
  engine_.Info("+START not received\n", kColourRed);
  engine_.Disconnect(text::kUpgradeFailed);
}

void AtDialogue::OnUpgradeRepeatDue() {
  engine_.KillTimer(IDT_UPGRADE_REPEAT);
  upgradeRepeatDue_ = false;
  if (owner_.CurrentPhase() != Phase::Upgrade) return;
  engine_.KillTimer(IDT_CONNECT_RESPONSE);
  owner_.ResetConnectRetry();
  SendUpgradeCommand();
}

void AtDialogue::OnDownloadAgentSilent() {
  if (downloadAgentRetryCount_ >= kMaxDownloadAgentRetries) {
    engine_.Disconnect(text::kUpgradeFailed);
    return;
  }
  ++downloadAgentRetryCount_;
  if (engine_.BaudRate() != kHighBaud) owner_.SwitchTo460800();
  Send(kWakeAgent.bytes, kWakeAgent.logged);
  engine_.ArmTimer(IDT_BOOT_LOADER_TIMER_TEMP, kBootLoaderAfterUpappMs);
}

}  // namespace zr::upgrader
