// A whole overwrite of a full address book (255 contacts, 9 groups) against
// the simulated editor phone, once through the main window (its message
// pump inside Qt's event loop, every progress message repainting the bar
// and the figure) and once through the headless host that
// `zrtool contacts overwrite` runs, on the same phone and files. The window
// should cost nothing the host does not: `ratio_to_host` on the window's
// line is its mean time over the host's (goal: at most 1).

#include <benchmark/benchmark.h>

#include "contactdeck/transfer/TransferHost.h"
#include "tests/support/ContactDeckRig.h"

#include <QAbstractButton>

#include <chrono>
#include <string>

namespace zr::contactdeck::window_test {
namespace {

constexpr int kContacts = 255;

double hostMeanSeconds = 0;

std::unique_ptr<ContactDeckRig> MakeRig(std::string& error) {
  RigPhone phone;
  phone.book = PhoneBook(kContacts);
  phone.options.resetDelay = std::chrono::milliseconds(100);
  auto rig = std::make_unique<ContactDeckRig>(WithPhones({phone}));
  if (!rig->Start(error)) return nullptr;
  WriteUserFiles(rig->Root() / "mine.csv", rig->Root() / "groups.csv", kContacts);
  rig->dialogs.contactsFile = WideFromNativePath((rig->Root() / "mine.csv").string());
  rig->dialogs.groupsFile = WideFromNativePath((rig->Root() / "groups.csv").string());
  return rig;
}

// After the phone's reset: its port back and a connection made anew.
bool PortBack(ContactDeckRig& rig, int connectionsBefore) {
  return rig.WaitFor([&] { return rig.Transport().Connections() > connectionsBefore && rig.Transport().Present(); },
                     std::chrono::seconds(20));
}

void Report(benchmark::State& state, double total, bool window) {
  const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  state.counters["records"] = 2.0 * (kContacts + 9);
  state.counters["mean_s"] = mean;
  if (window && hostMeanSeconds > 0) state.counters["ratio_to_host"] = mean / hostMeanSeconds;
}

void BM_OverwriteHeadlessHost(benchmark::State& state) {
  platform::SetAnsiCodePageOverride(1252);
  std::string error;
  auto rig = MakeRig(error);
  if (!rig) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The host takes the channel over, as zrtool's own connection would.
  CTransferHost host(rig->Loop(), rig->Exchange(), rig->Connection());
  double total = 0;
  for (auto _ : state) {
    if (!host.Connect()) {
      state.SkipWithError("no connection");
      break;
    }
    const int connections = rig->Transport().Connections();
    const auto start = std::chrono::steady_clock::now();
    // Checking the files, as `zrtool contacts overwrite` does before it
    // starts (the window's round runs the same check in its file dialog).
    rig->context.SetAddrBookPath(rig->dialogs.contactsFile);
    rig->context.SetGroupsPath(rig->dialogs.groupsFile);
    rig->context.ClearCsvLoadStop();
    CsvLoad load = rig->context.LoadCsvFiles(msg::HWND());
    if (!load.Ok()) {
      state.SkipWithError("the user's files do not load");
      break;
    }
    const bool done = host.Start(kActionOverwrite, std::move(load)) &&
                      rig->WaitFor([&] { return host.Finished(); }, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done || !rig->Exchange().Problem().empty()) {
      state.SkipWithError("the overwrite did not complete");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    if (!PortBack(*rig, connections)) {
      state.SkipWithError("the phone did not come back after its reset");
      break;
    }
  }
  hostMeanSeconds = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  Report(state, total, false);
  platform::SetAnsiCodePageOverride(0);
}
BENCHMARK(BM_OverwriteHeadlessHost)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OverwriteThroughWindow(benchmark::State& state) {
  platform::SetAnsiCodePageOverride(1252);
  std::string error;
  auto rig = MakeRig(error);
  if (!rig || !rig->ToOperations()) {
    state.SkipWithError(rig ? "the window did not reach its operations" : error.c_str());
    return;
  }
  auto* overwrite = rig->Control<QAbstractButton>(IDC_OVERWRITE);
  double total = 0;
  for (auto _ : state) {
    const int connections = rig->Transport().Connections();
    const auto start = std::chrono::steady_clock::now();
    // The click runs the (stand-in) file dialog with the real check, as
    // the host's round includes loading the files.
    overwrite->click();
    const bool done = rig->WaitFor([&] {
      return rig->Exchange().IsBusy();
    }) && rig->WaitFor([&] { return !rig->Exchange().IsBusy() && overwrite->isEnabled(); }, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done || !rig->Exchange().Problem().empty()) {
      state.SkipWithError("the overwrite did not complete");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    // The reset: the port goes and comes back, as the watcher tells it.
    rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
    if (!PortBack(*rig, connections)) {
      state.SkipWithError("the phone did not come back after its reset");
      break;
    }
    rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5");
    if (!rig->WaitFor([&] { return rig->Connection().Channel() != nullptr; }) || !rig->ToOperations()) {
      state.SkipWithError("the window did not reconnect");
      break;
    }
  }
  Report(state, total, true);
  platform::SetAnsiCodePageOverride(0);
}
BENCHMARK(BM_OverwriteThroughWindow)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::contactdeck::window_test
