#include "upgrader/engine/UpgradeWorker.h"

#include "upgrader/engine/Format.h"

#include "platform/codepage/CodePage.h"
#include "platform/core/WinError.h"

#include <cstdlib>
#include <cstring>

namespace zr::upgrader {

namespace {

// ReadLine() and ReadFrame() are handed the buffer without a size, so it must hold the longest
// item they return. One byte more than this is allocated.
constexpr std::size_t kReceiveBufferSize = 300000;
// Caps the work done for one notification, so that a steady stream of data still lets timers and
// dialog requests have their turn.
constexpr int kItemsPerNotification = 20;
// Passes over the whole candidate list. Even passes use the low rate and odd passes the high one,
// so a port gets up to three tries at each.
constexpr std::int32_t kProbesPerPort = 6;
// Connect() gives up when the retry count has reached this: with the count starting at 0, that is
// the first opening and nine retries.
constexpr std::int32_t kMaxConnects = 10;
constexpr std::int32_t kLowBaud = 115200;
constexpr std::int32_t kHighBaud = 460800;
// The error reported for an opening whose thread could not be started.
constexpr std::uint32_t kOpenNotStarted = platform::kErrorNotEnoughMemory;
const std::u16string kParityNone = u"NONE";

// Lines of others (the port search) as the engine's information lines.
class EngineInfoSink final : public ILogSink {
 public:
  explicit EngineInfoSink(EngineContext& engine) : engine_(engine) {}
  void Log(const LogLine& line) override { engine_.Info(line.text, line.colour); }

 private:
  EngineContext& engine_;
};

}  // namespace

// The version rules report through the engine's log and messages.
class CUpgradeWorker::VersionRuleReporter : public RuleReporter {
 public:
  explicit VersionRuleReporter(CUpgradeWorker& engine) : engine_(engine) {}
  void Log(const LogLine& line) override { engine_.Info(line.text, line.colour); }
  void ShowText(WPARAM w, int text) override { engine_.PostToDialog(WM_USER_BTN_CTRL, w, text); }
  msg::LRESULT AskSameVersion() override {
    // Sent rather than posted: the rule waits here for the dialog's answer, which is the return
    // value.
    return msg::SendMessage(engine_.dialog_, WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion);
  }

 private:
  CUpgradeWorker& engine_;
};

// The image code and the parsers report through the engine's log and messages.
class CUpgradeWorker::ImageReporter : public IImageReporter {
 public:
  explicit ImageReporter(CUpgradeWorker& engine) : engine_(engine) {}
  void Log(const LogLine& line) override { engine_.Info(line.text, line.colour); }
  void ButtonControl(int textNumber) override {
    msg::SendMessage(engine_.dialog_, WM_USER_BTN_CTRL, BTN_ENABLE, textNumber);
  }
  // Ends the whole run, which also resets the download and releases the image.
  void FailUpgrade(int textNumber) override { engine_.Disconnect(textNumber); }
  void ShowInformation(std::u16string_view text) override { engine_.seams_.messageBox(text); }

 private:
  CUpgradeWorker& engine_;
};

const char* TimerName(msg::UINT_PTR id) {
  switch (id) {
    case IDT_CONNECT_RESPONSE: return "IDT_CONNECT_RESPONSE";
    case IDT_SETUP_RESPONSE: return "IDT_SETUP_RESPONSE";
    case IDT_WRITE_RESPONSE: return "IDT_WRITE_RESPONSE";
    case IDT_FINISH_RESPONSE: return "IDT_FINISH_RESPONSE";
    case IDT_BOOT_LOADER_TIMER_TEMP: return "IDT_BOOT_LOADER_TIMER_TEMP";
    case IDT_PORT_SEARCH: return "IDT_PORT_SEARCH";
    case IDT_WAIT_COM_RESTORE: return "IDT_WAIT_COM_RESTORE";
    case IDT_VERSION_STEPS_GUARD: return "IDT_VERSION_STEPS_GUARD";
    case IDT_START_GUARD: return "IDT_START_GUARD";
    case IDT_UPGRADE_REPEAT: return "IDT_UPGRADE_REPEAT";
    default: return "IDT_UNKNOWN";
  }
}

// ---------------------------------------------------------------- lifetime

namespace {

// Called while the first reference member, port_, is bound, so a missing seam throws before a
// pointer in the seams is dereferenced. Whichever member is bound first from the seams has to go
// through this check.
const EngineSeams& Checked(const EngineSeams& seams) {
  RequireComplete(seams);
  return seams;
}

}  // namespace

// Members are initialised in the order the header declares them, not in the order written here.
// The interface references must stay declared ahead of seams_, which moves the argument away.
CUpgradeWorker::CUpgradeWorker(msg::MessageLoop& loop, msg::HWND dialog, EngineSeams seams)
    : msg::Window(loop),
      dialog_(std::move(dialog)),
      port_(*Checked(seams).port),
      image_(*seams.image),
      settings_(*seams.settings),
      atLog_(*seams.atLog),
      seams_(std::move(seams)),
      imageReporter_(std::make_unique<ImageReporter>(*this)),
      dialogue_(*this, *this, port_, image_),
      download_(*this, port_, image_),
      receiveBuffer_(kReceiveBufferSize + 1) {
  ResetRunState();
  atLog_.Show(false);
  Info("InitalizationInitalizationInitalizationInitalizationInitalizationInitalization.\r\n", kColourRed);
}

CUpgradeWorker::~CUpgradeWorker() {
  // The window goes first, so that late port notifications and timers are no longer handled while
  // the rest is taken down.
  DestroyWindow();
  port_.Shutdown();
  download_.Reset();  // its request worker reads the image
  image_.ReleaseImage();
  atLog_.Show(false);
}

EngineState CUpgradeWorker::State() const {
  EngineState s;
  s.phase = phase_;
  s.atStep = static_cast<std::int32_t>(dialogue_.Step());
  s.curConnectRetry = m_nCurConnectRetry;
  s.comportCount = m_comport_count;
  s.reconnectCount = reconnectCount_;
  s.portName = portName_;
  s.baudRate = baudRate_;
  s.developmentMode = developmentMode_;
  s.run = run_;
  s.forceBootloader = lastUpgrade_.forceBootloader;
  s.forceMmi = lastUpgrade_.forceMmi;
  s.phoneFound = phoneFound_;
  s.upgradeRequested = UpgradeRun();
  s.deviceCheck = DeviceCheckRun();
  s.userSelectedPort = userSelectedPort_;
  s.atLogVisible = atLogVisible_;
  s.dumpFlag = download_.Dumping();
  s.candidatePorts = candidatePorts_;
  s.download = download_.Plan();
  return s;
}

// ---------------------------------------------------------------- dispatch

msg::LRESULT CUpgradeWorker::WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  switch (msg) {
    case WM_USER_START_UPGRADE: OnStartUpgrade(StartRequestOf(wParam, lParam)); return 0;
    case WM_USER_DEVICE_CHECK: OnDeviceCheck(); return 0;
    case WM_USER_LOG_INFO:
    case WM_USER_LOG_TX:
    case WM_USER_LOG_RX: return OnLogMessage(msg, wParam, lParam);
    case WM_USER_AT_LOG_CTRL: OnAtLogControl(lParam); return 0;
    case WM_USER_DEV_MODE: OnDevMode(lParam); return 0;
    case WM_COM_NOTIFY: OnComNotify(wParam, lParam); return 0;
    case WM_USER_PORT_SETUP: OnPortSetup(); return 0;
    case msg::WM_TIMER: OnTimer(wParam); return 0;
    case WM_CLOSE: Loop().Quit(0); return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- log

void CUpgradeWorker::Log(std::string_view text, COLORREF colour, LogKind kind) {
  const LogLine line{std::string(text), colour, kind};
  const msg::UINT message = kind == LogKind::Transmitted ? WM_USER_LOG_TX
                            : kind == LogKind::Received  ? WM_USER_LOG_RX
                                                         : WM_USER_LOG_INFO;
  if (msg::SendWithPointer(Handle(), message, line, static_cast<msg::LPARAM>(colour)) == 0) {
    seams_.messageBox(u"SendMessage fail");
  }
}

msg::LRESULT CUpgradeWorker::OnLogMessage(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  const auto* line = msg::PointerFrom<const LogLine>(wParam);
  const LogKind kind = msg == WM_USER_LOG_TX   ? LogKind::Transmitted
                       : msg == WM_USER_LOG_RX ? LogKind::Received
                                               : LogKind::Information;
  if (line) atLog_.Log({line->text, static_cast<COLORREF>(lParam), kind});
  return 1;
}

void CUpgradeWorker::ArmTimer(msg::UINT_PTR id, std::uint32_t ms) {
  Info(Format("%s timer set\n", TimerName(id)), kColourTimer);
  msg::SetTimer(Handle(), id, ms);
}

void CUpgradeWorker::KillTimer(msg::UINT_PTR id) {
  Info(Format("%s timer kill\n", TimerName(id)), kColourTimer);
  msg::KillTimer(Handle(), id);
}

void CUpgradeWorker::PostToDialog(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  msg::PostMessage(dialog_, msg, wParam, lParam);
}

std::string CUpgradeWorker::PortNameText() const {
  std::u16string_view name = portName_;
  // Drops the four characters of the Windows device prefix, so \\.\COM12 is logged as COM12. A
  // name without the prefix passes unchanged.
  if (name.substr(0, 4) == u"\\\\.\\") name.remove_prefix(4);
  return platform::Utf16ToUtf8(name);
}

// ---------------------------------------------------------------- requests

void CUpgradeWorker::StartUpgrade(RunRequest request) {
  const msg::LPARAM bits = StartBitsOf(request);
  {
    std::lock_guard lock(waitingStartMutex_);
    waitingStart_ = std::move(request);
  }
  msg::PostMessage(Handle(), WM_USER_START_UPGRADE, kStartRequestWaiting, bits);
}

RunRequest CUpgradeWorker::StartRequestOf(msg::WPARAM wParam, msg::LPARAM lParam) {
  if (wParam == kStartRequestWaiting) {
    std::lock_guard lock(waitingStartMutex_);
    if (waitingStart_) return *std::exchange(waitingStart_, std::nullopt);
  }
  return UpgradeRequestFromBits(lParam);
}

void CUpgradeWorker::OnStartUpgrade(RunRequest request) {
  // The front end's image, read and checked once, is held by the image
  // source for the run; the request keeps the options only.
  const std::shared_ptr<const PreparedImage> prepared = std::exchange(request.image, nullptr);
  const bool takenUp = prepared && image_.TakeUp(prepared);
  run_ = lastUpgrade_ = request;
  // Sent, not posted: a refused image re-enables the buttons with a sent
  // message, which the dialog would handle ahead of a disable still queued
  // and be left with its buttons disabled.
  (void)msg::SendMessage(dialog_, WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  Info(Format("file path : %s\n", platform::Utf16ToUtf8(image_.Path()).c_str()));
  Info(Format("file size : %llu byte\n", static_cast<unsigned long long>(image_.FileSize())));
  Info("WM_USER_STATIC_LOG_CTRL IDS_INIT_IN_PROGRESS occur\n");
  BeginPortSearch();
  ImageOptions imageOptions;
  imageOptions.developmentMode = developmentMode_;
  imageOptions.downgrade = run_->forceMmi;
  imageOptions.phoneFound = phoneFound_;
  if (!takenUp && !image_.LoadImage(imageOptions, Reporter())) return;
  if (userSelectedPort_) {
    phase_ = Phase::Upgrade;
    const std::uint32_t segments = image_.Segments();
    Info(Format("WM_USER_PROG_SETUP UPGRADE_PART occur[%u]\n", segments));
    PostToDialog(WM_USER_PROG_SETUP, segments, UPGRADE_PART);
    Connect();
    return;
  }
  phase_ = Phase::CheckComPort;
  Info(Format("WM_USER_PROG_SETUP CHECK_COM_PORT_PART occur[%d]\n", m_comport_count));
  PostToDialog(WM_USER_PROG_SETUP, static_cast<msg::WPARAM>(m_comport_count), CHECK_COM_PORT_PART);
  m_nCurConnectRetry = 0;
  Probe(true);
}

void CUpgradeWorker::OnDeviceCheck() {
  // A device check whose result the dialog declined ends without
  // Disconnect; every check therefore starts from the reset state itself.
  ResetRunState();
  RunRequest check;
  check.kind = RunKind::DeviceCheck;
  run_ = check;
  Info("Start Device Check\n", kColourRed);
  BeginPortSearch();
  Info(Format("WM_USER_PROG_SETUP CHECK_COM_PORT_PART occur[%d]\n", m_comport_count));
  PostToDialog(WM_USER_PROG_SETUP, static_cast<msg::WPARAM>(m_comport_count), CHECK_COM_PORT_PART);
  Probe(false);
}

// The start shared by an upgrade and a device check: the port made ours, the
// status line, the candidate ports.
void CUpgradeWorker::BeginPortSearch() {
  port_.Reset();
  port_.SetOwner(Handle());
  PostToDialog(WM_USER_STATIC_LOG_CTRL, 0, text::kInitInProgress);
  EngineInfoSink log(*this);
  candidatePorts_ = seams_.searchPorts(log);
  m_comport_count = static_cast<std::int32_t>(candidatePorts_.size());
}

void CUpgradeWorker::OnAtLogControl(msg::LPARAM request) {
  // A shown log can be hidden at any time, even after development mode was turned off. Showing it,
  // like toggling the dump, needs development mode.
  if (request == kAtLogShowHide) {
    if (atLogVisible_) {
      atLogVisible_ = false;
      atLog_.Show(false);
    } else if (developmentMode_) {
      atLogVisible_ = true;
      atLog_.Show(true);
    }
  } else if (request == kAtLogToggleDump && developmentMode_) {
    download_.ToggleDump();
  }
}

void CUpgradeWorker::OnDevMode(msg::LPARAM request) {
  if (request == kDevModeOff) {
    developmentMode_ = false;
    // Leaving development mode also drops a picked port, so the next upgrade searches again.
    userSelectedPort_ = false;
  } else if (request == kDevModeOn) {
    developmentMode_ = true;
  }
}

void CUpgradeWorker::OnPortSetup() {
  if (userSelectedPort_) return;
  userSelectedPort_ = true;
  const auto choice = seams_.portDialog(portName_, baudRate_);
  if (!choice) {
    userSelectedPort_ = false;
    return;
  }
  portName_ = choice->portName;
  baudRate_ = static_cast<std::int32_t>(std::strtol(platform::Utf16ToUtf8(choice->baudText).c_str(), nullptr, 10));
  Info(Format("[%s]port, [%d]baud rate selected\n", PortNameText().c_str(), baudRate_));
  const std::u16string name = portName_;
  const std::int32_t baud = baudRate_;
  (void)PortSelectedMessage::Send(dialog_, name, baud);
}

void CUpgradeWorker::SelectPort(const std::u16string& portName, std::int32_t baudRate) {
  // The engine's state belongs to its thread; run the store there.
  Loop().InvokeSync([&] {
    portName_ = portName;
    baudRate_ = baudRate;
    Info(Format("user select [%s]port, [%d]baud rate \n", PortNameText().c_str(), baudRate_));
    // Holds for one run: ResetRunState() clears it, and with it the choice.
    userSelectedPort_ = true;
  });
}

void CUpgradeWorker::SaveSettings() { settings_.SavePort(portName_, baudRate_); }

IImageReporter& CUpgradeWorker::Reporter() { return *imageReporter_; }

// ---------------------------------------------------------------- serial notifications

void CUpgradeWorker::OnComNotify(msg::WPARAM code, msg::LPARAM value) {
  switch (code) {
    case COM_RX_DATA: OnReceivedData(); break;
    case WM_PORT_OPEN_CONTROL:
      // The result of an opening that Disconnect has written off is stale.
      if (pendingOpens_ == 0) break;
      --pendingOpens_;
      if (value == 0)
        OnPortOpened();
      else
        OnPortNotOpened(static_cast<std::uint32_t>(value));
      break;
    case COM_DSR_CHANGE:
      // A DSR drop while the dialogue expects a reset comes from the phone restarting and must not
      // end the run as a pulled cable would.
      if (value == 0 && !dialogue_.ExpectsReset()) OnCableLost();
      break;
    case COM_WAIT_FAIL:
      // Only failure code 5 during an expected reset is taken as the reset itself. Other wait
      // failures change nothing here.
      if (value == 5 && dialogue_.ExpectsReset()) dialogue_.OnResetDetected();
      break;
    default: break;
  }
}

void CUpgradeWorker::OnReceivedData() {
  for (int i = 0; i < kItemsPerNotification; ++i) {
    // Asked again for each item, because handling the previous line may have switched the port
    // from lines to frames.
    if (port_.ReceiveMode() == 0) {
      const int length = port_.ReadLine(receiveBuffer_.data());
      if (length <= 0) return;
      dialogue_.OnLine(
          std::string(reinterpret_cast<const char*>(receiveBuffer_.data()), static_cast<std::size_t>(length)));
    } else {
      const int length = port_.ReadFrame(receiveBuffer_.data());
      if (length <= 0) return;
      // Frames that arrive before the upgrade command was given are taken off the port and
      // dropped, so the download does not see them.
      if (dialogue_.UpgradeCommandGiven())
        download_.OnFrame(std::span<const std::uint8_t>(receiveBuffer_.data(), static_cast<std::size_t>(length)));
    }
  }
}

void CUpgradeWorker::OnCableLost() {
  port_.SuspendReader();
  seams_.cableLostWarning();
  KillTimer(IDT_SETUP_RESPONSE);
  KillTimer(IDT_WRITE_RESPONSE);
  KillTimer(IDT_FINISH_RESPONSE);
  Info("Connection Cable is deleted\r\n", kColourRed);
  dialogue_.OnCableLost();
  download_.Reset();
  m_nCurConnectRetry = 0;
  // Code 0 enables the dialog's buttons without a text, as the user has already had the cable
  // warning.
  Disconnect(0);
}

void CUpgradeWorker::OnTimer(msg::UINT_PTR id) {
  switch (id) {
    case IDT_CONNECT_RESPONSE: OnConnectResponseExpired(); break;
    case IDT_PORT_SEARCH: OnPortSearchExpired(); break;
    case IDT_WAIT_COM_RESTORE: OnWaitComRestoreExpired(); break;
    // The three response timers share one handler, which gets no id: the download has to know from
    // its own state what it was waiting for.
    case IDT_SETUP_RESPONSE:
    case IDT_WRITE_RESPONSE:
    case IDT_FINISH_RESPONSE: download_.OnResponseTimer(); break;
    default: dialogue_.OnTimer(id); break;
  }
}

// ---------------------------------------------------------------- Disconnect

void CUpgradeWorker::ResetRunState() {
  download_.Reset();  // first: its request worker reads the image
  image_.ReleaseImage();
  phase_ = Phase::CheckComPort;
  m_nCurConnectRetry = 0;
  reconnectCount_ = 0;
  pendingOpens_ = 0;
  run_.reset();
  userSelectedPort_ = false;
  // The AT log's visibility is not run state: the window stays as it is, and
  // the flag follows it, so that the next show/hide request hides a shown log.
  dialogue_.Reset();
  candidatePorts_.clear();
}

void CUpgradeWorker::Disconnect(int code) {
  if (port_.IsOpen()) {
    if (port_.Close()) {
      dialogue_.OnPortClosed();
      Info(PortNameText() + " Port Closed\n");
      // Forgotten with the port, so that a later run does not start from the boot record of a
      // phone that is gone.
      dialogue_.Phone().boot = bsp_info_s{};
    } else {
      Info(Format("[%s] close fail", PortNameText().c_str()), kColourRed);
    }
  }
  ResetRunState();
  for (msg::UINT_PTR id : {IDT_BOOT_LOADER_TIMER_TEMP, IDT_CONNECT_RESPONSE, IDT_WAIT_COM_RESTORE, IDT_SETUP_RESPONSE,
                           IDT_WRITE_RESPONSE, IDT_PORT_SEARCH, IDT_FINISH_RESPONSE})
    KillTimer(id);
  // Our own guards end with the run too, without lines of their own.
  for (msg::UINT_PTR id : {IDT_VERSION_STEPS_GUARD, IDT_START_GUARD, IDT_UPGRADE_REPEAT}) msg::KillTimer(Handle(), id);
  Info(Format("Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur[%d]\n", code));
  // A device check that found nothing passes -1 from FinishSearch(): the buttons are left alone
  // and the dialog learns the outcome from the search result.
  if (code != -1) msg::SendMessage(dialog_, WM_USER_BTN_CTRL, BTN_ENABLE, code);
}

// ---------------------------------------------------------------- port search

void CUpgradeWorker::ProgressAndAdvance() {
  PostToDialog(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
  // This counter is also the position of the search: Probe() derives both the port and the baud
  // rate from it.
  ++m_nCurConnectRetry;
}

// False when the port would not close (no thread to close it on); it then
// stays open, and the next open of the port reports the failure, so callers
// go on as after a close.
bool CUpgradeWorker::ClosePortIfOpen() {
  if (!port_.IsOpen()) return true;
  if (!port_.Close()) return false;
  dialogue_.OnPortClosed();
  Info(PortNameText() + " Port Closed\n");
  return true;
}

void CUpgradeWorker::Probe(bool upgradeVariant) {
  if (upgradeVariant) {
    Info("WM_USER_STATIC_LOG_CTRL IDS_INIT_IN_PROGRESS occur\n");
    PostToDialog(WM_USER_STATIC_LOG_CTRL, 0, text::kInitInProgressProbe);
  }
  Info(Format("com_port_test() - WM_USER_PROG_PROC occur[%d]\n", m_nCurConnectRetry));
  PostToDialog(WM_USER_PROG_PROC, 0, m_nCurConnectRetry);
  // Without candidates this is 0 >= 0, so the search finishes here and the division by the port
  // count below is not reached.
  if (m_nCurConnectRetry >= kProbesPerPort * m_comport_count) {
    FinishSearch(upgradeVariant);
    return;
  }
  // With 3 ports, probes 0 to 2 are pass 0 at 115200 and probes 3 to 5 are pass 1 at 460800. Probe
  // 7 is pass 2, again at 115200, on the port at index 1. The search ends at probe 18.
  const std::int32_t pass = m_nCurConnectRetry / m_comport_count;
  const bool low = pass % 2 == 0;
  Info(Format("%s = m_nCurConnectRetry:[%d] m_comport_count:[%d] \n", low ? "115200" : "460800", m_nCurConnectRetry,
              m_comport_count));
  portName_ = candidatePorts_[static_cast<std::size_t>(m_nCurConnectRetry % m_comport_count)].port_name;
  Info(Format("TRY %s\n", PortNameText().c_str()));
  // The search goes on from the result of this opening. A port that failed to open, a silent phone
  // and a confirmed one all lead to IDT_WAIT_COM_RESTORE, whose expiry probes again.
  OpenPort(low ? kLowBaud : kHighBaud);
}

void CUpgradeWorker::FinishSearch(bool upgradeVariant) {
  KillTimer(IDT_WAIT_COM_RESTORE);
  KillTimer(IDT_PORT_SEARCH);
  Info("port search complete\n");
  phase_ = Phase::Upgrade;
  int found = 0;
  for (const auto& port : candidatePorts_) {
    if (!port.found) continue;
    ++found;
    portName_ = port.port_name;
    baudRate_ = port.baud_rate;
  }
  if (found == 1) {
    (void)ClosePortIfOpen();  // see ClosePortIfOpen
    if (upgradeVariant) {
      Connect();
      return;
    }
    phoneFound_ = true;
    if (msg::SendMessage(dialog_, WM_USER_SEARCH_RESULT, 1, 0) == 0) return;
    if (DeviceCheckRun()) {
      run_.reset();
      return;
    }
    Connect();
    return;
  }
  Info(Format("orblink_count = [%d]\n", found));
  if (found > 1) {
    Disconnect(0);
    // The upgrade variant reports the number too, so the dialog can say
    // why nothing happened.
    msg::SendMessage(dialog_, WM_USER_SEARCH_RESULT, static_cast<msg::WPARAM>(found), 0);
    return;
  }
  Disconnect(upgradeVariant ? 0 : -1);
  msg::SendMessage(dialog_, WM_USER_SEARCH_RESULT, 0, 0);
}

void CUpgradeWorker::OpenPort(std::int32_t baudRate) {
  baudRate_ = baudRate;
  // Counted before Open(), so that a result arriving at once is already expected by OnComNotify()
  // and not dropped as stale.
  ++pendingOpens_;
  // The outcome arrives as WM_PORT_OPEN_CONTROL (OnComNotify). An opening
  // that could not even start (no reader thread) would never report: report
  // it the same way, so the search or the connection goes on as for a port
  // that failed to open.
  if (!port_.Open(portName_, static_cast<std::uint32_t>(baudRate_), 8, kParityNone, 1))
    msg::PostMessage(Handle(), WM_COM_NOTIFY, WM_PORT_OPEN_CONTROL, static_cast<msg::LPARAM>(kOpenNotStarted));
}

void CUpgradeWorker::Connect() {
  // While the phone resets into download mode its port may be gone for a
  // while: the download agent's timer bounds that wait, not the openings.
  if (reconnectCount_ >= kMaxConnects && !dialogue_.AwaitingDownloadMode()) {
    KillTimer(IDT_CONNECT_RESPONSE);
    Info("AT reTranmit Counter overflow\n");
    Info("Upgrade procedure fail..\n");
    reconnectCount_ = 0;
    Disconnect(text::kConnectionFailed);
    return;
  }
  // For a picked port the rate alternates with the retry count, whatever rate was selected: 115200
  // for counts 0, 2, 4 and 460800 for 1, 3, 5. A port found by the search keeps the rate at which
  // the phone answered, and a wait for download mode keeps the current one.
  if (userSelectedPort_ && !dialogue_.AwaitingDownloadMode())
    OpenPort(reconnectCount_ % 2 == 1 ? kHighBaud : kLowBaud);
  else
    OpenPort(baudRate_);
}

void CUpgradeWorker::OnPortOpened() {
  Info(Format("%s , baud[%d] Port Open Success\n", PortNameText().c_str(), baudRate_));
  // This opening belongs to a dialogue already under way. Begin() would start it over, so the
  // dialogue is told to go on instead, and no response timer is armed here.
  if (dialogue_.AwaitingDownloadMode()) {
    dialogue_.OnReopenedInDownloadMode();
    return;
  }
  dialogue_.Begin(baudRate_);
  if (phase_ == Phase::Upgrade)
    ArmTimer(IDT_CONNECT_RESPONSE, kConnectResponseMs);
  else
    ArmTimer(IDT_PORT_SEARCH, kPortSearchMs);
}

void CUpgradeWorker::OnPortNotOpened(std::uint32_t error) {
  Info(Format("%s , baud[%d] Port Open fail err-code[%u]\n", PortNameText().c_str(), baudRate_, error));
  // In the search a failed opening uses up one probe. In the upgrade phase the attempt is counted
  // later, when the restore wait expires.
  if (phase_ == Phase::CheckComPort) {
    ProgressAndAdvance();
    Info(Format("WM_PORT_OPEN_CONTROL - WM_USER_PROG_PROC 1 occur[%d]\n", m_nCurConnectRetry));
  }
  // Closed directly, since ClosePortIfOpen() would skip a port that does not count as open. The
  // dialogue was not begun on this opening and is not told.
  if (port_.Close())
    Info(PortNameText() + " Port Closed\n");
  else
    Info("PORT close fail\n");
  // In the upgrade phase a failed opening takes the same way as a silent phone: the response time,
  // then the restore wait, then the next Connect().
  if (phase_ == Phase::Upgrade)
    ArmTimer(IDT_CONNECT_RESPONSE, kConnectResponseMs);
  else
    ArmTimer(IDT_WAIT_COM_RESTORE, kWaitComRestoreMs);
}

void CUpgradeWorker::OnConnectResponseExpired() {
  KillTimer(IDT_CONNECT_RESPONSE);
  (void)ClosePortIfOpen();  // see ClosePortIfOpen
  ArmTimer(IDT_WAIT_COM_RESTORE, kWaitComRestoreMs);
}

void CUpgradeWorker::OnPortSearchExpired() {
  KillTimer(IDT_PORT_SEARCH);
  // A phone that did not answer may have left a write pending; it is given up before the port is
  // closed.
  port_.AbortWrite();
  Info("IDT_PORT_SEARCH timer expire\n");
  ProgressAndAdvance();
  Info(Format("IDT_PORT_SEARCH - WM_USER_PROG_PROC occur[%d]\n", m_nCurConnectRetry));
  (void)ClosePortIfOpen();  // see ClosePortIfOpen
  ArmTimer(IDT_WAIT_COM_RESTORE, kWaitComRestoreMs);
}

void CUpgradeWorker::OnWaitComRestoreExpired() {
  KillTimer(IDT_WAIT_COM_RESTORE);
  if (phase_ == Phase::Upgrade) {
    ++reconnectCount_;
    Connect();
  } else {
    Probe(UpgradeRun());
  }
}

// ---------------------------------------------------------------- the AT dialogue's requests

void CUpgradeWorker::OnProbeHardwareVersion(const bsp_info_s& boot) {
  // The count is tested first because the index below is taken modulo it. A phone with another
  // family or standard leaves the port unmarked, and the search does not count it.
  if (m_comport_count <= 0 || boot.family != 'S' || boot.standard != 'A') return;
  // The same index Probe() used to open this port. It holds only until the counter advances, so
  // this must run before OnProbeConfirmed().
  auto& port = candidatePorts_[static_cast<std::size_t>(m_nCurConnectRetry % m_comport_count)];
  port.found = true;
  port.baud_rate = baudRate_;
}

void CUpgradeWorker::OnProbeConfirmed() {
  KillTimer(IDT_PORT_SEARCH);
  ProgressAndAdvance();
  Info(Format("AT_PARSING__HWVER_OK - WM_USER_PROG_PROC 2 occur[%d]\n", m_nCurConnectRetry));
  (void)ClosePortIfOpen();  // see ClosePortIfOpen
  // A confirmed phone does not end the search. The remaining probes still run, as that is how a
  // second phone is noticed and the run refused in FinishSearch().
  ArmTimer(IDT_WAIT_COM_RESTORE, kWaitComRestoreMs);
}

void CUpgradeWorker::SwitchTo460800() {
  Info(Format("Change Baud rate %d -> 460800\r", baudRate_), kColourRed);
  if (baudRate_ == kHighBaud) return;
  // Kept in step with the port, because ReopenPort() and later connections open at this rate.
  baudRate_ = kHighBaud;
  // A failed change is logged by the port, which it also closes: the engine
  // then sees the phone go silent and its timers take over.
  (void)port_.PortModifyBaudrate(kHighBaud);
}

void CUpgradeWorker::StartDownload() { download_.Start(dialogue_.Phone().boot.valid); }

// ---------------------------------------------------------------- version rules

bool CUpgradeWorker::RunVersionChecks() {
  VersionRuleReporter reporter(*this);
  const RunRequest options = run_.value_or(RunRequest{});
  const PhoneVersions& phone = dialogue_.Phone();
  const std::uint64_t imageSize = image_.Size();

  if (!phone.stack.emergency && !CheckMmiVersion(image_.MmiRecord(), phone.mmi, developmentMode_, reporter)) {
    if (!options.forceMmi) {
      Info("@@check_mmi_version false\n", kColourRed);
      Disconnect(0);
      return false;
    }
    Info("@@강제 업그레이드 합니다\n", kColourRed);
  }
  // A refused stack check ends the upgrade like a refused MMI check; the
  // downgrade option ("force MMI") overrides both.
  const StackVerdict stack = CheckStackVersion(image_.StackRecord(), phone.stack, developmentMode_, reporter);
  if (!stack.accepted) {
    if (!options.forceMmi) {
      PostToDialog(WM_USER_BTN_CTRL, BTN_ENABLE, stack.refusalText);
      Info("@@check_stack_version false\n", kColourRed);
      Disconnect(0);
      return false;
    }
    Info("@@강제 업그레이드 합니다\n", kColourRed);
  }
  DownloadPlan plan;
  const bool bootAccepted =
      CheckBootVersion(image_.BootRecord(), phone.boot, developmentMode_, imageSize, plan, reporter);
  if (!bootAccepted && !options.forceBootloader) {
    Info("@@check_bsp_version false\n", kColourRed);
    Disconnect(0);
    return false;
  }
  if (options.forceBootloader) plan = ForceBootloaderPlan(imageSize, reporter);
  download_.SetPlan(plan);
  return true;
}

}  // namespace zr::upgrader
