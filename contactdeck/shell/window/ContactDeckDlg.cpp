#include "contactdeck/shell/window/ContactDeckDlg.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/base/WriteLog.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"
#include "contactdeck/shell/pictures/EditorPictures.h"
#include "contactdeck/shell/window/IconTextButton.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "contactdeck/transfer/TransferTasks.h"
#include "modemlink/AtResponse.h"
#include "platform/codepage/CodePage.h"
#include "platform/qtlanguage/QtLanguage.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zr::contactdeck {
namespace {

namespace texts = window_texts;

QString ToQ(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kTextPoints = 12;
constexpr int kEnglishTitlePoints = 13;

// Layout, in pixels.
constexpr int kMarginX = 20;
constexpr int kContentWidth = CContactDeckDlg::kWidth - 2 * kMarginX;
constexpr int kBottomRowY = 424;
constexpr int kBottomRowHeight = 36;
constexpr int kOperationButtonWidth = 260;
constexpr int kOperationButtonHeight = 200;
constexpr int kProgressY = 250;
constexpr int kProgressTextY = 282;
constexpr int kProgressTextHeight = 130;

const char* kWhiteButtonStyle =
    "QPushButton { background: white; border: 1px solid #8c8c8c; border-radius: 3px; padding: 4px; }"
    "QPushButton:hover { border-color: #3c78c8; }"
    "QPushButton:pressed { background: #e6eef8; }"
    "QPushButton:disabled { color: #a0a0a0; border-color: #c8c8c8; }"
    "QPushButton:focus { border: 2px solid #3c78c8; }";

std::u16string FromNumber(std::int64_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

CContactDeckDlg::CContactDeckDlg(ContactDeckDlgParts parts, QWidget* parent)
    : QDialog(parent),
      msg::Window(*parts.loop),
      parts_(parts),
      loop_(*parts.loop),
      context_(*parts.context),
      exchange_(*parts.exchange),
      connection_(*parts.connection),
      dialogs_(*parts.dialogs),
      shell_(*parts.shell),
      start_(*parts.exchange, *parts.connection) {
  start_.SetOwner(Handle());
  CreateControls();
  CreateShortcuts();
}

CContactDeckDlg::~CContactDeckDlg() {
  if (parts_.watcher) parts_.watcher->Stop();
  msg::KillTimer(Handle(), kBootTimer);
  DestroyWindow();
}

void CContactDeckDlg::CreateControls() {
  setObjectName(QStringLiteral("ContactDeck"));
  setWindowTitle(ToQ(texts::kCaption));
  setFixedSize(kWidth, kHeight);
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  setPalette(white);

  auto name = [](QWidget* widget, int id) { widget->setObjectName(QString::number(id)); };
  auto plainButton = [&](int id) {
    auto* button = new QPushButton(this);
    name(button, id);
    button->setStyleSheet(QString::fromLatin1(kWhiteButtonStyle));
    button->setAutoDefault(false);
    return button;
  };
  backupFolder_ = plainButton(IDC_BACKUP_FOLDER);
  backupFolder_->setGeometry(kMarginX, kBottomRowY, 230, kBottomRowHeight);
  language_ = plainButton(IDC_LANGUAGE);
  language_->setText(ToQ(texts::kLanguageButton));
  language_->setGeometry(270, kBottomRowY, 180, kBottomRowHeight);
  okHelp_ = plainButton(IDC_OK_HELP);
  okHelp_->setGeometry(470, kBottomRowY, kWidth - kMarginX - 470, kBottomRowHeight);

  auto operationButton = [&](int id, int iconId, int x) {
    auto* button = new IconTextButton(this);
    name(button, id);
    button->setStyleSheet(QString::fromLatin1(kWhiteButtonStyle));
    button->setAutoDefault(false);
    button->setIcon(EditorIcon(iconId));
    button->SetIconSide(kButtonIconSide);
    button->setGeometry(x, 30, kOperationButtonWidth, kOperationButtonHeight);
    return button;
  };
  const int gap = (kWidth - 2 * kOperationButtonWidth) / 3;
  save_ = operationButton(IDC_SAVE, kIconSave, gap);
  overwrite_ = operationButton(IDC_OVERWRITE, kIconOverwrite, 2 * gap + kOperationButtonWidth);

  progress_ = new QProgressBar(this);
  name(progress_, IDC_PROGRESS);
  progress_->setTextVisible(false);
  progressRefresh_ = new QTimer(this);
  progressRefresh_->setSingleShot(true);
  progressRefresh_->setInterval(kProgressRefreshMs);
  connect(progressRefresh_, &QTimer::timeout, this, [this] { ShowPendingProgress(); });
  endWait_ = new QTimer(this);
  endWait_->setInterval(kEndWaitMs);
  connect(endWait_, &QTimer::timeout, this, [this] {
    if (!exchange_.IsBusy()) EndTransfer();
  });
  progress_->setGeometry(kMarginX, kProgressY, kContentWidth, 20);

  stateText_ = new QLabel(this);
  name(stateText_, IDC_PROGRESS_TEXT);
  stateText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stateText_->setGeometry(kMarginX, kProgressTextY, kContentWidth, kProgressTextHeight);
  stateText_->setTextFormat(Qt::PlainText);

  auto percentage = [&](int id) {
    auto* label = new QLabel(this);
    name(label, id);
    label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    label->setAutoFillBackground(true);
    label->setPalette(white);
    label->hide();
    return label;
  };
  percentJapanese_ = percentage(IDC_PERCENT_JAPANESE);
  percentEnglish_ = percentage(IDC_PERCENT_ENGLISH);

  tutorialTitle_ = new QLabel(this);
  name(tutorialTitle_, IDC_TUTORIAL_TITLE);
  tutorialTitle_->setAlignment(Qt::AlignCenter);
  tutorialTitle_->setGeometry(kMarginX, 14, kContentWidth, 32);

  tutorial_ = new QPlainTextEdit(this);
  name(tutorial_, IDC_TUTORIAL_TEXT);
  tutorial_->setReadOnly(true);
  tutorial_->setPalette(white);
  tutorial_->setGeometry(kMarginX, 54, kContentWidth, 352);

  hidden_ = new QLabel(this);
  name(hidden_, IDC_HIDDEN_STATIC);
  hidden_->hide();

  connect(okHelp_, &QPushButton::clicked, this, [this] { OnOkHelp(); });
  connect(language_, &QPushButton::clicked, this, [this] { OnLanguage(); });
  connect(backupFolder_, &QPushButton::clicked, this, [this] { OnBackupFolder(); });
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(overwrite_, &QPushButton::clicked, this, [this] { OnOverwrite(); });
}

void CContactDeckDlg::CreateShortcuts() {
  // Linux window managers have no system menu to carry "About": it lives in
  // the window's context menu and on F1.
  auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(about, &QShortcut::activated, this, [this] { OnAbout(); });
}

bool CContactDeckDlg::InitDialog() {
  // 1-2: icon; the faces and pictures are set with the controls.
  setWindowIcon(EditorIcon(kIconProgram));
  // 3: the tutorial page, waiting for the phone.
  ShowPage(Page::kTutorial);
  language_->setFocus();
  progressTotal_ = 5;
  // 4: settings, tutorial texts and backup files.
  if (parts_.startContext) {
    context_.InitSettings();
    context_.LoadTutorialTexts();
    // The folder first, so that the backup files and "Open backup folder"
    // work on a first run.
    const std::u16string backupFolder = context_.GetBackupFolderPath();
    if (MakeDirectoryPath(backupFolder)) WriteLog(u"## Backup folder could not be created");
    EnsureBackupFiles(backupFolder);
  }
  // Device changes from now on, so that a phone plugged in while the
  // connection is tried is not missed.
  const bool watching = parts_.watcher && parts_.watcher->Start(Handle());
  // 5-6.
  (void)connection_.ConnectPhone(Handle());
  ApplyTexts();
  RefreshControls();
  return watching;
}

// ------------------------------------------------------------------ pages

void CContactDeckDlg::ShowPage(Page page) {
  page_ = page;
  figure_ = ProgressFigure::kHidden;
  if (page == Page::kTutorial) {
    okHelp_->setText(ToQ(texts::kOkButton));
  } else {
    okHelp_->setText(ToQ(texts::kHelpButton.Pick(Japanese())));
    SetStateText(texts::kIdleText.Pick(Japanese()));
    SetProgressBar(0);
    // A fresh start: no files chosen, nothing loaded, nothing requested.
    context_.SetAddrBookPath(u"");
    context_.SetGroupsPath(u"");
    exchange_.ResetRequest();
  }
  RefreshControls();
}

void CContactDeckDlg::RefreshControls() {
  controls_ =
      ControlsFor(page_, start_.State(), boot_, connection_.Channel() ? ChannelState::kOpen : ChannelState::kNone);
  const bool tutorial = controls_.tutorialShown;
  tutorialTitle_->setVisible(tutorial);
  tutorial_->setVisible(tutorial);
  for (QWidget* widget : std::initializer_list<QWidget*>{save_, overwrite_, progress_, stateText_})
    widget->setVisible(!tutorial);
  const bool figure = !tutorial && figure_ == ProgressFigure::kShown;
  percentJapanese_->setVisible(figure && Japanese());
  percentEnglish_->setVisible(figure && !Japanese());
  okHelp_->setEnabled(controls_.okHelp);
  save_->setEnabled(controls_.operations);
  overwrite_->setEnabled(controls_.operations);
  backupFolder_->setEnabled(controls_.backupFolder);
  language_->setEnabled(controls_.language);
}

bool CContactDeckDlg::Usable(const QWidget* button) const {
  if (button == okHelp_) return controls_.okHelp;
  if (button == language_) return controls_.language;
  if (button == backupFolder_) return controls_.backupFolder;
  if (button == save_ || button == overwrite_) return !controls_.tutorialShown && controls_.operations;
  return false;
}

void CContactDeckDlg::FocusOkOrLanguage() { (controls_.okHelp ? okHelp_ : language_)->setFocus(); }

void CContactDeckDlg::SetStateText(std::u16string text) {
  shownStateText_ = std::move(text);
  stateText_->setText(ToQ(shownStateText_));
}

std::int32_t CContactDeckDlg::ProgressRange() const {
  return std::clamp<std::int32_t>(progressTotal_, 0, std::numeric_limits<std::uint16_t>::max());
}

void CContactDeckDlg::ApplyTexts() {
  const bool japanese = Japanese();
  // Qt's own dialogs (the file dialog and its questions) speak the same language.
  if (!platform::UseQtTranslations(japanese ? QStringLiteral("ja") : QStringLiteral("en")))
    WriteLog(u"## Qt's translations are not installed");
  tutorialTitle_->setFont(EditorFont(japanese ? kTextPoints : kEnglishTitlePoints));
  const QFont text = EditorFont(kTextPoints);
  for (QWidget* widget : std::initializer_list<QWidget*>{tutorial_, backupFolder_, language_, okHelp_, save_,
                                                         overwrite_, stateText_, percentJapanese_, percentEnglish_})
    widget->setFont(text);
  tutorialTitle_->setText(ToQ(texts::kTutorialTitle.Pick(japanese)));
  tutorial_->setPlainText(ToQ(japanese ? context_.GetJapaneseTutorial() : context_.GetEnglishTutorial()));
  backupFolder_->setText(ToQ(texts::kBackupFolderButton.Pick(japanese)));
  save_->setText(ToQ(texts::kSaveButton.Pick(japanese)));
  overwrite_->setText(ToQ(texts::kOverwriteButton.Pick(japanese)));
  SetStateText(texts::kIdleText.Pick(japanese));
  if (page_ == Page::kOperations) okHelp_->setText(ToQ(texts::kHelpButton.Pick(japanese)));
  progress_->setRange(0, ProgressRange());
  SetProgressBar(0);
  figure_ = ProgressFigure::kHidden;
  RefreshControls();
}

void CContactDeckDlg::PlacePercentage() {
  // Over the blanks that open the third line of the progress text, ending
  // just before its "%". The lines are measured as the label lays them out
  // (the Japanese glyphs come from a taller fallback font).
  const QFontMetrics metrics(stateText_->font());
  const QString text = ToQ(progressText_);
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() < 3) return;
  const QString& third = lines.at(2);
  const qsizetype percentAt = third.indexOf(QLatin1Char('%'));
  if (percentAt <= 0) return;
  const QRect area(0, 0, stateText_->width(), kProgressTextHeight);
  const int top = metrics.boundingRect(area, Qt::AlignLeft | Qt::AlignTop, lines.at(0) + u'\n' + lines.at(1)).height();
  const int height = metrics.boundingRect(area, Qt::AlignLeft | Qt::AlignTop, third).height();
  // The blanks may be narrower than "100": the figure then reaches into
  // the margin on the left rather than over the "%".
  const int right = stateText_->x() + metrics.horizontalAdvance(third.left(percentAt - 1));
  const int width = std::max(right - stateText_->x(), metrics.horizontalAdvance(QStringLiteral("100")) + 2);
  for (QLabel* label : {percentJapanese_, percentEnglish_}) {
    label->setGeometry(std::max(0, right - width), stateText_->y() + top, width, height);
    label->raise();
  }
}

void CContactDeckDlg::SetPercentage(std::int32_t percent) {
  const QString figure = QString::number(percent);
  percentJapanese_->setText(figure);
  percentEnglish_->setText(figure);
}

int CContactDeckDlg::ShowMessage(const std::u16string& text, int style) {
  // A box is shown over controls that already say what the window's state is.
  RefreshControls();
  ++modalDepth_;
  const int result = context_.ShowMessageBox(text, style);
  --modalDepth_;
  return result;
}

// --------------------------------------------------------------- commands

void CContactDeckDlg::OnOkHelp() {
  if (page_ == Page::kOperations) {
    ShowPage(Page::kTutorial);
    FocusOkOrLanguage();
    return;
  }
  const std::u16string version = connection_.Channel() ? connection_.Channel()->GetSYSVer() : std::u16string();
  if (version.empty()) {
    if (CModemLink* channel = connection_.Channel()) {
      sysVerAsked_ = true;
      (void)channel->SendExecutionSysVer();
    }
    return;
  }
  Decide();
}

void CContactDeckDlg::Decide() {
  const std::u16string sysVer = connection_.Channel() ? connection_.Channel()->GetSYSVer() : std::u16string();
  const FirmwareCheck check = CheckFirmware(sysVer);
  WriteLog(u"## Firmware version: " + check.version);
  if (check.verdict != FirmwareVerdict::kNotSupported) WriteLog(check.number);
  switch (check.verdict) {
    case FirmwareVerdict::kNewEnough:
      if (page_ == Page::kTutorial) ShowPage(Page::kOperations);
      break;
    case FirmwareVerdict::kNotSupported: ShowMessage(texts::kNotCompatible.Pick(Japanese()), kMessageBoxOk); break;
    case FirmwareVerdict::kTooOld:
      if (ShowMessage(texts::kUpgradeFirst.Pick(Japanese()), kMessageBoxOkCancel) == kMessageBoxResultOk) HandOver();
      break;
  }
}

void CContactDeckDlg::HandOver() {
  // The setting is in the ANSI code page; the file system speaks native.
  const std::string upgrader = NativePathFromAnsi(context_.GetUpgradeToolDir());
  const QFileInfo program(QFile::decodeName(QByteArray::fromStdString(upgrader)));
  // Only a program that can start is worth closing the window for.
  if (upgrader.empty() || !program.isFile() || !program.isExecutable()) {
    ShowMessage(texts::kUpgraderMissing.Pick(Japanese()), kMessageBoxOk);
    return;
  }
  if (ShowMessage(texts::kLaunchUpgrader.Pick(Japanese()), kMessageBoxConfirm) != kMessageBoxResultOk) return;
  // The window closes without its close handler: the settings go now.
  (void)context_.SaveSettings();
  // The upgrader needs the phone's port: the channel goes before it starts.
  msg::KillTimer(Handle(), kBootTimer);
  DropChannel();
  if (!shell_.StartProgram(upgrader)) {
    WriteLog(u"## Upgrade tool could not be started");
    ShowMessage(texts::kUpgraderNotStarted.Pick(Japanese()), kMessageBoxOk);
    // The window stays: the phone is looked for again.
    if (connection_.ConnectPhone(Handle())) ShowPage(Page::kTutorial);
    RefreshControls();
    return;
  }
  handedOver_ = true;
  done(kHandOverResult);
}

void CContactDeckDlg::OnLanguage() {
  ++modalDepth_;
  const LanguageChoice choice = dialogs_.RunLanguageSetting();
  --modalDepth_;
  const bool japanese = Japanese();
  if (choice == LanguageChoice::kJapanese || choice == LanguageChoice::kEnglish) {
    const bool wantJapanese = choice == LanguageChoice::kJapanese;
    if (wantJapanese == japanese) return;
    context_.SetLanguage(wantJapanese ? "ja" : "en");
    ApplyTexts();
    return;
  }
  WriteLog(u"## Language Setting Failed: " + FromNumber(static_cast<int>(choice)));
}

void CContactDeckDlg::OnBackupFolder() {
  if (!shell_.OpenFolder(NativePathFromWide(context_.GetBackupFolderPath())))
    WriteLog(u"## Backup folder could not be opened");
}

void CContactDeckDlg::OnSave() {
  WriteLog(u"## OnBnClickedBtnSave()");
  RunTransferDialog(Operation::kSave);
}

void CContactDeckDlg::OnOverwrite() {
  WriteLog(u"## OnBnClickedBtnOverwrite()");
  RunTransferDialog(Operation::kOverwrite);
}

void CContactDeckDlg::RunTransferDialog(Operation operation) {
  ++modalDepth_;
  DirectoryChoice choice = dialogs_.RunDirectorySetting(operation);
  --modalDepth_;
  if (choice.result == DirectoryResult::kConfirmed) {
    // A phone gone while the dialog was open leaves nothing to transfer to:
    // the window stays usable instead of waiting for a transfer that never
    // starts.
    if (!start_.Request(operation, std::move(choice.records))) {
      context_.SetAddrBookPath(u"");
      context_.SetGroupsPath(u"");
      WriteLog(u"## Directory Setting Dialog: no phone");
      RefreshControls();
      return;
    }
    language_->setFocus();
    progressText_ = operation == Operation::kSave ? texts::kSavingProgress.Pick(Japanese())
                                                  : texts::kOverwritingProgress.Pick(Japanese());
    RefreshControls();
    return;
  }
  if (choice.result == DirectoryResult::kCancelled) {
    context_.SetAddrBookPath(u"");
    context_.SetGroupsPath(u"");
    RefreshControls();
    if (page_ == Page::kTutorial) FocusOkOrLanguage();
    return;
  }
  WriteLog(u"## Directory Setting Dialog: Closed");
  RefreshControls();
}

void CContactDeckDlg::OnAbout() {
  ++modalDepth_;
  dialogs_.RunAbout();
  --modalDepth_;
}

// --------------------------------------------------------------- messages

msg::LRESULT CContactDeckDlg::WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  // A closed window starts nothing: a device change or a reply still queued
  // when it closed would open a box over no window, which nobody answers.
  if (closing_ || handedOver_) return 0;
  switch (msg) {
    case WM_AT_RESPONSE: OnAtResponse(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam)); break;
    case msg::WM_TIMER: OnTimer(static_cast<msg::UINT_PTR>(wParam)); break;
    case platform::WM_DEVICECHANGE: OnDeviceChange(wParam, lParam); break;
    default: return 0;
  }
  RefreshControls();
  return 0;
}

void CContactDeckDlg::OnAtResponse(std::int32_t kind, std::int32_t result) {
  if (const StartStep step = start_.OnAtResponse(kind, result); step != StartStep::kNone) {
    OnStartStep(step);
    return;
  }
  switch (kind) {
    case EXECUTION_AT_SYSVER:
      // Only the answer to the window's own question: a stray line stored
      // under that command decides nothing.
      if (result == RESULT_SYSVER && std::exchange(sysVerAsked_, false)) {
        WriteLog(u"## AT Response of EXECUTION_AT_SYSVER.");
        Decide();
      }
      break;
    case MSG_PORT_OPEN: OnPortOpen(result); break;
    case EXECUTION_AT_SYSBOOT: OnBootState(result); break;
    case MSG_START: OnStart(result); break;
    case MSG_PROGRESS: OnProgress(result); break;
    case MSG_END: OnEnd(); break;
    case MSG_PROBLEM: OnProblem(); break;
    default: break;
  }
}

void CContactDeckDlg::OnPortOpen(std::int32_t result) {
  if (result == kPortOpened) {
    // A new channel: 1003 waits for this phone's boot reply.
    boot_ = BootState::kPolling;
    bootPolls_ = 0;
    sysVerAsked_ = false;
    msg::SetTimer(Handle(), kBootTimer, kBootPollMs);
    return;
  }
  boot_ = BootState::kNoPhone;
  RefreshControls();
  language_->setFocus();
  switch (result) {
    case kPortOpenFailed: {
      // The connection keeps what stood in the way until its next opening.
      const std::u16string cause = platform::Utf8ToUtf16(connection_.OpenProblem());
      ShowMessage(texts::CannotConnectText(Japanese(), cause), kMessageBoxOk);
      break;
    }
    case kNoPhone: ShowMessage(texts::kNotConnected.Pick(Japanese()), kMessageBoxOk); break;
    case kSeveralPhones: {
      msg::PostMessage(context_.DirectoryDialogWindow(), kWmDirectoryStop, kStopDirectoryDialog, -1);
      const int answer = ShowMessage(texts::kOnlyOnePhone.Pick(Japanese()), kMessageBoxOk);
      if (answer == kMessageBoxResultOk || answer == kMessageBoxResultCancel) {
        ShowPage(Page::kTutorial);
        if (controls_.okHelp) okHelp_->setFocus();
      }
      break;
    }
    default: break;
  }
}

void CContactDeckDlg::OnBootState(std::int32_t result) {
  WriteLog(u"## Get_Phone_Boot_State");
  if (result != RESULT_OK || boot_ != BootState::kPolling) return;
  msg::KillTimer(Handle(), kBootTimer);
  boot_ = BootState::kBooted;
  RefreshControls();
  if (Transfer() == TransferState::kIdle) okHelp_->setFocus();
}

void CContactDeckDlg::OnStartStep(StartStep step) {
  switch (step) {
    case StartStep::kWaiting: SetStateText(texts::kStarting.Pick(Japanese())); break;
    case StartStep::kTick: SetStateText(shownStateText_ + texts::kStartingTick); break;
    case StartStep::kRefused:
      // The phone is busy: "later" must work without unplugging it, so the
      // window is usable again before the box is shown.
      EndTransfer();
      ShowMessage(texts::kPhoneBusy.Pick(Japanese()), kMessageBoxOk);
      break;
    case StartStep::kStarted:
    case StartStep::kRouted:
    case StartStep::kNone: break;
  }
}

void CContactDeckDlg::OnTimer(msg::UINT_PTR id) {
  WriteLog(u"## OnTimer()");
  if (id == kBootTimer) {
    WriteLog(u"## Query Phone Boot State ==>");
    if (++bootPolls_ > kMaxBootPolls) {
      msg::KillTimer(Handle(), kBootTimer);
      boot_ = BootState::kGaveUp;
      WriteLog(u"## Phone did not report its boot state");
      ShowMessage(texts::kBootNotReported.Pick(Japanese()), kMessageBoxOk);
      return;
    }
    if (CModemLink* channel = connection_.Channel()) (void)channel->SendExecutionSysBoot();
    return;
  }
  OnStartStep(start_.OnTimer(id));
}

void CContactDeckDlg::OnStart(std::int32_t total) {
  WriteLog(u"## MSG_START");
  if (total >= 1) {
    WriteLog(u"## Total Number: " + FromNumber(total));
    progress_->setRange(0, std::min<std::int32_t>(total, std::numeric_limits<std::uint16_t>::max()));
    SetProgressBar(0);
    progressTotal_ = total;
    SetStateText(progressText_);
    PlacePercentage();
    figure_ = ProgressFigure::kShown;
    SetPercentage(0);
    return;
  }
  // An empty list while the transfer still runs (the groups follow) does
  // not give the buttons back.
  if (exchange_.IsBusy()) return;
  EndTransfer();
  SetStateText(texts::kIdleText.Pick(Japanese()));
}

// A progress bar repaints at once on every new value: one repaint per record
// would hold up the window's thread, which also passes each phone reply on
// to the transfer. The count is shown at most every kProgressRefreshMs.
void CContactDeckDlg::OnProgress(std::int32_t count) {
  pendingProgress_ = count;
  if (!progressRefresh_->isActive()) progressRefresh_->start();
}

void CContactDeckDlg::ShowPendingProgress() {
  progressRefresh_->stop();
  if (!pendingProgress_) return;
  const std::int32_t count = *std::exchange(pendingProgress_, std::nullopt);
  progress_->setValue(std::clamp(count, 0, ProgressRange()));
  if (progressTotal_ > 0) SetPercentage(static_cast<std::int32_t>(std::int64_t{count} * 100 / progressTotal_));
}

// Sets the bar now; a count still waiting is dropped.
void CContactDeckDlg::SetProgressBar(std::int32_t count) {
  progressRefresh_->stop();
  pendingProgress_.reset();
  progress_->setValue(count);
}

void CContactDeckDlg::OnEnd() {
  WriteLog(u"## MSG_END");
  ShowPendingProgress();
  if (Transfer() != TransferState::kIdle && exchange_.IsBusy()) {
    // The data exchange still resets the phone (after its settle time) or
    // awaits the phone's answer to the end marker: a transfer requested
    // now would be ended by that end. The buttons come back once it is
    // idle.
    endWait_->start();
    return;
  }
  EndTransfer();
}

void CContactDeckDlg::EndTransfer() {
  endWait_->stop();
  start_.End();
  RefreshControls();
  FocusOkOrLanguage();
}

void CContactDeckDlg::OnProblem() {
  ++modalDepth_;
  exchange_.ShowProblem();
  --modalDepth_;
}

// ---------------------------------------------------------- device changes

void CContactDeckDlg::OnDeviceChange(msg::WPARAM event, msg::LPARAM ticket) {
  if (!parts_.watcher) return;
  const std::optional<platform::DeviceChange> change = parts_.watcher->Take(ticket);
  if (!change || change->deviceType != platform::DBT_DEVTYP_PORT) return;
  if (event == platform::DBT_DEVICEARRIVAL)
    OnArrival(change->name);
  else if (event == platform::DBT_DEVICEREMOVECOMPLETE)
    OnRemoval(change->name);
}

void CContactDeckDlg::StopOpenDialogs() {
  exchange_.ClearBusy();
  endWait_->stop();
  msg::PostMessage(context_.LoadPopupWindow(), kWmDataLoad, kDataLoadEnd, -1);
  msg::PostMessage(context_.DirectoryDialogWindow(), kWmDirectoryStop, kStopDirectoryDialog, -1);
  // The transfer is over: the window may be closed again, and it waits on
  // the tutorial page for the phone whatever the box below answers (a box
  // ended from outside gives 8, which must not leave every button disabled).
  start_.End();
  ShowPage(Page::kTutorial);
  language_->setFocus();
}

void CContactDeckDlg::TellOverwriteStopped(const std::u16string& text) {
  // The phone coming back ends the boxes shown: this one is shown again
  // until the user has read it.
  while (!text.empty() && ShowMessage(text, kMessageBoxOk) == kMessageBoxResultClosed) {
  }
}

void CContactDeckDlg::DropChannel() {
  if (connection_.Channel()) (void)connection_.ReleasePort(connection_.PortName());
  boot_ = BootState::kNoPhone;
  sysVerAsked_ = false;
}

void CContactDeckDlg::OnArrival(const std::u16string& name) {
  WriteLog(u"## New strDeviceName: " + name);
  if (connection_.Channel()) {
    // Another port device (a second adapter, a modem) arriving must not cut
    // off the phone in the middle of a transfer.
    if (Transfer() != TransferState::kIdle && name != connection_.PortName()) {
      WriteLog(u"## Transfer running: the phone's channel is kept");
      return;
    }
    if (!connection_.ReleasePort(name)) {
      boot_ = BootState::kNoPhone;
      const std::u16string stopped = exchange_.InterruptedOverwriteText();
      StopOpenDialogs();
      ShowMessage(texts::kCableNotStable, kMessageBoxOk);
      TellOverwriteStopped(stopped);
    }
    // Any port device arriving replaces the channel.
    DropChannel();
  }
  if (connection_.ConnectPhone(Handle())) {
    context_.EndMessageBox(kMessageBoxResultClosed);
    ShowPage(Page::kTutorial);
  }
}

void CContactDeckDlg::OnRemoval(const std::u16string& name) {
  WriteLog(u"## Disconnected strDeviceName: " + name);
  if (connection_.Channel()) {
    if (connection_.ReleasePort(name)) return;
    boot_ = BootState::kNoPhone;
    sysVerAsked_ = false;
    msg::KillTimer(Handle(), kBootTimer);
    const std::u16string stopped = exchange_.InterruptedOverwriteText();
    StopOpenDialogs();
    const int answer = ShowMessage(texts::kDetached.Pick(Japanese()), kMessageBoxOk);
    if (answer == kMessageBoxResultOk || answer == kMessageBoxResultCancel) {
      ShowPage(Page::kTutorial);
      language_->setFocus();
    }
    TellOverwriteStopped(stopped);
    return;
  }
  WriteLog(u"## Comm port is null");
  if (connection_.ConnectPhone(Handle())) return;
  RefreshControls();
  if (page_ == Page::kTutorial) language_->setFocus();
}

// ---------------------------------------------------------------- closing

bool CContactDeckDlg::TryClose() {
  WriteLog(u"## ContactDeck => OnClose()");
  // A modal dialog or box of the window is open: it owns the user's
  // attention, and the objects it works on must outlive it.
  if (modalDepth_ > 0) return false;
  if (exchange_.IsBusy() || Transfer() != TransferState::kIdle) {
    ShowMessage(texts::kCloseRefused.Pick(Japanese()), kMessageBoxOk);
    return false;
  }
  exchange_.ClearBusy();
  (void)context_.SaveSettings();
  msg::KillTimer(Handle(), kBootTimer);
  start_.End();
  DropChannel();
  return true;
}

void CContactDeckDlg::closeEvent(QCloseEvent* event) {
  if (closing_ || handedOver_) {
    event->accept();
    return;
  }
  if (!TryClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  event->accept();
  done(QDialog::Accepted);
}

void CContactDeckDlg::reject() {
  // Escape closes the window only as its Close does: never during a transfer.
  close();
}

void CContactDeckDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused button, as on Windows; it never closes
      // the window.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && Usable(button)) button->click();
      event->accept();
      return;
    default: QDialog::keyPressEvent(event);
  }
}

void CContactDeckDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QString entry = ToQ(texts::kAboutEntry);
  QAction* about = menu.addAction(entry);
  about->setShortcut(QKeySequence(Qt::Key_F1));
  connect(about, &QAction::triggered, this, [this] { OnAbout(); });
  menu.exec(event->globalPos());
}

}  // namespace zr::contactdeck
