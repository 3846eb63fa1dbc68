// Astrova ZR-MAX Upgrader: the main dialog, run modally; the program ends
// when it closes (after the engine thread has ended). An image path given
// as the first argument is filled in and prepared as OPEN does.

#include "upgrader/engine/EngineWorld.h"
#include "upgrader/engine/ProfileSettings.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/UpgraderDlg.h"

#include "platform/messages/qt/QtMessagePump.h"

#include <QApplication>
#include <QStringList>

namespace {

// Until the AT log window is in place, its lines are dropped.
class DroppedAtLog final : public zr::upgrader::IAtLog {
 public:
  void Log(const zr::upgrader::LogLine&) override {}
  void Show(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromLatin1(zr::upgrader::kProfileOrganisation));
  QApplication::setApplicationName(QString::fromLatin1(zr::upgrader::kProfileApplication));

  zr::msg::MessageLoop loop;
  zr::msg::QtMessagePump pump(loop);
  zr::upgrader::EngineWorld world;
  DroppedAtLog atLog;
  zr::upgrader::QtBoxes boxes;
  zr::upgrader::NoLegacyPath legacy;

  zr::upgrader::UpgraderDlgParts parts;
  parts.loop = &loop;
  parts.world = &world;
  parts.atLog = &atLog;
  parts.boxes = &boxes;
  parts.legacy = &legacy;
  parts.settings = zr::upgrader::LoadDialogSettings(zr::upgrader::kProfileApplication);
  zr::upgrader::CORBLINK_UPGRADERDlg dialog(std::move(parts));
  boxes.SetParent(&dialog);
  if (!dialog.InitDialog()) return dialog.ExitCode();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) dialog.OpenImagePath(args.at(1));
  dialog.exec();
  return dialog.ExitCode();
}
