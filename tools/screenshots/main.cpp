// Writes PNG pictures of the upgrader's windows into the folder given as
// the argument: the main dialog idle, searching, upgrading, finished with
// the upgrade-another-phone dialog and in development mode, the port
// dialog, the AT log after the upgrade, the about box and an error box. The
// upgrade is a real one, against the simulator's phone on a line paced like
// the real one. Run it on any Qt platform (offscreen needs no display).

#include "platform/messages/qt/QtMessagePump.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/engine/EngineWorld.h"
#include "upgrader/frontend/PortProblemLog.h"
#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"
#include "upgrader/ui/AboutDlg.h"
#include "upgrader/ui/AdmComSetup.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/UpgraderDlg.h"
#include "upgrader/ui/ViewDialog.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

#include "platform/codepage/CodePage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using namespace zr;
using upgrader::BoxAnswer;
using upgrader::BoxRequest;

// Set once in main, before the first picture. Save adds the slash itself, so the folder needs none
// at its end.
QString g_folder;
// Counts pictures that could not be written and an upgrade that did not finish. Any count above
// zero makes the program exit with 1.
int g_failures = 0;

void Save(const QPixmap& picture, const char* name) {
  const QString path = g_folder + "/" + name + ".png";
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toStdString().c_str());
    // A failed picture is counted and the run goes on, so one bad file does not cost the others.
    ++g_failures;
    return;
  }
  std::printf("%s\n", path.toStdString().c_str());
}

// Handling one event can post others (showing leads to layout, layout to painting), so a single
// pass could leave a window half drawn. Five rounds of at most about 10 ms each let them follow.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// `top` drawn centred on `under`, as a modal window over its owner.
QPixmap Over(QPixmap under, const QPixmap& top) {
  QPainter painter(&under);
  // Sizes are in logical units, so the centring holds at any pixel ratio: a 400 wide window over a
  // 600 wide one starts at x = 100. The pixmap came in by value, so the caller's picture stays as
  // it was.
  const QSizeF area = under.deviceIndependentSize();
  const QSizeF size = top.deviceIndependentSize();
  painter.drawPixmap(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), top);
  return under;
}

// Uses show() and not a modal call, which would block here until somebody closed the window. The
// window is only hidden afterwards and still belongs to the caller.
QPixmap GrabShown(QWidget& window) {
  window.show();
  Settle();
  QPixmap picture = window.grab();
  window.hide();
  return picture;
}

// The modal windows: answered at once, the interesting ones pictured first.
class ScreenshotBoxes final : public upgrader::IBoxes {
 public:
  std::function<void()> onUpgradeEnd;
  QWidget* owner = nullptr;

  BoxAnswer Show(const BoxRequest& box) override {
    // Exit before the download asks (No stays the run); during it, it is refused.
    if (box.text == upgrader::UpgraderText(upgrader::text::kAskExit)) {
      SaveOverOwner(box, "11-exit-question-before-download");
      return BoxAnswer::No;
    }
    if (box.text == upgrader::kDownloadExitRefusedText) {
      SaveOverOwner(box, "12-exit-refused-during-download");
      return BoxAnswer::Ok;
    }
    return box.buttons == upgrader::BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
  }
  void SaveOverOwner(const BoxRequest& box, const char* name) {
    const auto shown = upgrader::QtBoxes::MakeBox(box, owner);
    Save(Over(owner->grab(), GrabShown(*shown)), name);
  }
  std::optional<std::u16string> ChooseImageFile(std::u16string_view) override { return std::nullopt; }
  std::optional<upgrader::PortChoice> PortSetup(std::u16string_view, std::u16string_view) override {
    return std::nullopt;
  }
  upgrader::NextPhone UpgradeAnotherPhone() override {
    upgrader::CViewDialog view(owner);
    Save(Over(owner->grab(), GrabShown(view)), "4-finished-upgrade-another-phone");
    if (onUpgradeEnd) onUpgradeEnd();
    return upgrader::NextPhone::Upgrade;
  }
  void About() override {}
};

// The AT log window beside the main dialog, as placed on the desktop, with
// its context menu open over its lines: what development mode adds.
void SaveAtLogMenuOverDialog(QWidget& dialog, upgrader::CATLog& log) {
  // Places in logical pixels on a painted desktop, not on the real screen. The menu's place is
  // relative to the log, so it is drawn at (140, 440).
  constexpr QPoint kDialogAt(260, 60);
  constexpr QPoint kLogAt(0, 200);  // the log's own place on the screen
  constexpr QPoint kMenuInLog(140, 240);
  log.show();
  log.Editor()->verticalScrollBar()->setValue(log.Editor()->verticalScrollBar()->maximum());
  Settle();
  QMenu* menu = log.Menu();
  // popup() returns at once, where exec() would wait for a choice and never reach the grabs.
  menu->popup(log.mapToGlobal(kMenuInLog));
  Settle();
  // Each window is grabbed by itself while the menu is still open, so the result does not depend
  // on where the platform put the windows.
  const QPixmap dialogPicture = dialog.grab();
  const QPixmap logPicture = log.grab();
  const QPixmap menuPicture = menu->grab();
  menu->hide();
  log.hide();
  const QSize logSize = logPicture.deviceIndependentSize().toSize();
  const QSize dialogSize = dialogPicture.deviceIndependentSize().toSize();
  // Just large enough for both windows: an 800 x 600 dialog and a 500 x 400 log give 1060 x 660.
  // The ratio turns this into real pixels, and setting it on the pixmap lets the painter go on in
  // logical ones.
  QPixmap desktop(QSize(std::max(kDialogAt.x() + dialogSize.width(), kLogAt.x() + logSize.width()),
                        std::max(kDialogAt.y() + dialogSize.height(), kLogAt.y() + logSize.height())) *
                  dialogPicture.devicePixelRatio());
  desktop.setDevicePixelRatio(dialogPicture.devicePixelRatio());
  desktop.fill(QColor(58, 110, 165));
  {
    // The order of drawing is the stacking order, with the menu on top. The block ends the painter
    // before the picture is saved.
    QPainter painter(&desktop);
    painter.drawPixmap(kDialogAt, dialogPicture);
    painter.drawPixmap(kLogAt, logPicture);
    painter.drawPixmap(kLogAt + kMenuInLog, menuPicture);
  }
  Save(desktop, "10-at-log-menu-over-dialog");
}

// Runs the event loop while it polls, which is what lets the dialog move on. The condition is
// tested first, so one that already holds returns true without handling events. The limit is
// looked at between rounds only, so a slow event handler can overrun it.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The simulated phone and the image, in a scratch folder that also holds
  // the profile the engine writes (the user's stays untouched).
  std::string scratch = (std::filesystem::temp_directory_path() / "zr-shots-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 1;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch));
  QApplication app(argc, argv);
  g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(g_folder);

  sim::ZrMaxPhoneOptions phoneOptions;
  sim::ZrMaxPhone phone(phoneOptions);
  sim::TransportOptions line{scratch, "COM7", 0, 0, true};
  sim::PtyTransport transport(line, &phone);
  std::string error;
  if (!transport.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tool::ImageSpec spec;
  spec.size = 0x40000 + 3 * 0x10000 + 100;
  spec.fill = tool::ImageFill::Random;
  spec.boot = "SA0A1234567 V1.2.3";
  spec.stack = "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ";
  spec.mmi = "ZRM_v2.15_ML_KQ";
  spec.nv = "NV_VER0105";
  const std::string imagePath = scratch + "/ZRM_v2.15_ML_KQ.bin";
  {
    const auto bytes = tool::MakeImage(spec);
    std::FILE* file = std::fopen(imagePath.c_str(), "wb");
    if (!file) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  msg::MessageLoop loop;
  msg::QtMessagePump pump(loop);
  upgrader::EngineWorldOptions worldOptions;
  worldOptions.opener = platform::SerialOpenerIn(scratch);
  worldOptions.searchPorts = [](upgrader::ILogSink&) {
    upgrader::port_info_s port;
    port.port_name = u"COM7";
    return std::vector<upgrader::port_info_s>{port};
  };
  upgrader::EngineWorld world(std::move(worldOptions));
  upgrader::CATLog atLogWindow;
  upgrader::CATLogAdapter atLog(atLogWindow);
  ScreenshotBoxes boxes;
  upgrader::NoLegacyPath legacy;
  upgrader::UpgraderDlgParts parts;
  parts.loop = &loop;
  parts.world = &world;
  parts.atLog = &atLog;
  parts.boxes = &boxes;
  parts.legacy = &legacy;
  upgrader::CORBLINK_UPGRADERDlg dialog(std::move(parts));
  boxes.owner = &dialog;
  if (!dialog.InitDialog()) return 1;
  dialog.show();
  Settle();
  Save(dialog.grab(), "1-idle");

  dialog.OpenImagePath(QString::fromStdString(imagePath));
  auto* status = dialog.findChild<QLabel*>(QString::number(upgrader::IDC_STATUS));
  auto* progress = dialog.findChild<QProgressBar*>(QString::number(upgrader::IDC_PROGRESS));
  bool finished = false;
  boxes.onUpgradeEnd = [&] { finished = true; };
  dialog.OnStart();
  const QString searching = QString::fromStdU16String(upgrader::UpgraderText(203)).trimmed();
  if (WaitFor([&] { return status->text().trimmed() == searching; }, 20000)) {
    Save(dialog.grab(), "2-searching");
    dialog.OnExit();
  }
  if (WaitFor(
          [&] {
            // The download itself (from "+START"), not the port search before it.
            return dialog.State().mode == upgrader::WindowMode::Upgrading &&
                   progress->value() * 2 >= progress->maximum() && progress->value() > 0;
          },
          120000)) {
    Save(dialog.grab(), "3-upgrading");
    dialog.OnExit();
  }
  if (!WaitFor([&] { return finished; }, 120000)) {
    std::fprintf(stderr, "the upgrade did not finish\n");
    ++g_failures;
  }
  Settle();

  atLogWindow.show();
  Settle();
  Save(atLogWindow.grab(), "7-at-log-after-upgrade");
  atLogWindow.hide();

  SaveAtLogMenuOverDialog(dialog, atLogWindow);

  for (auto key : {upgrader::DevKeySequence::Key::First, upgrader::DevKeySequence::Key::Second,
                   upgrader::DevKeySequence::Key::Third, upgrader::DevKeySequence::Key::Fourth})
    dialog.OnDevelopmentKey(key);
  Settle();
  Save(dialog.grab(), "5-development-mode");

  upgrader::CAdmComSetup ports({u"COM3", u"COM10", u"COM4"}, &dialog);
  ports.SetCurrent(u"\\\\.\\COM4", u"460800");
  Save(GrabShown(ports), "6-port-dialog");
  upgrader::CAboutDlg about(upgrader::Icon152(), &dialog);
  Save(GrabShown(about), "8-about");
  const auto errorBox = upgrader::QtBoxes::MakeBox(upgrader::ButtonControlBox(146), &dialog);
  Save(Over(dialog.grab(), GrabShown(*errorBox)), "9-error-box");
  // Exit while the older phone is switched into its bootloader and waited
  // for (the status as the legacy path shows it then).
  const QString statusBefore = status->text();
  const int barBefore = progress->value();
  status->setText(QString::fromStdU16String(std::u16string(upgrader::kWaitingForPhoneText)));
  progress->setValue(progress->minimum());
  const auto bootloaderWait = upgrader::QtBoxes::MakeBox(upgrader::BootloaderWaitExitQuestion(), &dialog);
  Save(Over(dialog.grab(), GrabShown(*bootloaderWait)), "13-exit-question-bootloader-wait");
  status->setText(statusBefore);
  progress->setValue(barBefore);
  // A phone whose port another program holds: the line that names it.
  upgrader::BoxRequest heldPort = upgrader::DialogWarning(upgrader::text::kNotConnected);
  heldPort.text = upgrader::WithPortProblems(heldPort.text, {"/dev/ttyUSB0 is in use by python3 (pid 889)"});
  const auto heldPortBox = upgrader::QtBoxes::MakeBox(heldPort, &dialog);
  Save(Over(dialog.grab(), GrabShown(*heldPortBox)), "14-held-port-box");

  dialog.OnExit();
  WaitFor([&] { return dialog.EngineEnded(); }, 20000);
  transport.Stop();
  std::filesystem::remove_all(scratch);
  return g_failures == 0 ? 0 : 1;
}
