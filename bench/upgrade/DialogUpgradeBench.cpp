// The paced upgrade of bench_upgrade through the desktop program's main
// dialog: the same 2 MiB image over a line paced at the host's speed, with
// the same lower bounds, so that `ratio` and `whole_ratio` compare directly
// with BM_PacedUpgrade's (the engine hosted headless, as zrtool hosts it).
// The dialog's window must never hold the engine up: both ratios should
// match the headless ones.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/upgrade/PacedLineBound.h"
#include "tests/support/DialogRig.h"

namespace zr::ui_test {
namespace {

using bench::DownloadBound;
using bench::kReaderPause;
using bench::Seconds;

void EnsureApplication() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_upgrade_dialog";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

void BM_PacedUpgradeDialog(benchmark::State& state) {
  EnsureApplication();
  DialogRigOptions options;
  options.pacedLine = true;
  options.phone.bootString = "SA0A1234567 V0.9.0";  // older boot software: the whole image is sent
  DialogRig rig(options);
  std::string error;
  if (!rig.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string path = rig.WriteImage(e2e::TestImage(2 * 1024 * 1024));
  rig.Dialog().OpenImagePath(QString::fromStdString(path));
  double ratio = 0, wholeRatio = 0, download = 0, bound = 0;
  for (auto _ : state) {
    const int ended = rig.Boxes().upgradeAnotherAsked;
    rig.Boxes().upgradeAnother = {false};
    rig.Boxes().answer = [](const upgrader::BoxRequest& box) {
      // Keep the program after the upgrade: "Exit" then No to the exit question.
      return box.buttons == upgrader::BoxButtons::YesNo ? upgrader::BoxAnswer::No : upgrader::BoxAnswer::Ok;
    };
    const auto start = std::chrono::steady_clock::now();
    rig.Dialog().OnStart();
    if (!rig.WaitFor([&] { return rig.Boxes().upgradeAnotherAsked > ended; }, std::chrono::seconds(300))) {
      state.SkipWithError("the upgrade did not complete");
      return;
    }
    const double whole = Seconds(std::chrono::steady_clock::now() - start);
    const auto setupSent = rig.AtLog().FirstTime("cmd['S'");
    const auto finished = rig.AtLog().FirstTime("Finish response received");
    download = setupSent && finished ? Seconds(*finished - *setupSent) : 0;
    rig.Phone().Agent().Inspect([&](const sim::DownloadAgent& agent) { bound = DownloadBound(agent); });
    const auto commands = rig.Phone().NormalLines().size() + rig.Phone().DownloadLines().size();
    const double phoneReset = std::chrono::duration<double>(options.phone.resetLag + options.phone.resetDelay).count();
    ratio = download / bound;
    wholeRatio = whole / (bound + static_cast<double>(commands) * kReaderPause + phoneReset);
    state.SetIterationTime(whole);
  }
  state.counters["ratio"] = ratio;
  state.counters["whole_ratio"] = wholeRatio;
  state.counters["download_s"] = download;
  state.counters["bound_s"] = bound;
}
BENCHMARK(BM_PacedUpgradeDialog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::ui_test
