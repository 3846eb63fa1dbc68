#include "upgrader/ui/UpgraderProgram.h"

#include "upgrader/engine/ProfileSettings.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"
#include "upgrader/ui/DialogLegacyPath.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/UpgraderDlg.h"

#include "platform/messages/qt/QtMessagePump.h"

#include <QApplication>

namespace zr::upgrader {

namespace {

// The profile's names must be known before the settings are read.
int NameTheProfile() {
  QApplication::setOrganizationName(QString::fromLatin1(kProfileOrganisation));
  QApplication::setApplicationName(QString::fromLatin1(kProfileApplication));
  return 0;
}

}  // namespace

// In the order of construction; destroyed in reverse, the dialog (and with
// it the engine thread) first.
struct UpgraderProgram::Parts {
  explicit Parts(UpgraderProgramOptions& options)
      : named(NameTheProfile()),
        loop(options.dialogClock ? *options.dialogClock : msg::SystemClock()),
        pump(loop),
        world(std::move(options.world)),
        atLog(atLogWindow),
        realBoxes(world.Registry()),
        legacy(
            loop, [this](const std::u16string& devicePath) { return world.OpenLegacyPort(devicePath); },
            world.Clock()) {
    UpgraderDlgParts parts;
    parts.loop = &loop;
    parts.world = &world;
    parts.atLog = &atLog;
    parts.boxes = options.boxes ? options.boxes : &realBoxes;
    parts.legacy = options.legacyStandIn ? options.legacyStandIn : &legacy;
    parts.settings = options.settings ? *options.settings : LoadDialogSettings(kProfileApplication);
    if (options.engineStandIn) parts.engineStandIn = options.engineStandIn(loop);
    dialog = std::make_unique<CORBLINK_UPGRADERDlg>(std::move(parts));
    realBoxes.SetParent(dialog.get());
    // Escape, "&Exit" and the log's close button ask the engine, which knows
    // whether the log is shown.
    atLogWindow.SetHideRequestHandler(
        [this] { msg::PostMessage(dialog->EngineWindow(), WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide); });
  }

  int named;
  msg::MessageLoop loop;
  msg::QtMessagePump pump;
  EngineWorld world;
  // The AT log window lives as long as the program; the engine logs into it
  // from its thread through the adapter.
  CATLog atLogWindow;
  CATLogAdapter atLog;
  QtBoxes realBoxes;
  DialogLegacyPath legacy;
  std::unique_ptr<CORBLINK_UPGRADERDlg> dialog;
};

UpgraderProgram::UpgraderProgram(QStringList arguments, UpgraderProgramOptions options)
    : arguments_(std::move(arguments)), parts_(std::make_unique<Parts>(options)) {}

UpgraderProgram::~UpgraderProgram() = default;

int UpgraderProgram::Run() {
  CORBLINK_UPGRADERDlg& dialog = *parts_->dialog;
  if (!dialog.InitDialog()) return dialog.ExitCode();
  if (arguments_.size() > 1) dialog.OpenImagePath(arguments_.at(1));
  dialog.exec();
  return dialog.ExitCode();
}

CORBLINK_UPGRADERDlg& UpgraderProgram::Dialog() { return *parts_->dialog; }

CATLog& UpgraderProgram::AtLogWindow() { return parts_->atLogWindow; }

msg::MessageLoop& UpgraderProgram::Loop() { return parts_->loop; }

EngineWorld& UpgraderProgram::World() { return parts_->world; }

}  // namespace zr::upgrader
