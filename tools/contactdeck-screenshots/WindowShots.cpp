#include "tools/contactdeck-screenshots/WindowShots.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/dialogs/EditorDialogs.h"
#include "contactdeck/shell/window/ContactDeckDlg.h"
#include "contactdeck/shell/window/DesktopShell.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/PhoneConnection.h"
#include "contactdeck/transfer/PhonePort.h"
#include "platform/codepage/CodePage.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/registry/RegFileRegistry.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace zr::contactdeck;

// The window's dialogs: the file selection chooses two files and confirms.
class ChosenFiles final : public IEditorDialogs {
 public:
  ChosenFiles(CEditorContext& context, std::u16string contacts, std::u16string groups)
      : context_(context), contacts_(std::move(contacts)), groups_(std::move(groups)) {}
  // Puts the paths into the context and confirms at once, so the click on Save leads straight into
  // the transfer without a dialog to serve.
  DirectoryChoice RunDirectorySetting(Operation) override {
    context_.SetAddrBookPath(contacts_);
    context_.SetGroupsPath(groups_);
    return {DirectoryResult::kConfirmed, {}};
  }
  LanguageChoice RunLanguageSetting() override { return LanguageChoice::kClosed; }
  void RunAbout() override {}

 private:
  // A reference, so the context has to outlive this object.
  CEditorContext& context_;
  std::u16string contacts_;
  std::u16string groups_;
};

// Answers OK to every box, since a modal one would stop the run with nobody there to close it.
class SilentBoxes final : public MessageBoxUi {
 public:
  int Show(const std::u16string&, int) override { return kMessageBoxResultOk; }
};

// Reports failure for both requests, so taking pictures never starts a program or opens a folder
// on the desktop.
class NoDesktop final : public IDesktopShell {
 public:
  bool StartProgram(const std::string&) override { return false; }
  bool OpenFolder(const std::string&) override { return false; }
};

// Runs Qt events until `done` holds or the limit is over. The condition is tested before the time,
// so one that already holds succeeds at once. The limit is looked at only between rounds, so a
// slow handler can exceed it.
bool WaitFor(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void SavePicture(const QPixmap& picture, const QString& outDir, const char* what, bool japanese) {
  const QString path = QStringLiteral("%1/contactdeck-main-%2-%3.png")
                           .arg(outDir, what, japanese ? QStringLiteral("ja") : QStringLiteral("en"));
  if (picture.save(path))
    std::printf("%s\n", path.toStdString().c_str());
  else
    std::fprintf(stderr, "zr-contactdeck-screenshots: cannot write %s\n", path.toStdString().c_str());
}

// Skips a prefix of four characters and reads the rest as hexadecimal, so that "0403" after the
// prefix gives 0x0403. Taking it from the editor's own text keeps the simulated phone's id equal
// to the one the editor looks for.
std::uint16_t VendorId() {
  return static_cast<std::uint16_t>(std::stoul(zr::platform::Utf16ToUtf8(UsbVendorIdText().substr(4)), nullptr, 16));
}

}  // namespace

void ShootMainWindow(const QString& outDir, bool japanese) {
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/ContactDeck-XXXXXX"));
  if (!scratch.isValid()) {
    std::fprintf(stderr, "zr-contactdeck-screenshots: cannot create a scratch folder\n");
    return;
  }
  const std::string dir = scratch.path().toStdString();
  const std::string registryFile = dir + "/machine.reg";

  // A phone whose contact list never ends, so that the transfer stays in
  // progress for its picture.
  zr::sim::EditorPhoneOptions phoneOptions;
  phoneOptions.omitEnd.assign(1, 'c');  // a literal here trips a false -Wrestrict in GCC 12 at -O3
  zr::sim::EditorPhone phone(phoneOptions, zr::sim::AddressBook::Sample());
  zr::sim::PtyTransport transport(zr::sim::TransportOptions{dir, "COM5", 115200, 0}, &phone);
  std::string error;
  zr::sim::RegisteredPort port;
  // The same name as in the transport's options above: the editor learns the name from the
  // registry and opens the port by it.
  port.portName = "COM5";
  port.vendorId = VendorId();
  zr::sim::RegistryPublisher publisher(registryFile, port);
  // The port is started first and published only if that worked, so the registry never names a
  // port that is not there. `error` holds the message of whichever step failed.
  if (!transport.Start(error) || !publisher.Publish(error)) {
    std::fprintf(stderr, "zr-contactdeck-screenshots: no simulated phone: %s\n", error.c_str());
    return;
  }

  CEditorContext context;
  // The program folder, the settings file and the backups all lie in the scratch folder, so the
  // user's own settings are not touched.
  context.SetProgramLocation(dir, dir + "/ContactDeck.ini");
  context.InitSettings();
  context.SetLanguage(japanese ? "ja" : "en");
  context.SetBackupFolderDir(dir + "/backup");
  SilentBoxes boxes;
  // The context gets a plain pointer to `boxes`, which is destroyed before the context. It is
  // therefore taken back at the end.
  context.SetMessageBoxUi(&boxes);
  zr::msg::ManualClock clock;
  zr::msg::MessageLoop loop(clock);
  zr::msg::QtMessagePump pump(loop);
  zr::platform::RegFileRegistry registry(registryFile);
  {
    // The inner block makes sure that the window, the connection and the exchange are gone before
    // the simulated phone is stopped. The window is declared last and is destroyed first, while
    // the objects behind its plain pointers still exist.
    CDataExchange exchange(context);
    CPhoneConnection connection(registry, exchange, PhoneConnectionOptions{nullptr, zr::platform::SerialOpenerIn(dir)});
    ChosenFiles dialogs(context, WideFromNativePath(dir + "/contacts.csv"), WideFromNativePath(dir + "/groups.csv"));
    NoDesktop desktop;
    ContactDeckDlgParts parts;
    parts.loop = &loop;
    parts.context = &context;
    parts.exchange = &exchange;
    parts.connection = &connection;
    parts.dialogs = &dialogs;
    parts.shell = &desktop;
    parts.startContext = false;
    CContactDeckDlg window(parts);
    (void)window.InitDialog();
    window.show();
    QCoreApplication::processEvents();
    // The clock has not been advanced yet, so the window is caught before its first boot poll.
    SavePicture(window.grab(), outDir, "waiting", japanese);

    auto* okHelp = window.findChild<QAbstractButton*>(QString::number(IDC_OK_HELP));
    // Each round moves the clock on by one poll interval and then gives the phone up to 300 ms of
    // real time to answer. With the default limit of 10 s that makes some 33 rounds before giving
    // up.
    const bool booted = WaitFor([&] {
      clock.Advance(std::chrono::milliseconds(CContactDeckDlg::kBootPollMs));
      return WaitFor([&] { return okHelp->isEnabled(); }, 300);
    });
    if (booted) SavePicture(window.grab(), outDir, "tutorial", japanese);

    okHelp->click();
    if (WaitFor([&] { return window.CurrentPage() == Page::kOperations; }))
      SavePicture(window.grab(), outDir, "operations", japanese);

    window.findChild<QAbstractButton*>(QString::number(IDC_SAVE))->click();
    // The bar shows a count within its refresh interval.
    const auto* bar = window.findChild<QProgressBar*>(QString::number(IDC_PROGRESS));
    // The exchange counts ahead of the bar, which follows at its next refresh. Waiting for both
    // avoids a picture with an older value in the bar.
    if (bar && WaitFor([&] { return exchange.ProgressCount() == 3 && bar->value() == 3; })) {
      QCoreApplication::processEvents();
      SavePicture(window.grab(), outDir, "transfer", japanese);
    }

    // A message box over the window, as the phone pulled out shows it.
    DlgMessageBox box(window_texts::kDetached.Pick(japanese), kMessageBoxOk, japanese, &window);
    box.show();
    QCoreApplication::processEvents();
    // Grabbing the window does not include the box, which is a window of its own, so the two are
    // grabbed separately and put together.
    QPixmap composed = window.grab();
    {
      // The painter sits in its own block so that it has finished with the pixmap before the
      // picture is saved.
      QPainter painter(&composed);
      const QPixmap boxPicture = box.grab();
      // Centres the box: in a window 800 wide a box 300 wide starts at x = 250.
      painter.drawPixmap((composed.width() - boxPicture.width()) / 2, (composed.height() - boxPicture.height()) / 2,
                         boxPicture);
      painter.setPen(QColor(0x60, 0x60, 0x60));
      // An outline drawn with a one-pixel pen is one pixel larger than its rectangle. With 1 taken
      // off, the frame of a box 300 wide lies on its pixels 0 to 299.
      painter.drawRect((composed.width() - boxPicture.width()) / 2, (composed.height() - boxPicture.height()) / 2,
                       boxPicture.width() - 1, boxPicture.height() - 1);
    }
    SavePicture(composed, outDir, "messagebox", japanese);
    box.done(kMessageBoxResultOk);
    // The phone never ends its list, so the transfer does not finish by itself. The busy state is
    // cleared before the window and the exchange are destroyed.
    exchange.ClearBusy();
  }
  context.SetMessageBoxUi(nullptr);
  transport.Stop();
  (void)publisher.Forget(error);
}
