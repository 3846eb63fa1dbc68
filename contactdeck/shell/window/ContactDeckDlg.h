#pragma once
// CContactDeckDlg: the editor's main window. A fixed-size dialog on the GUI
// thread that is also the channel's owner window: it connects to the phone,
// polls its boot state, decides on its firmware (handing over to the
// upgrader when it is too old), runs saves and overwrites through the
// data-exchange thread with progress, follows port devices coming and going
// and refuses to close while a transfer runs. Messages reach it from Qt's
// event loop through the GUI thread's message pump, also while one of its
// modal dialogs or boxes is open.

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/EditorDialogs.h"
#include "contactdeck/shell/window/CheckFirmware.h"
#include "contactdeck/shell/window/DesktopShell.h"
#include "contactdeck/shell/window/WindowControls.h"
#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/PhoneConnection.h"
#include "contactdeck/transfer/TransferStart.h"
#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/messages/MessageLoop.h"

#include <QDialog>

#include <optional>

#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QPushButton;

namespace zr::contactdeck {

class IconTextButton;

// Control ids, also the controls' object names.
enum ControlId : int {
  IDC_HIDDEN_STATIC = 1000,
  IDC_BACKUP_FOLDER = 1001,
  IDC_LANGUAGE = 1002,
  IDC_OK_HELP = 1003,
  IDC_SAVE = 1006,
  IDC_OVERWRITE = 1007,
  IDC_PROGRESS = 1014,
  IDC_PROGRESS_TEXT = 1019,
  IDC_TUTORIAL_TITLE = 1022,
  IDC_PERCENT_JAPANESE = 1028,
  IDC_PERCENT_ENGLISH = 1029,
  IDC_TUTORIAL_TEXT = 1030,
};

// Whether the percentage figure over the progress text shows: from a
// transfer's first count until the page or the language changes.
enum class ProgressFigure { kHidden, kShown };

// What the window is given. Everything outlives the window.
struct ContactDeckDlgParts {
  msg::MessageLoop* loop = nullptr;  // the GUI thread's loop; its clock runs timers 1 and 2
  CEditorContext* context = nullptr;
  CDataExchange* exchange = nullptr;
  CPhoneConnection* connection = nullptr;
  IEditorDialogs* dialogs = nullptr;
  IDesktopShell* shell = nullptr;
  platform::IDeviceWatcher* watcher = nullptr;  // null: no device changes are told
  // Reads the settings and the tutorial file and creates the backup files
  // when the window opens; false when the caller prepared the context.
  bool startContext = true;
};

class CContactDeckDlg : public QDialog, public msg::Window {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr msg::UINT_PTR kStartTimer = TransferStart::kStartTimer;
  static constexpr std::uint32_t kStartTickMs = TransferStart::kStartTickMs;
  static constexpr int kStartTicks = TransferStart::kStartTicks;
  static constexpr msg::UINT_PTR kBootTimer = 2;
  static constexpr std::uint32_t kBootPollMs = 3000;
  // A phone that has not answered "OK" after this many polls (one minute)
  // will not: the user is told instead of waiting for ever.
  static constexpr int kMaxBootPolls = 20;
  // Longest time a progress count waits before the bar shows it.
  static constexpr int kProgressRefreshMs = 16;
  // How often the window looks whether the data exchange has ended after
  // MSG_END.
  static constexpr int kEndWaitMs = 20;
  // Result of the window when it ended for the upgrader.
  static constexpr int kHandOverResult = 8;

  explicit CContactDeckDlg(ContactDeckDlgParts parts, QWidget* parent = nullptr);
  ~CContactDeckDlg() override;

  // Opening: controls, the context's start-up, the connection, the texts,
  // the device watch (a failure to watch is returned, the window works on).
  [[nodiscard]] bool InitDialog();

  // The commands.
  void OnOkHelp();
  void OnLanguage();
  void OnBackupFolder();
  void OnSave();
  void OnOverwrite();
  void OnAbout();

  // State for tests and the screenshot program.
  Page CurrentPage() const { return page_; }
  std::int32_t ProgressTotal() const { return progressTotal_; }
  int StartTicks() const { return start_.Ticks(); }
  bool CloseEnabled() const { return Transfer() == TransferState::kIdle; }
  TransferState Transfer() const { return start_.State(); }
  // What the controls show now (the last RefreshControls).
  const WindowControls& Controls() const { return controls_; }
  BootState Boot() const { return boot_; }
  const std::u16string& ProgressText() const { return progressText_; }
  bool HandedOver() const { return handedOver_; }

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void CreateShortcuts();
  bool Japanese() const { return context_.IsJapanese(); }
  int ShowMessage(const std::u16string& text, int style);
  void ApplyTexts();
  // Turns to `page`: its texts, and on the operations page a fresh request.
  void ShowPage(Page page);
  // Sets every control's visibility and enabled state from the window's
  // state; the only place that does after construction.
  void RefreshControls();
  // Whether a button may be pressed now, as RefreshControls made it.
  bool Usable(const QWidget* button) const;
  void FocusOkOrLanguage();
  void SetStateText(std::u16string text);
  void SetPercentage(std::int32_t percent);
  void PlacePercentage();
  std::int32_t ProgressRange() const;
  void OnProblem();
  void EndTransfer();

  // Messages.
  void OnAtResponse(std::int32_t kind, std::int32_t result);
  void OnPortOpen(std::int32_t result);
  void OnBootState(std::int32_t result);
  void OnStartStep(StartStep step);
  void OnStart(std::int32_t total);
  void OnProgress(std::int32_t count);
  void ShowPendingProgress();
  void SetProgressBar(std::int32_t count);
  void OnEnd();
  void OnTimer(msg::UINT_PTR id);
  void OnDeviceChange(msg::WPARAM event, msg::LPARAM ticket);
  void OnArrival(const std::u16string& name);
  void OnRemoval(const std::u16string& name);

  void Decide();
  void HandOver();
  void RunTransferDialog(Operation operation);
  // Ends the file dialog and the loading popup when the phone went away.
  void StopOpenDialogs();
  // After the phone went away in the middle of an overwrite: the box that
  // says so and names the backups (`text`; nothing when empty).
  void TellOverwriteStopped(const std::u16string& text);
  void DropChannel();
  [[nodiscard]] bool TryClose();

  ContactDeckDlgParts parts_;
  msg::MessageLoop& loop_;
  CEditorContext& context_;
  CDataExchange& exchange_;
  CPhoneConnection& connection_;
  IEditorDialogs& dialogs_;
  IDesktopShell& shell_;

  // Controls.
  QPushButton* okHelp_ = nullptr;
  QPushButton* language_ = nullptr;
  QPushButton* backupFolder_ = nullptr;
  IconTextButton* save_ = nullptr;
  IconTextButton* overwrite_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* stateText_ = nullptr;  // 1019
  QLabel* tutorialTitle_ = nullptr;
  QLabel* percentJapanese_ = nullptr;
  QLabel* percentEnglish_ = nullptr;
  QPlainTextEdit* tutorial_ = nullptr;
  QLabel* hidden_ = nullptr;

  // Window state.
  Page page_ = Page::kTutorial;
  std::int32_t progressTotal_ = 5;
  // The last MSG_PROGRESS count not yet shown; the bar and the figure follow
  // at screen rate (kProgressRefreshMs), not once per record.
  std::optional<std::int32_t> pendingProgress_;
  QTimer* progressRefresh_ = nullptr;
  QTimer* endWait_ = nullptr;  // runs from MSG_END until the exchange is idle
  std::u16string progressText_;
  std::u16string shownStateText_;
  ProgressFigure figure_ = ProgressFigure::kHidden;
  // The network-off start and the routing of the transfer's notifications.
  TransferStart start_;
  WindowControls controls_;
  BootState boot_ = BootState::kNoPhone;
  int bootPolls_ = 0;
  // "AT+SYSVer" was sent by the window: only its answer runs the decision.
  bool sysVerAsked_ = false;
  int modalDepth_ = 0;  // the window's own modal dialogs open now
  bool handedOver_ = false;
  bool closing_ = false;
};

}  // namespace zr::contactdeck
