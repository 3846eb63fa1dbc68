// Writes a PNG picture of the channel's AT log window into the folder given
// as the argument, after a real address-book and group download from the
// simulator's editor phone on a pseudo-terminal. Run it on any Qt platform
// (offscreen needs no display).

#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/MessageRecorder.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QListView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Runs Qt's events (and with them the channel's notifications) until
// `done()` or ten seconds.
bool RunUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  // The condition is tested before the deadline, so one that already holds returns true without
  // handling any events.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Without WaitForMoreEvents this call returns as soon as nothing is pending, so the loop
    // polls; the 10 ms only bounds how long a busy queue can delay the next test.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Finds the log window by its exact title, because CreateAtLogDlg is not asked for a pointer here.
// Returns null when no top-level widget has that title.
QWidget* LogWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("AT-Commands")) return w;
  return nullptr;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "zr-modemlink-screenshots: %s\n", why.c_str());
  return 1;
}

int Shoot(const QString& folder, const std::string& deviceDir) {
  zr::sim::EditorPhone phone({}, zr::sim::AddressBook::Sample());
  zr::sim::PtyTransport transport({deviceDir, "COM5", 115200, 0}, &phone);
  std::string error;
  if (!transport.Start(error)) return Fail(error);

  zr::msg::MessageLoop loop;
  zr::msg::QtMessagePump pump(loop);
  zr::msg::MessageRecorder owner(loop);
  int result = 0;
  {
    CModemLink link(zr::modemlink::ChannelSetup(owner.Handle(), nullptr, zr::platform::SerialOpenerIn(deviceDir)));
    if (!link.OpenPort(u"\\\\.\\COM5")) {
      result = Fail("cannot open the simulated phone's port");
    } else {
      link.CreateAtLogDlg();
      QWidget* window = LogWindow();
      const struct {
        std::int32_t kind;
        int notification;
        std::u16string end;
      } lists[] = {{MMI_AB_DOWN, EXECUTION_AT_MMI_AB_DOWN, u"end-c"},
                   {MMI_GP_DOWN, EXECUTION_AT_MMI_GP_DOWN, u"end-g"}};
      for (const auto& list : lists) {
        if (!window) break;
        link.SendExecutionMmi(list.kind, u"");
        std::size_t seen = 0;
        bool ended = false;
        if (!RunUntil([&] {
              const auto all = owner.MessagesOf(WM_AT_RESPONSE);
              for (; seen < all.size(); ++seen)
                if (static_cast<int>(all[seen].wParam) == list.notification) ended = link.GetAddrBookData() == list.end;
              return ended;
            })) {
          result = Fail("the download did not complete");
          break;
        }
      }
      // The list catches up within its refresh interval.
      const auto* view = window ? window->findChild<QListView*>(QStringLiteral("9003")) : nullptr;
      const QAbstractItemModel* list = view ? view->model() : nullptr;
      if (result == 0 && !(list && RunUntil([&] {
                             const int rows = list->rowCount();
                             return rows > 0 && list->index(rows - 1, 0).data().toString() == QStringLiteral("end-g");
                           })))
        result = Fail("the AT log window does not show the download");
      if (!window) {
        result = Fail("the AT log window did not open");
      } else if (result == 0) {
        const QString path = folder + "/modemlink-at-log.png";
        if (!window->grab().save(path))
          result = Fail("cannot write " + path.toStdString());
        else
          std::printf("%s\n", path.toStdString().c_str());
      }
    }
    link.ClosePort();
  }
  transport.Stop();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zr-modemlink-screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) return Fail("cannot create " + std::string(argv[1]));
  // A writable array, because mkdtemp replaces the X characters in place with the name it created.
  char scratch[] = "/tmp/zr-modemlink-shots.XXXXXX";
  if (!::mkdtemp(scratch)) return Fail("cannot create a scratch folder");
  const int result = Shoot(folder, scratch);
  // With an error_code, remove_all reports a failed clean-up here instead of throwing, so the
  // result of Shoot still becomes the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}
