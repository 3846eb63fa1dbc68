#include "upgrader/ui/UpgraderDlg.h"

#include "upgrader/device/Com.h"
#include "upgrader/ui/BitmapButton.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

#include "platform/codepage/CodePage.h"
#include "platform/messages/MessagePayload.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace zr::upgrader {

namespace {

// Messages of our own: the engine thread's boxes and port dialog, sent to
// the dialog so that their widgets run on the GUI thread. w points to the
// request, which lives on the sender's stack while it waits.
struct PortDialogRequest {
  std::u16string currentPort;
  std::int32_t currentBaud = 0;
  std::optional<PortChoice> choice;
};
using EngineBoxMessage = msg::PointerMessage<msg::WM_USER + 0x1000, const BoxRequest>;
using EnginePortDialogMessage = msg::PointerMessage<msg::WM_USER + 0x1001, PortDialogRequest>;
// The serial port's cable-lost warning, from a thread of its own.
using CableLostBoxMessage = msg::PointerMessage<msg::WM_USER + 0x1002, const BoxRequest>;

// The status line: light grey text on dark grey.
const QColor kStatusText(230, 230, 230);
const QColor kStatusBackground(97, 97, 97);

// Places of the controls the resource leaves where it drew them.
const QRect kWebAreaPlace(20, 20, 260, 60);
// The development controls share the free strip of the right-hand panel
// below the status box (the option boxes that are never shown sit under
// the one that is).
const QRect kPortSetupEnginePlace(223, 414, 95, 25);
const QRect kPortSetupDialogPlace(323, 414, 95, 25);
const QRect kForceBootloaderPlace(223, 385, 320, 18);
const QRect kDowngradePlace(223, 385, 320, 18);
const QRect kForceStackPlace(223, 385, 320, 18);
const QRect kHiddenLabelPlace(20, 380, 100, 17);

constexpr int kReadyProgress = 0;
constexpr int kDeviceCheckStartProgress = 10;
constexpr int kDeviceCheckCountedProgress = 100;
constexpr int kLegacyPhonesForSearchResult = 2;
constexpr int kLegacyProgressRange = 100;
constexpr int kInitialProgressRange = 100;
// The legacy run's bar once the whole image is written.
const QColor kLegacyCompletedBar(50, 106, 197);

QString ToQ(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

QString ControlName(ControlId id) { return QString::number(static_cast<int>(id)); }

template <typename W>
W* Place(W* widget, ControlId id, const QRect& place) {
  widget->setObjectName(ControlName(id));
  widget->setGeometry(place);
  return widget;
}

// QProgressBar takes int: a 32-bit range of the engine is clamped to it
// (the engine's ranges are segment counts, far below that).
int ClampToInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

}  // namespace

// The image code's reports while the dialog prepares an image, on the
// dialog's thread: the same boxes as the engine's button messages.
class CORBLINK_UPGRADERDlg::PrepareReporter final : public IImageReporter {
 public:
  explicit PrepareReporter(CORBLINK_UPGRADERDlg& dialog) : dialog_(dialog) {}
  void Log(const LogLine& line) override { dialog_.atLog_.Log(line); }
  void ButtonControl(int text) override { dialog_.OnButtonControl(BTN_ENABLE, text); }
  void FailUpgrade(int text) override { dialog_.OnButtonControl(BTN_ENABLE, text); }
  void ShowInformation(std::u16string_view text) override {
    dialog_.ShowBox(BoxRequest{std::u16string(text), u"", BoxIcon::Information, BoxButtons::Ok, {}});
  }

 private:
  CORBLINK_UPGRADERDlg& dialog_;
};

CORBLINK_UPGRADERDlg::CORBLINK_UPGRADERDlg(UpgraderDlgParts parts, QWidget* parent)
    : QDialog(parent),
      msg::Window(*parts.loop),
      parts_(std::move(parts)),
      loop_(*parts_.loop),
      world_(*parts_.world),
      atLog_(*parts_.atLog),
      boxes_(*parts_.boxes),
      legacy_(*parts_.legacy) {
  setObjectName(QStringLiteral("102"));
  // Modal to itself only, as a dialog without an owner is: exec() must not
  // block the AT log window, which lives beside it for the program's life.
  setWindowModality(Qt::WindowModal);
  CreateControls();
  CreateShortcuts();
  legacy_.Attach(*this);
}

CORBLINK_UPGRADERDlg::~CORBLINK_UPGRADERDlg() {
  legacy_.Shutdown();
  DestroyWindow();
  SetMessageBoxFunction({});
  // An engine still running is closed and joined by CUpgradeProc; sends it
  // makes to this window meanwhile return 0.
  proc_.reset();
}

msg::HWND CORBLINK_UPGRADERDlg::EngineWindow() const {
  if (parts_.engineStandIn) return parts_.engineStandIn;
  return proc_ ? proc_->EngineWindow() : msg::HWND();
}

CUpgradeWorker* CORBLINK_UPGRADERDlg::Engine() const { return proc_ ? proc_->Worker() : nullptr; }

// ---------------------------------------------------------------- start-up

void CORBLINK_UPGRADERDlg::CreateControls() {
  open_ = Place(new CBitmapButton(QStringLiteral("&OPEN_"), this), IDC_OPEN, QRect(550, 268, 79, 25));
  start_ = Place(new CBitmapButton(QStringLiteral("&START_"), this), IDC_START, QRect(549, 365, 79, 25));
  exit_ = Place(new CBitmapButton(QStringLiteral("&EXIT_"), this), IDC_EXIT, QRect(550, 415, 79, 25));
  path_ = Place(new QLineEdit(this), IDC_PATH, QRect(223, 270, 322, 21));
  status_ = Place(new QLabel(this), IDC_STATUS, QRect(297, 305, 260, 17));
  status_->setAutoFillBackground(true);
  QPalette statusColours = status_->palette();
  statusColours.setColor(QPalette::WindowText, kStatusText);
  statusColours.setColor(QPalette::Window, kStatusBackground);
  status_->setPalette(statusColours);
  progress_ = Place(new QProgressBar(this), IDC_PROGRESS, QRect(297, 326, 270, 10));
  progress_->setTextVisible(false);
  // The control's own range until the engine sets one.
  ProgressRange initial;
  initial.maximum = kInitialProgressRange;
  SetProgressRange(initial);
  webArea_ = Place(new QWidget(this), IDC_WEB_AREA, kWebAreaPlace);
  webArea_->hide();
  portSetupEngine_ =
      Place(new QPushButton(QStringLiteral("Port Setup"), this), IDC_PORT_SETUP_ENGINE, kPortSetupEnginePlace);
  portSetupDialog_ =
      Place(new QPushButton(QStringLiteral("Port Setup"), this), IDC_PORT_SETUP_DIALOG, kPortSetupDialogPlace);
  forceBootloader_ = Place(new QCheckBox(QStringLiteral("Forced Bootloader upgrade enable"), this),
                           IDC_FORCE_BOOTLOADER, kForceBootloaderPlace);
  downgrade_ = Place(new QCheckBox(QStringLiteral("Downgrade enable"), this), IDC_DOWNGRADE, kDowngradePlace);
  forceStack_ =
      Place(new QCheckBox(QStringLiteral("Forced Stack upgrade activation"), this), IDC_FORCE_STACK, kForceStackPlace);
  hiddenLabel_ = Place(new QLabel(this), IDC_HIDDEN_LABEL, kHiddenLabelPlace);
  for (QWidget* w : {static_cast<QWidget*>(portSetupEngine_), static_cast<QWidget*>(portSetupDialog_),
                     static_cast<QWidget*>(forceBootloader_), static_cast<QWidget*>(downgrade_),
                     static_cast<QWidget*>(forceStack_), static_cast<QWidget*>(hiddenLabel_)}) {
    w->hide();
  }
  // The three hidden twins of the bitmap buttons: never shown or enabled.
  const std::pair<ControlId, const char*> twins[] = {
      {IDC_START_HIDDEN, "&START___"}, {IDC_OPEN_HIDDEN, "&OPEN___"}, {IDC_EXIT_HIDDEN, "&EXIT___"}};
  for (const auto& [id, caption] : twins) {
    auto* twin = Place(new QPushButton(QString::fromLatin1(caption), this), id, QRect(0, 0, 0, 0));
    twin->setEnabled(false);
    twin->hide();
  }
  for (QPushButton* b : {portSetupEngine_, portSetupDialog_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(open_, &QAbstractButton::clicked, this, [this] { OnOpen(); });
  connect(start_, &QAbstractButton::clicked, this, [this] { OnStart(); });
  connect(exit_, &QAbstractButton::clicked, this, [this] { OnExit(); });
  connect(portSetupEngine_, &QAbstractButton::clicked, this, [this] { OnPortSetupEngine(); });
  connect(portSetupDialog_, &QAbstractButton::clicked, this, [this] { OnPortSetupDialog(); });
  // The option boxes' ticks are the user's input: kept in the state.
  connect(forceBootloader_, &QCheckBox::toggled, this, [this](bool on) { state_.forceBootloader = on; });
  connect(downgrade_, &QCheckBox::toggled, this, [this](bool on) { state_.downgrade = on; });
  RefreshControls();
}

void CORBLINK_UPGRADERDlg::CreateShortcuts() {
  const auto add = [this](const QKeySequence& keys, auto action) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { OnAtLogShowHide(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { OnToggleDump(); });
  add(QKeySequence(Qt::Key_F1), [this] { OnAbout(); });
  const DevKeySequence::Key order[] = {DevKeySequence::Key::First, DevKeySequence::Key::Second,
                                       DevKeySequence::Key::Third, DevKeySequence::Key::Fourth};
  for (std::size_t i = 0; i < parts_.settings.developmentKeys.size(); ++i) {
    const auto letter = static_cast<Qt::Key>(Qt::Key_A + (parts_.settings.developmentKeys[i] - 'A'));
    const DevKeySequence::Key key = order[i];
    add(QKeySequence(Qt::CTRL | letter), [this, key] { OnDevelopmentKey(key); });
  }
}

bool CORBLINK_UPGRADERDlg::InitDialog() {
  // 1-2: icon; control 1015 hidden; "About" lives in the context menu and F1.
  setWindowIcon(Icon152());
  // 3: the engine thread.
  StartEngine();
  // 4: the controls are placed; files may be dropped.
  setAcceptDrops(true);
  // 7: fixed size; counts and flags cleared; START and OPEN enabled.
  setFixedSize(kWidth, kHeight);
  state_ = WindowState{};
  SetMode(WindowMode::Idle);
  // 5: development mode from the profile is switched on as the key sequence
  // does it, so that the engine knows and the controls look the same.
  if (parts_.settings.development == 1)
    SetDevelopmentMode(true);
  else
    SetTitle(kPlainTitle);
  // 9: the battery warning; Cancel ends the program.
  BoxRequest warning = DialogWarning(text::kBatteryWarning);
  warning.buttons = BoxButtons::OkCancel;
  if (boxes_.Show(warning) == BoxAnswer::Cancel) {
    ExitProgram(0);
    return false;
  }
  return true;
}

void CORBLINK_UPGRADERDlg::StartEngine() {
  const msg::HWND self = Handle();
  // The cable-lost warning comes on a thread of its own; its box is shown
  // here and that thread waits for it.
  SetMessageBoxFunction([self](const std::u16string& text, const std::u16string& caption) {
    BoxRequest box{text, caption, BoxIcon::Warning, BoxButtons::Ok, {}};
    (void)CableLostBoxMessage::Send(self, box);
  });
  if (parts_.engineStandIn) return;
  proc_ = std::make_unique<CUpgradeProc>(Handle(), world_.Seams(atLog_, EngineBoxesOnThisThread()), world_.Clock());
  proc_->Start();
}

EngineBoxes CORBLINK_UPGRADERDlg::EngineBoxesOnThisThread() {
  const msg::HWND self = Handle();
  EngineBoxes boxes;
  boxes.cableLostWarning = [] { ShowCableLostWarning(); };
  boxes.messageBox = [self](std::u16string_view text) {
    BoxRequest box{std::u16string(text), u"", BoxIcon::Information, BoxButtons::Ok, {}};
    (void)EngineBoxMessage::Send(self, box);
  };
  boxes.portDialog = [self](std::u16string_view port, std::int32_t baud) {
    PortDialogRequest request{std::u16string(port), baud, std::nullopt};
    (void)EnginePortDialogMessage::Send(self, request);
    return request.choice;
  };
  return boxes;
}

// ---------------------------------------------------------------- helpers

void CORBLINK_UPGRADERDlg::SetTitle(const std::u16string& title) { setWindowTitle(ToQ(TitleWithVersion(title))); }

void CORBLINK_UPGRADERDlg::RefreshControls() {
  const WindowControls c = ControlsFor(state_);
  open_->setEnabled(c.open);
  start_->setEnabled(c.start);
  exit_->setEnabled(c.exit);
  path_->setEnabled(c.path);
  forceBootloader_->setEnabled(c.forceBootloader && c.developmentShown);
  downgrade_->setEnabled(c.forceBootloader);
  portSetupEngine_->setEnabled(c.portSetupEngine);
  // The dialog's own port choice hands the port to the engine directly,
  // which is safe only while the engine is idle.
  portSetupDialog_->setEnabled(c.portSetupDialog);
  for (QWidget* w : {static_cast<QWidget*>(portSetupEngine_), static_cast<QWidget*>(portSetupDialog_),
                     static_cast<QWidget*>(forceBootloader_)})
    w->setVisible(c.developmentShown);
  forceBootloader_->setChecked(state_.forceBootloader);
  downgrade_->setChecked(state_.downgrade);
}

void CORBLINK_UPGRADERDlg::SetMode(WindowMode mode) {
  state_.mode = mode;
  RefreshControls();
}

void CORBLINK_UPGRADERDlg::ToRest() {
  // START comes back with the rest: a refusal of the legacy check belongs
  // to the image that was checked.
  state_.startRefused = false;
  SetMode(WindowMode::Idle);
}

void CORBLINK_UPGRADERDlg::SetProgressRange(const ProgressRange& range) {
  progressRange_ = range;
  // QProgressBar's range is int already, so the 16-bit and 32-bit forms
  // (range.wide) set the same control. An empty range (no candidate port)
  // would make the control animate as busy: it shows an empty bar instead.
  if (range.Empty())
    progress_->setRange(ClampToInt(range.minimum), ClampToInt(range.minimum) + 1);
  else
    progress_->setRange(ClampToInt(range.minimum), ClampToInt(range.maximum));
  progress_->setValue(progress_->minimum());
}

void CORBLINK_UPGRADERDlg::SetProgressPosition(std::int64_t position) {
  // The control ignores a position outside its range, which would leave the
  // bar where it was.
  progress_->setValue(ClampToInt(ClampToRange(progressRange_, position)));
}

void CORBLINK_UPGRADERDlg::SetStatusText(int number) {
  if (const char16_t* text = FindUpgraderText(number)) status_->setText(ToQ(text));
}

void CORBLINK_UPGRADERDlg::ShowBox(const BoxRequest& box) { (void)boxes_.Show(box); }

BoxRequest CORBLINK_UPGRADERDlg::SearchWarning(int number) const {
  BoxRequest box = DialogWarning(number);
  if (number == text::kNotConnected) box.text = WithPortProblems(box.text, portProblems_.Problems());
  return box;
}

void CORBLINK_UPGRADERDlg::FieldsToControls() { path_->setText(imagePath_); }

void CORBLINK_UPGRADERDlg::ControlsToFields() { imagePath_ = path_->text(); }

// ---------------------------------------------------------------- commands

void CORBLINK_UPGRADERDlg::OnOpen() {
  if (!ControlsFor(state_).open) return;
  (void)ChooseImage(false);
}

bool CORBLINK_UPGRADERDlg::ChooseImage(bool automatic) {
  ControlsToFields();
  if (!automatic) {
    const auto chosen = boxes_.ChooseImageFile(lastPath_.toStdU16String());
    if (!chosen) return false;
    imagePath_ = ToQ(*chosen);
    lastPath_ = QFileInfo(imagePath_).absolutePath();
  }
  if (!PrepareChosenImage(true)) return false;
  status_->setText(QStringLiteral("Ready to Start"));
  SetProgressPosition(kReadyProgress);
  if (AtRest(state_.mode)) SetMode(WindowMode::ImageReady);
  return true;
}

bool CORBLINK_UPGRADERDlg::PrepareChosenImage(bool enableStart) {
  world_.Image().SetPath(imagePath_.toStdString());
  FieldsToControls();
  if (enableStart) {
    state_.startRefused = false;
    RefreshControls();
  }
  PrepareReporter reporter(*this);
  return world_.Image().PrepareImage(CurrentImageOptions(), reporter);
}

void CORBLINK_UPGRADERDlg::OpenImagePath(const QString& path) {
  imagePath_ = QFileInfo(path).absoluteFilePath();
  lastPath_ = QFileInfo(imagePath_).absolutePath();
  FieldsToControls();
  (void)ChooseImage(true);
}

void CORBLINK_UPGRADERDlg::OnStart() {
  // A second START while a run is under way has nothing to start.
  if (!ControlsFor(state_).start) return;
  StartNow();
}

void CORBLINK_UPGRADERDlg::StartNow() {
  // At rest, or the continuation's device check has just found one phone;
  // the legacy worker's thread may outlive the run's end by a moment.
  if (!(AtRest(state_.mode) || state_.mode == WindowMode::Checking) || legacy_.Running()) return;
  ControlsToFields();
  // A legacy image before any legacy phone was counted: the engine takes no
  // legacy image, so look for the older phone first and continue with it.
  if (!state_.continueWithNextPhone && state_.legacyCount == 0 && world_.Image().IsLegacy())
    state_.continueWithNextPhone = true;
  if (state_.continueWithNextPhone) {
    SetMode(WindowMode::Checking);
    msg::SetTimer(Handle(), kDeviceCheckTimer, kDeviceCheckMs);
    return;
  }
  if (state_.legacyCount != 0) {
    // As the ZR-MAX start: START counts as pressed, so switching
    // development mode on keeps the option boxes as they are now.
    state_.startPressed = true;
    legacy_.Start(std::exchange(state_.legacyImageChecked, false));
    return;
  }
  if (imagePath_.isEmpty()) {
    ShowBox(DialogWarning(text::kSelectFile));
    return;
  }
  SetProgressPosition(0);
  portProblems_.Clear();
  state_.startPressed = true;
  // From here until the run ends, Exit asks first: the AT dialogue may be
  // switching the phone into download mode before the download's range
  // arrives.
  SetMode(WindowMode::Searching);
  RunRequest request;
  request.forceBootloader = state_.forceBootloader;
  request.forceMmi = state_.downgrade;
  CUpgradeWorker* engine = Engine();
  if (!engine) {
    // A stand-in for the engine takes the request's bits.
    msg::PostMessage(EngineWindow(), WM_USER_START_UPGRADE, 0, StartBitsOf(request));
    return;
  }
  // The image is read and checked once, here; a refusal has shown its box
  // and put the window at rest.
  request.image = ReadImageForRun();
  if (request.image) engine->StartUpgrade(std::move(request));
}

std::shared_ptr<const PreparedImage> CORBLINK_UPGRADERDlg::ReadImageForRun() {
  FirmwareImage file;
  file.SetPath(imagePath_.toStdString());
  PrepareReporter reporter(*this);
  if (!file.LoadImage(CurrentImageOptions(), reporter)) return nullptr;
  return std::make_shared<const PreparedImage>(file.TakePrepared());
}

ImageOptions CORBLINK_UPGRADERDlg::CurrentImageOptions() const {
  ImageOptions options;
  options.developmentMode = state_.development;
  options.downgrade = state_.downgrade;
  options.phoneFound = state_.zrMaxPhoneFound;
  return options;
}

void CORBLINK_UPGRADERDlg::OnExit() {
  switch (ExitActionFor(state_.mode, legacy_.RunStage())) {
    case ExitAction::Ignore: return;
    case ExitAction::RefuseFlashWork: return RefuseLegacyExit();
    case ExitAction::RefuseDownload:
      ShowBox(BoxRequest{std::u16string(kDownloadExitRefusedText), kBoxCaption, BoxIcon::Warning, BoxButtons::Ok, {}});
      return;
    case ExitAction::Ask:
      if (boxes_.Show(ExitQuestion()) != BoxAnswer::Yes) return;
      break;
    case ExitAction::AskBootloaderWait:
      if (boxes_.Show(BootloaderWaitExitQuestion()) != BoxAnswer::Yes) return;
      break;
    case ExitAction::Close: break;
  }
  // The legacy worker may have begun erasing while the question was open.
  if (!legacy_.StopForExit()) return RefuseLegacyExit();
  RequestClose();
}

void CORBLINK_UPGRADERDlg::RefuseLegacyExit() {
  ShowBox(BoxRequest{std::u16string(kExitRefusedText), kBoxCaption, BoxIcon::Warning, BoxButtons::Ok, {}});
}

void CORBLINK_UPGRADERDlg::RequestClose() {
  SetMode(WindowMode::Closing);
  if (!msg::PostMessage(EngineWindow(), WM_CLOSE)) OnThreadExit();
}

void CORBLINK_UPGRADERDlg::ExitProgram(int code) {
  exitCode_ = code;
  RequestClose();
  // The engine answers with WM_USER_THREAD_EXIT; wait for it here, so that
  // the caller sees the engine gone.
  loop_.RunUntil([this] { return state_.mode == WindowMode::Ended; });
}

void CORBLINK_UPGRADERDlg::OnPortSetupEngine() { msg::PostMessage(EngineWindow(), WM_USER_PORT_SETUP); }

void CORBLINK_UPGRADERDlg::OnPortSetupDialog() {
  if (!ControlsFor(state_).portSetupDialog) return;
  const std::string baud = baudRate_ > 0 ? std::to_string(baudRate_) : std::string();
  const auto choice = boxes_.PortSetup(portName_, std::u16string(baud.begin(), baud.end()));
  if (!choice) return;
  bool ok = false;
  const int rate = ToQ(choice->baudText).toInt(&ok);
  if (!ok) return;
  portName_ = choice->portName;
  baudRate_ = rate;
  if (CUpgradeWorker* engine = Engine()) engine->SelectPort(portName_, baudRate_);
}

void CORBLINK_UPGRADERDlg::OnAtLogShowHide() {
  msg::PostMessage(EngineWindow(), WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
}

void CORBLINK_UPGRADERDlg::OnToggleDump() {
  if (state_.development) msg::PostMessage(EngineWindow(), WM_USER_AT_LOG_CTRL, 0, kAtLogToggleDump);
}

void CORBLINK_UPGRADERDlg::OnDevelopmentKey(DevKeySequence::Key key) {
  switch (keySequence_.OnKey(key)) {
    case DevKeySequence::Outcome::Ignored: return;
    case DevKeySequence::Outcome::ArmTimer: msg::SetTimer(Handle(), kKeySequenceTimer, DevKeySequence::kStepMs); return;
    case DevKeySequence::Outcome::Toggle:
      msg::KillTimer(Handle(), kKeySequenceTimer);
      SetDevelopmentMode(!state_.development);
      return;
  }
}

void CORBLINK_UPGRADERDlg::SetDevelopmentMode(bool on) {
  // Off clears the options; on clears them too until a run was started.
  if (!on || !state_.startPressed) state_.forceBootloader = state_.downgrade = false;
  state_.development = on;
  RefreshControls();
  SetTitle(on ? kDevelopmentTitle : kPlainTitle);
  msg::PostMessage(EngineWindow(), WM_USER_DEV_MODE, 0, on ? kDevModeOn : kDevModeOff);
}

void CORBLINK_UPGRADERDlg::OnAbout() { boxes_.About(); }

// ---------------------------------------------------------------- messages

msg::LRESULT CORBLINK_UPGRADERDlg::WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  switch (msg) {
    case WM_USER_THREAD_READY: return 0;
    case WM_USER_END: OnUpgradeEnd(); return 0;
    case WM_USER_PROG_SETUP: OnProgressSetup(wParam, lParam); return 0;
    case WM_USER_PROG_PROC: SetProgressPosition(lParam); return 0;
    case WM_USER_BTN_CTRL: OnButtonControl(wParam, lParam); return 0;
    case WM_USER_STATIC_LOG_CTRL: OnStatus(static_cast<int>(lParam)); return 0;
    case WM_USER_THREAD_EXIT: OnThreadExit(); return 0;
    case WM_USER_PORT_SELECTED:
      if (const auto selected = PortSelectedMessage::From(wParam, lParam))
        OnPortSelected(*selected->first, *selected->second);
      return 0;
    case WM_USER_SEARCH_RESULT: return OnSearchResult(static_cast<int>(wParam));
    case WM_USER_ASK_SAME_VERSION: return OnAskSameVersion(static_cast<int>(lParam));
    case WM_FIELDS_TO_CONTROLS: FieldsToControls(); return 0;
    case WM_CONTROLS_TO_FIELDS: ControlsToFields(); return 0;
    case msg::WM_TIMER: OnTimer(wParam); return 0;
    case EngineBoxMessage::kId:
      if (const BoxRequest* box = EngineBoxMessage::From(wParam)) ShowBox(*box);
      return 0;
    case CableLostBoxMessage::kId:
      if (const BoxRequest* box = CableLostBoxMessage::From(wParam)) OnCableLost(*box);
      return 0;
    case EnginePortDialogMessage::kId: {
      PortDialogRequest* request = EnginePortDialogMessage::From(wParam);
      if (!request) return 0;
      const std::string baud = std::to_string(request->currentBaud);
      request->choice = boxes_.PortSetup(request->currentPort, std::u16string(baud.begin(), baud.end()));
      return 0;
    }
    default: return 0;
  }
}

void CORBLINK_UPGRADERDlg::OnUpgradeEnd() {
  // The run has ended (its Disconnect came first): "Exit" below closes
  // without asking whether to stop an upgrade.
  if (state_.mode != WindowMode::Closing) ToRest();
  ShowEnding(RunEnding::Completed);
  if (boxes_.UpgradeAnotherPhone() == NextPhone::Exit) {
    OnExit();
    return;
  }
  state_.continueWithNextPhone = true;
  state_.skipNextWarning = true;
}

void CORBLINK_UPGRADERDlg::OnProgressSetup(msg::WPARAM range, msg::LPARAM part) {
  const ProgressRange shown = ProgressRangeFor(range, part);
  SetProgressRange(shown);
}

void CORBLINK_UPGRADERDlg::OnCableLost(const BoxRequest& box) {
  // The warning may come before or after the run's end: either way the
  // window says why the run stopped.
  if (EngineUpgradeUnderWay(state_.mode) || AtRest(state_.mode)) ShowEnding(RunEnding::CableLost);
  ShowBox(box);
}

void CORBLINK_UPGRADERDlg::ShowEnding(RunEnding ending) {
  status_->setText(ToQ(EndingStatus(ending)));
  // A whole download fills the bar; any other ending empties it, so that no
  // bar stands frozen where the run broke off.
  SetProgressPosition(ending == RunEnding::Completed ? progressRange_.maximum : progressRange_.minimum);
}

void CORBLINK_UPGRADERDlg::OnStatus(int text) {
  SetStatusText(text);
  // "Upgrade is in progress" comes with "+START": the phone runs its
  // download agent from here to the finish response. Only the run's own
  // status moves it on; one that arrives after the run's end (posted before
  // the end was sent) leaves the window at rest.
  if (text == text::kUpgradeInProgress && state_.mode == WindowMode::Searching) SetMode(WindowMode::Upgrading);
}

void CORBLINK_UPGRADERDlg::OnButtonControl(msg::WPARAM buttons, msg::LPARAM text) {
  // Every end of a run, and every refusal of an image, re-enables the
  // buttons: the run or check is over then. A disable needs nothing: START
  // has already left the rest, and a disable that arrives after the end
  // (posted before the end was sent) belongs to the run that has ended.
  const bool ends = buttons == BTN_ENABLE;
  if (ends && EngineUpgradeUnderWay(state_.mode)) {
    if (const auto ending = EndingOfButtons(static_cast<int>(text))) ShowEnding(*ending);
    ToRest();
  } else if (ends && (AtRest(state_.mode) || state_.mode == WindowMode::Checking)) {
    ToRest();
  }
  if (text != 0) ShowBox(ButtonControlBox(static_cast<int>(text)));
}

void CORBLINK_UPGRADERDlg::OnThreadExit() {
  // No legacy worker outlives the window.
  legacy_.Shutdown();
  if (proc_) {
    proc_->Join();
    proc_.reset();
  }
  SetMode(WindowMode::Ended);
  done(exitCode_);
}

void CORBLINK_UPGRADERDlg::OnPortSelected(const std::u16string& portName, std::int32_t baudRate) {
  setWindowTitle(ToQ(PortTitle(portName, baudRate)));
  state_.startRefused = false;
  RefreshControls();
}

msg::LRESULT CORBLINK_UPGRADERDlg::OnSearchResult(int found) {
  state_.zrMaxCount = found;
  // The engine reports one phone only from a device check (the upgrade goes
  // on by itself); the image's choice of entry follows it from then on.
  if (found == 1) state_.zrMaxPhoneFound = true;
  const PhoneCountDecision decision = PhoneCountRule(found, state_.legacyCount, state_.continueWithNextPhone);
  switch (decision.action) {
    case PhoneCountAction::EnableButtons: EndCheck(); break;
    case PhoneCountAction::Continue:
    case PhoneCountAction::ContinueLegacy: {
      SetMode(WindowMode::Checking);
      const bool legacy = decision.action == PhoneCountAction::ContinueLegacy;
      const bool prepared = legacy ? legacy_.ImageCheck() : ChooseImage(true);
      state_.continueWithNextPhone = false;
      // An image that failed its checks has been reported; starting would
      // only have it refused a second time.
      if (prepared) {
        state_.legacyImageChecked = legacy;
        StartNow();
      }
      // Whatever did not start a run leaves the window at rest.
      EndCheck();
      break;
    }
    case PhoneCountAction::MultiplePhones:
    case PhoneCountAction::NoPhone:
      ShowBox(SearchWarning(decision.box));
      // The device check disabled START and OPEN; without a run of the
      // engine's to enable them again the user could only exit.
      EndCheck();
      break;
  }
  return decision.reply;
}

void CORBLINK_UPGRADERDlg::EndCheck() {
  state_.legacyImageChecked = false;
  if (state_.mode == WindowMode::Checking) ToRest();
}

msg::LRESULT CORBLINK_UPGRADERDlg::OnAskSameVersion(int text) {
  return SameVersionReply(boxes_.Show(SameVersionQuestion(text)) == BoxAnswer::Yes);
}

void CORBLINK_UPGRADERDlg::OnTimer(msg::UINT_PTR id) {
  if (id == kDeviceCheckTimer) {
    DeviceCheck();
  } else if (id == kKeySequenceTimer) {
    msg::KillTimer(Handle(), kKeySequenceTimer);
    keySequence_.OnTimer();
  }
}

void CORBLINK_UPGRADERDlg::DeviceCheck() {
  msg::KillTimer(Handle(), kDeviceCheckTimer);
  SetStatusText(text::kDeviceCheckStatus);
  SetProgressPosition(kDeviceCheckStartProgress);
  portProblems_.Clear();
  state_.legacyCount = world_.CountLegacyPhones(*this);
  SetProgressPosition(kDeviceCheckCountedProgress);
  if (state_.legacyCount < 2)
    msg::PostMessage(EngineWindow(), WM_USER_DEVICE_CHECK);
  else
    msg::SendMessage(Handle(), WM_USER_SEARCH_RESULT, kLegacyPhonesForSearchResult);
}

// ---------------------------------------------------------------- legacy host

void CORBLINK_UPGRADERDlg::SetProgressPos(int position) { SetProgressPosition(position); }

void CORBLINK_UPGRADERDlg::ShowBoxAndClose(std::uint32_t textId) {
  ShowBox(SearchWarning(static_cast<int>(textId)));
  RequestClose();
}

void CORBLINK_UPGRADERDlg::ConnectionLost() {
  ShowBox(BoxRequest{std::u16string(kCheckConnectionText), u"", BoxIcon::Warning, BoxButtons::Ok, {}});
  exitCode_ = 1;
  RequestClose();
}

// ---------------------------------------------------------------- legacy path

std::optional<std::string> CORBLINK_UPGRADERDlg::PrepareLegacyImage(bool automatic) {
  ControlsToFields();
  if (!PrepareChosenImage(!automatic)) return std::nullopt;
  if (!world_.Image().IsLegacy() || world_.Image().LegacyPath().empty()) return std::string();
  status_->setText(QStringLiteral("Ready to Start"));
  SetLegacyProgress(kReadyProgress);
  return world_.Image().LegacyPath();
}

void CORBLINK_UPGRADERDlg::SetLegacyStatus(std::u16string_view text) { status_->setText(ToQ(text)); }

void CORBLINK_UPGRADERDlg::SetLegacyProgress(int percent) {
  // A new run starts with the bar in its own colour again.
  if (percent == 0) progress_->setPalette(QPalette());
  ProgressRange range;
  range.maximum = kLegacyProgressRange;
  if (progressRange_.minimum != range.minimum || progressRange_.maximum != range.maximum) SetProgressRange(range);
  SetProgressPosition(percent);
}

void CORBLINK_UPGRADERDlg::ShowLegacyBox(LegacyBox box) {
  const int number = LegacyBoxTextId(box);
  BoxRequest request = DialogWarning(number);
  // The texts the table lacks.
  if (number == 0) request.text = std::u16string(LegacyBoxFixedText(box));
  request.icon = LegacyBoxIconOf(box) == LegacyBoxIcon::Error ? BoxIcon::Error : BoxIcon::Warning;
  ShowBox(request);
}

void CORBLINK_UPGRADERDlg::EnableLegacyControls(bool enable) {
  if (!enable) {
    SetMode(WindowMode::LegacyRunning);
    return;
  }
  if (state_.mode != WindowMode::LegacyRunning) return;
  // The buttons come back once the worker is gone, so that a START at once
  // is not dropped as one while it still runs.
  if (legacy_.Running())
    SetMode(WindowMode::LegacyEnding);
  else
    ToRest();
}

void CORBLINK_UPGRADERDlg::LegacyWorkerEnded() {
  if (state_.mode == WindowMode::LegacyEnding) ToRest();
}

void CORBLINK_UPGRADERDlg::EnableLegacyStart(bool enable) {
  state_.startRefused = !enable;
  RefreshControls();
}

bool CORBLINK_UPGRADERDlg::AskCableWarning() {
  BoxRequest question = DialogWarning(kTextCableWarning);
  question.buttons = BoxButtons::OkCancel;
  return boxes_.Show(question) == BoxAnswer::Ok;
}

void CORBLINK_UPGRADERDlg::LegacyRunFinished(LegacyRunEnd end) {
  if (end == LegacyRunEnd::Completed) return LegacyUpgradeCompleted();
  // The worker's "Upgrade not completed" (or the refusal's box) is followed
  // by what happened, and the bar no longer stands where the run broke off.
  if (const auto ending = EndingOfLegacyRun(end)) ShowEnding(*ending);
}

void CORBLINK_UPGRADERDlg::LegacyUpgradeCompleted() {
  // The older phone's own "Upgrade completed" stays; the bar is full.
  SetProgressPosition(progressRange_.maximum);
  QPalette blue = progress_->palette();
  blue.setColor(QPalette::Highlight, kLegacyCompletedBar);
  progress_->setPalette(blue);
  if (RunUnderWay(state_.mode)) ToRest();
  if (boxes_.UpgradeAnotherPhone() == NextPhone::Exit) {
    // No ZR-MAX upgrade runs, so nothing is asked before closing.
    RequestClose();
    return;
  }
  state_.continueWithNextPhone = true;
  state_.skipNextWarning = true;
}

// ---------------------------------------------------------------- Qt events

void CORBLINK_UPGRADERDlg::paintEvent(QPaintEvent* event) {
  // The client area is composed off screen once per size and pixel ratio
  // and copied in one piece, so the skin never flickers and a progress step
  // does not compose the whole window again.
  const qreal dpr = devicePixelRatioF();
  const bool minimized = isMinimized();
  if (skin_.isNull() || skin_.devicePixelRatio() != dpr || skin_.size() != size() * dpr ||
      skinMinimized_ != minimized) {
    skin_ = ComposeSkin(dpr, minimized);
    skinMinimized_ = minimized;
  }
  QPainter painter(this);
  const QRect dirty = event->rect();
  // The source rectangle counts the skin's own (device) pixels.
  painter.drawPixmap(QRectF(dirty), skin_, QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
}

QPixmap CORBLINK_UPGRADERDlg::ComposeSkin(qreal dpr, bool minimized) {
  if (background_.isNull() || background_.devicePixelRatio() != dpr) background_ = Bitmap147(dpr);
  QPixmap skin(size() * dpr);
  skin.setDevicePixelRatio(dpr);
  skin.fill(kStatusBackground);
  QPainter offscreen(&skin);
  if (minimized)
    windowIcon().paint(&offscreen, rect());
  else
    PaintBackground(offscreen);
  return skin;
}

void CORBLINK_UPGRADERDlg::PaintBackground(QPainter& painter) const {
  painter.drawPixmap(0, 0, background_);
  if (background_.isNull()) return;
  // The window may be larger than the bitmap: its last column and row go on
  // to the window's edges, so that the picture's colours reach them (a flat
  // strip beside a gradient looks unpainted).
  const QSizeF picture = background_.deviceIndependentSize();
  const qreal right = width() - picture.width();
  const qreal below = height() - picture.height();
  const qreal columns = background_.width();
  const qreal rows = background_.height();
  if (right > 0)
    painter.drawPixmap(QRectF(picture.width(), 0, right, picture.height()), background_,
                       QRectF(columns - 1, 0, 1, rows));
  if (below > 0)
    painter.drawPixmap(QRectF(0, picture.height(), picture.width(), below), background_,
                       QRectF(0, rows - 1, columns, 1));
  if (right > 0 && below > 0)
    painter.drawPixmap(QRectF(picture.width(), picture.height(), right, below), background_,
                       QRectF(columns - 1, rows - 1, 1, 1));
}

void CORBLINK_UPGRADERDlg::closeEvent(QCloseEvent* event) {
  if (state_.mode == WindowMode::Ended) {
    event->accept();
    return;
  }
  event->ignore();
  OnExit();
}

void CORBLINK_UPGRADERDlg::reject() {
  // Escape never closes the dialog; the window's Close goes through Exit.
}

void CORBLINK_UPGRADERDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

void CORBLINK_UPGRADERDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CORBLINK_UPGRADERDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  // The first file only; nothing else happens until START.
  imagePath_ = urls.front().toLocalFile();
  FieldsToControls();
  event->acceptProposedAction();
}

void CORBLINK_UPGRADERDlg::mousePressEvent(QMouseEvent* event) {
  webPressed_ = event->button() == Qt::LeftButton && kWebAreaPlace.contains(event->position().toPoint());
  QDialog::mousePressEvent(event);
}

void CORBLINK_UPGRADERDlg::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = event->button() == Qt::LeftButton && kWebAreaPlace.contains(event->position().toPoint());
  if (webPressed_ && inside && IsWebAddress(parts_.settings.webPage))
    QDesktopServices::openUrl(QUrl(QString::fromStdString(parts_.settings.webPage)));
  webPressed_ = false;
  QDialog::mouseReleaseEvent(event);
}

void CORBLINK_UPGRADERDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* about = menu.addAction(QStringLiteral("About ") + ToQ(UpgraderText(text::kProgramName)));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  connect(about, &QAction::triggered, this, [this] { OnAbout(); });
  menu.exec(event->globalPos());
}

}  // namespace zr::upgrader
