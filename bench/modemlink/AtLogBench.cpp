// The AT log window must not slow the channel down: a full address book
// (255 contacts) downloaded from the simulated editor phone over a
// pseudo-terminal, with the window open and without it (goal: at most 10 %
// slower with it), and 100,000 entries added to the window (goal: under
// 2 s). The download runs on a line paced at the phone's 115,200 bit/s, as
// a real phone sends, and on an unpaced line, where the transfer costs
// almost nothing and the window's own work per entry shows.

#include "modemlink/AtLogDlg.h"
#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/MessageRecorder.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kContacts = 255;
constexpr int kEntries = 100'000;

zr::sim::AddressBook FullBook() {
  zr::sim::AddressBook book;
  for (int i = 1; i <= kContacts; ++i)
    book.contacts.push_back("\"00500068006F006E0065" + std::to_string(1000 + i) + "\",\"\",0,0311112222,,,,,,1");
  book.groups = zr::sim::AddressBook::Sample().groups;
  return book;
}

// The channel on this thread's Qt event loop, as in a program with a window.
class DownloadRig {
 public:
  bool Start(std::uint32_t paceBitsPerSecond, std::string& error) {
    phone_ = std::make_unique<zr::sim::EditorPhone>(zr::sim::EditorPhoneOptions{}, FullBook());
    transport_ = std::make_unique<zr::sim::PtyTransport>(
        zr::sim::TransportOptions{dir_.path(), "COM5", 115200, paceBitsPerSecond}, phone_.get());
    if (!transport_->Start(error)) return false;
    link_ = std::make_unique<CModemLink>(
        zr::modemlink::ChannelSetup(owner_.Handle(), nullptr, zr::platform::SerialOpenerIn(dir_.path())));
    if (!link_->OpenPort(u"\\\\.\\COM5")) {
      error = "cannot open the simulated phone's port";
      return false;
    }
    return true;
  }
  ~DownloadRig() {
    link_.reset();
    if (transport_) transport_->Stop();
  }

  bool OpenLog() {
    link_->CreateAtLogDlg();
    return link_->IsShowAtLogDlg() != 0;
  }

  // One download: every line of the list delivered to the owner, whose
  // thread also runs the window.
  bool Download() {
    const std::size_t lines = phone_->Book().ContactListLines().size();
    owner_.Clear();
    link_->SendExecutionMmi(MMI_AB_DOWN, u"");
    return zr::testing::RunEventsUntil([&] { return owner_.MessagesOf(WM_AT_RESPONSE).size() >= lines; });
  }

 private:
  zr::testing::TempDeviceDir dir_;
  zr::msg::MessageLoop loop_;
  zr::msg::QtMessagePump pump_{loop_};
  zr::msg::MessageRecorder owner_{loop_};
  std::unique_ptr<zr::sim::EditorPhone> phone_;
  std::unique_ptr<zr::sim::PtyTransport> transport_;
  std::unique_ptr<CModemLink> link_;
};

// CPU time of the whole process (all threads), in seconds: what the window
// costs shows here even when other programs share the machine's cores.
double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const QAbstractItemModel* OpenLogEntries() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("AT-Commands")) {
      const auto* list = w->findChild<QListView*>(QStringLiteral("9003"));
      return list ? list->model() : nullptr;
    }
  return nullptr;
}

// range(0): window open; range(1): the line's pace in bit/s (0: unpaced).
void BM_AddressBookDownload(benchmark::State& state) {
  const bool withWindow = state.range(0) != 0;
  const auto pace = static_cast<std::uint32_t>(state.range(1));
  DownloadRig rig;
  std::string error;
  if (!rig.Start(pace, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const QAbstractItemModel* list = nullptr;
  if (withWindow) {
    if (!rig.OpenLog() || !(list = OpenLogEntries())) {
      state.SkipWithError("the log window did not open");
      return;
    }
  }
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!rig.Download()) {
      state.SkipWithError("the download did not complete");
      return;
    }
  }
  // The window caught up: it shows the last download's end.
  if (list && !zr::testing::RunEventsUntil([&] {
        const int rows = list->rowCount();
        return rows > 0 && list->index(rows - 1, 0).data().toString() == QStringLiteral("end-c");
      }))
    state.SkipWithError("the window did not show the downloads");
  state.counters["process_cpu_ms"] =
      benchmark::Counter((ProcessCpuSeconds() - cpuStart) * 1e3 / static_cast<double>(state.iterations()));
  state.SetLabel(std::string(withWindow ? "window open" : "no window") + (pace ? ", paced line" : ", unpaced line"));
  state.SetItemsProcessed(state.iterations() * (kContacts + 2));
}
BENCHMARK(BM_AddressBookDownload)
    ->Args({0, 115200})
    ->Args({1, 115200})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// 100,000 entries until the window shows them all; `range(0)`: added on the
// window's thread (which runs its events only afterwards) or by another
// thread while the window's thread runs its events, as the channel does.
void BM_AddHundredThousandEntries(benchmark::State& state) {
  const bool fromThread = state.range(0) != 0;
  const std::u16string text = u"+CMTI: \"SM\",1";
  for (auto _ : state) {
    CAtLogDlg dlg;
    dlg.show();
    const auto add = [&] {
      for (int i = 0; i < kEntries; ++i) dlg.AddLog(text);
    };
    std::thread line;
    if (fromThread)
      line = std::thread(add);
    else
      add();
    while (dlg.Count() < kEntries) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (line.joinable()) line.join();
  }
  state.SetLabel(fromThread ? "from another thread" : "on the window's thread");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AddHundredThousandEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
