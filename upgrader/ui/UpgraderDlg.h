#pragma once
// CORBLINK_UPGRADERDlg: the upgrader's main window. A fixed-size skinned
// dialog on the GUI thread that is also a message window: it starts the
// engine thread, posts it requests and handles its messages (progress,
// status, button states, boxes and the three questions the engine sends and
// waits for). Messages reach it from Qt's event loop through the GUI
// thread's message pump, also while one of its modal windows is open.

#include "upgrader/device/LegacyPhones.h"
#include "upgrader/engine/EngineWorld.h"
#include "upgrader/engine/UpgradeProc.h"
#include "upgrader/frontend/PortProblemLog.h"
#include "upgrader/ui/DevKeySequence.h"
#include "upgrader/ui/DialogRules.h"
#include "upgrader/ui/DialogSettings.h"
#include "upgrader/ui/IBoxes.h"
#include "upgrader/ui/ILegacyPath.h"

#include "platform/messages/MessageLoop.h"

#include <QDialog>
#include <QPainter>
#include <QPixmap>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zr::upgrader {

class CBitmapButton;

// What the dialog is given: the GUI thread's message loop, the engine's
// world and AT log (which must accept lines from any thread), the modal
// windows, the legacy path and the settings.
struct UpgraderDlgParts {
  msg::MessageLoop* loop = nullptr;
  EngineWorld* world = nullptr;
  IAtLog* atLog = nullptr;
  IBoxes* boxes = nullptr;
  ILegacyPath* legacy = nullptr;
  DialogSettings settings;
  msg::HWND engineStandIn;  // set: talks to this window instead of starting the engine thread
};

// Control ids, also the controls' object names.
enum ControlId : int {
  IDC_START_HIDDEN = 1003,
  IDC_OPEN_HIDDEN = 1004,
  IDC_EXIT_HIDDEN = 1005,
  IDC_PATH = 1006,
  IDC_PROGRESS = 1007,
  IDC_WEB_AREA = 1009,
  IDC_STATUS = 1010,
  IDC_START = 1011,
  IDC_OPEN = 1012,
  IDC_EXIT = 1013,
  IDC_PORT_SETUP_ENGINE = 1014,
  IDC_HIDDEN_LABEL = 1015,
  IDC_PORT_SETUP_DIALOG = 1016,
  IDC_FORCE_BOOTLOADER = 1017,
  IDC_FORCE_STACK = 1019,
  IDC_DOWNGRADE = 1020,
};

class CORBLINK_UPGRADERDlg : public QDialog, public msg::Window, private ILegacyPhoneHost, private ILegacyDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 655;
  static constexpr int kHeight = 480;
  static constexpr msg::UINT_PTR kDeviceCheckTimer = 100;
  static constexpr std::uint32_t kDeviceCheckMs = 500;
  static constexpr msg::UINT_PTR kKeySequenceTimer = 1;

  explicit CORBLINK_UPGRADERDlg(UpgraderDlgParts parts, QWidget* parent = nullptr);
  ~CORBLINK_UPGRADERDlg() override;

  // Start-up: icon, controls, the engine thread, development mode, the
  // battery warning. False when the warning was cancelled: the engine has
  // ended and the program is to end.
  [[nodiscard]] bool InitDialog();

  // A path given on the command line: filled in and prepared as OPEN does.
  void OpenImagePath(const QString& path);

  // The program's exit code once the dialog has finished.
  int ExitCode() const { return exitCode_; }
  // True once the engine thread has ended.
  bool EngineEnded() const { return state_.mode == WindowMode::Ended; }
  msg::HWND EngineWindow() const;
  CUpgradeWorker* Engine() const;

  // State for tests and the screenshot program.
  const WindowState& State() const { return state_; }
  bool DevelopmentMode() const { return state_.development; }
  bool UpgradeRunning() const { return EngineUpgradeUnderWay(state_.mode); }
  bool ContinueWithNextPhone() const { return state_.continueWithNextPhone; }
  int ZrMaxCount() const { return state_.zrMaxCount; }
  int LegacyCount() const { return state_.legacyCount; }
  const ProgressRange& LastProgressRange() const { return progressRange_; }

  // The commands.
  void OnOpen();
  void OnStart();
  void OnExit();
  // Exit while the legacy worker erases or writes the phone: the box says why not.
  void RefuseLegacyExit();
  void OnPortSetupEngine();
  void OnPortSetupDialog();
  void OnAtLogShowHide();
  void OnToggleDump();
  void OnDevelopmentKey(DevKeySequence::Key key);
  void OnAbout();

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void reject() override;

 private:
  class PrepareReporter;
  QPixmap ComposeSkin(qreal dpr, bool minimized);
  // The background bitmap, continued to the window's edges.
  void PaintBackground(QPainter& painter) const;

  void CreateControls();
  void CreateShortcuts();
  void StartEngine();
  EngineBoxes EngineBoxesOnThisThread();
  void SetTitle(const std::u16string& title);
  // Every control's enabled and shown state from state_: the one place
  // that sets them once the controls exist.
  void RefreshControls();
  // The mode changes, then the controls follow.
  void SetMode(WindowMode mode);
  // A run or check has ended (or never began): back at rest.
  void ToRest();
  void SetStatusText(int number);
  void SetProgressRange(const ProgressRange& range);
  void SetProgressPosition(std::int64_t position);
  void ShowBox(const BoxRequest& box);
  // DialogWarning(number); "not connected" adds what held the ports the
  // search could not open.
  BoxRequest SearchWarning(int number) const;

  // Engine messages.
  void OnUpgradeEnd();
  void OnProgressSetup(msg::WPARAM range, msg::LPARAM part);
  void OnStatus(int text);
  // The status line and the bar say how the run ended.
  void ShowEnding(RunEnding ending);
  void OnCableLost(const BoxRequest& box);
  void OnButtonControl(msg::WPARAM state, msg::LPARAM text);
  void OnThreadExit();
  void OnPortSelected(const std::u16string& portName, std::int32_t baudRate);
  msg::LRESULT OnSearchResult(int found);
  msg::LRESULT OnAskSameVersion(int text);
  void OnTimer(msg::UINT_PTR id);

  // The image choice; `automatic` skips the file dialog (continuation).
  [[nodiscard]] bool ChooseImage(bool automatic);
  // The chosen path handed to the engine and prepared.
  [[nodiscard]] bool PrepareChosenImage(bool enableStart);
  // START's work, whether pressed or run by the continuation.
  void StartNow();
  // The chosen file read and checked for the run; null after the refusal's box.
  std::shared_ptr<const PreparedImage> ReadImageForRun();
  ImageOptions CurrentImageOptions() const;
  // The continuation's device check is over; at rest unless a run began.
  void EndCheck();
  void DeviceCheck();
  void SetDevelopmentMode(bool on);
  void RequestClose();
  void ExitProgram(int code);
  void FieldsToControls();
  void ControlsToFields();

  // ILegacyPhoneHost: the legacy search reports to the dialog.
  void SetProgressPos(int position) override;
  void SetPendingMessage(std::uint32_t /*textId*/) override {}
  void SetLegacyPhoneCount(int count) override { state_.legacyCount = count; }
  int LegacyPhoneCount() const override { return state_.legacyCount; }
  void SetLegacyPortPath(const std::u16string& path) override { legacyPortPath_ = path; }
  std::u16string LegacyPortPath() const override { return legacyPortPath_; }
  bool LegacyUpgradeHasRun() const override { return false; }
  [[nodiscard]] int CreateLegacyEvents() override { return 0; }
  void CloseLegacyEvents() override {}
  void ShowBoxAndClose(std::uint32_t textId) override;
  void ConnectionLost() override;

  // ILegacyDialog: the legacy path's requests, on this thread.
  msg::HWND DialogWindow() const override { return Handle(); }
  std::optional<std::string> PrepareLegacyImage(bool automatic) override;
  bool SkipNextWarning() const override { return state_.skipNextWarning; }
  void SetSkipNextWarning(bool skip) override { state_.skipNextWarning = skip; }
  void SetLegacyStatus(std::u16string_view text) override;
  void SetLegacyProgress(int percent) override;
  void ShowLegacyBox(LegacyBox box) override;
  bool AskCableWarning() override;
  void EnableLegacyControls(bool enable) override;
  void EnableLegacyStart(bool enable) override;
  bool LegacyStartRefused() const override { return state_.startRefused; }
  void LegacyWorkerEnded() override;
  void LegacyRunFinished(LegacyRunEnd end) override;
  // A whole image was written: the bar blue, and the upgrade-another-phone dialog.
  void LegacyUpgradeCompleted();

  UpgraderDlgParts parts_;
  msg::MessageLoop& loop_;
  EngineWorld& world_;
  IAtLog& atLog_;
  IBoxes& boxes_;
  ILegacyPath& legacy_;
  // What the latest search met at ports it could not open.
  PortProblemLog portProblems_;

  // Controls.
  CBitmapButton* open_ = nullptr;
  CBitmapButton* start_ = nullptr;
  CBitmapButton* exit_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* webArea_ = nullptr;
  QPushButton* portSetupEngine_ = nullptr;
  QPushButton* portSetupDialog_ = nullptr;
  QCheckBox* forceBootloader_ = nullptr;
  QCheckBox* downgrade_ = nullptr;
  QCheckBox* forceStack_ = nullptr;
  QLabel* hiddenLabel_ = nullptr;

  // The dialog's fields.
  std::unique_ptr<CUpgradeProc> proc_;
  QString imagePath_;
  QString lastPath_;
  WindowState state_;
  DevKeySequence keySequence_;
  std::u16string portName_;
  std::int32_t baudRate_ = 0;
  std::u16string legacyPortPath_;
  ProgressRange progressRange_;
  bool webPressed_ = false;
  int exitCode_ = 0;
  QPixmap background_;  // bitmap 147 at the screen's pixel ratio
  QPixmap skin_;        // the composed client area, kept until size or ratio change
  bool skinMinimized_ = false;
};

}  // namespace zr::upgrader
