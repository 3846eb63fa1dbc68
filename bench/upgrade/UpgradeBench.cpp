// Whole upgrades against the phone simulator.
//
// BM_PacedUpgrade: a 2 MiB image over a line paced at 460,800 bit/s (10 bits
// a byte, both ways). Its lower bound is the sum over the download requests
// of the request's and the response's wire time, or of the serial reader's
// 100 ms pause where that is longer (the reader cannot notify twice within
// one pause); `ratio` is the download's time over that bound (goal: at
// most 1.10). `whole_ratio` is the whole upgrade's time over the same bound
// plus the AT dialogue (each command at least one reader pause) and the
// phone's reset.
//
// BM_PeakMemory: a 54 MiB image, unpaced, with the phone in a process of
// its own; `peak_MiB` is this process's peak resident size during the
// upgrade, `budget_MiB` the goal (image size + 32 MiB).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/upgrade/PacedLineBound.h"
#include "tests/support/UpgradeRig.h"

namespace zr::e2e {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
using bench::DownloadBound;
using bench::kReaderPause;
using bench::Seconds;

void BM_PacedUpgrade(benchmark::State& state) {
  RigOptions options;
  options.pacedLine = true;
  options.phone.bootString = "SA0A1234567 V0.9.0";  // older boot software: the whole image is sent
  UpgradeRig rig(options);
  std::string error;
  if (!rig.Start(error) || !rig.ChooseImage(TestImage(2 * 1024 * 1024), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double ratio = 0, wholeRatio = 0, download = 0, bound = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = rig.Upgrade(0, {}, 1, std::chrono::seconds(300));
    const double whole = Seconds(std::chrono::steady_clock::now() - start);
    if (!result.completed) {
      state.SkipWithError("the upgrade did not complete");
      return;
    }
    const auto setupSent = rig.AtLog().FirstTime("cmd['S'");
    const auto finished = rig.AtLog().FirstTime("Finish response received");
    download = setupSent && finished ? Seconds(*finished - *setupSent) : 0;
    rig.Phone().Agent().Inspect([&](const sim::DownloadAgent& agent) { bound = DownloadBound(agent); });
    const auto commands = rig.Phone().NormalLines().size() + rig.Phone().DownloadLines().size();
    const double phoneReset = std::chrono::duration<double>(options.phone.resetLag + options.phone.resetDelay).count();
    ratio = download / bound;
    wholeRatio = whole / (bound + static_cast<double>(commands) * kReaderPause + phoneReset);
    state.SetIterationTime(whole);
    state.PauseTiming();
    rig.WaitForNormalSoftware();
    state.ResumeTiming();
  }
  state.counters["ratio"] = ratio;
  state.counters["whole_ratio"] = wholeRatio;
  state.counters["download_s"] = download;
  state.counters["bound_s"] = bound;
}
BENCHMARK(BM_PacedUpgrade)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Resident-size high-water mark of this process, in bytes.
double PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib * 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

// Starts a new high-water mark at the current resident size.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_PeakMemory(benchmark::State& state) {
  constexpr std::size_t kImageSize = 56'623'104;  // the largest image the upgrader takes
  RigOptions options;
  options.externalPhone = ZR_PHONESIM_PATH;
  options.keepImage = false;
  UpgradeRig rig(options);
  std::string error;
  auto spec = TestImage(kImageSize);
  spec.fill = tool::ImageFill::Compressible;
  if (!rig.Start(error) || !rig.ChooseImage(spec, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    ResetPeakResident();
    // Only the reader's pauses and the time-outs run on the clock: let them
    // pass quickly once the frames flow.
    const auto result = rig.Upgrade(
        0, [&] { return rig.AtLog().Contains("@@BINARY mode change"); }, 20, std::chrono::seconds(600));
    peak = PeakResidentBytes();
    if (!result.completed) {
      state.SkipWithError("the upgrade did not complete");
      return;
    }
  }
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["budget_MiB"] = kImageSize / kMiB + 32;
  state.counters["image_MiB"] = kImageSize / kMiB;
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::e2e
