// Astrova ZR-MAX Upgrader: the main dialog, run modally; the program ends
// when it closes (after the engine thread has ended). An image path given
// as the first argument is filled in and prepared as OPEN does.

#include "upgrader/engine/EngineWorld.h"
#include "upgrader/engine/ProfileSettings.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"
#include "upgrader/ui/DialogLegacyPath.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/UpgraderDlg.h"

#include "platform/messages/qt/QtMessagePump.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromLatin1(zr::upgrader::kProfileOrganisation));
  QApplication::setApplicationName(QString::fromLatin1(zr::upgrader::kProfileApplication));

  zr::msg::MessageLoop loop;
  zr::msg::QtMessagePump pump(loop);
  zr::upgrader::EngineWorld world;
  // The AT log window lives as long as the program; the engine logs into it
  // from its thread through the adapter.
  zr::upgrader::CATLog atLogWindow;
  zr::upgrader::CATLogAdapter atLog(atLogWindow);
  zr::upgrader::QtBoxes boxes(world.Registry());
  zr::upgrader::DialogLegacyPath legacy(
      loop, [&world](const std::u16string& devicePath) { return world.OpenLegacyPort(devicePath); }, world.Clock());

  zr::upgrader::UpgraderDlgParts parts;
  parts.loop = &loop;
  parts.world = &world;
  parts.atLog = &atLog;
  parts.boxes = &boxes;
  parts.legacy = &legacy;
  parts.settings = zr::upgrader::LoadDialogSettings(zr::upgrader::kProfileApplication);
  zr::upgrader::CORBLINK_UPGRADERDlg dialog(std::move(parts));
  boxes.SetParent(&dialog);
  // Escape, "&Exit" and the log's close button ask the engine, which knows
  // whether the log is shown.
  atLogWindow.SetHideRequestHandler([&dialog] {
    zr::msg::PostMessage(dialog.EngineWindow(), zr::upgrader::WM_USER_AT_LOG_CTRL, 0, zr::upgrader::kAtLogShowHide);
  });
  if (!dialog.InitDialog()) return dialog.ExitCode();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) dialog.OpenImagePath(args.at(1));
  dialog.exec();
  return dialog.ExitCode();
}
