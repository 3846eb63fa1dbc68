// Whole upgrades against the phone simulator.
//
// BM_PacedUpgrade: a 2 MiB image over a line paced at 460,800 bit/s (10 bits
// a byte, both ways). Its lower bound is the sum over the download requests
// of the request's and the response's wire time, or of the serial reader's
// 100 ms pause where that is longer (the reader cannot notify twice within
// one pause); `ratio` is the download's time (`download_exchanges_s`, from
// the setup request to the finish response) over that bound (goal: at most
// 1.003). `whole_ratio` is the whole upgrade's time over the same bound
// plus the AT dialogue (each command at least one reader pause) and the
// phone's reset. Two images: random bytes (they do not deflate, so they hide
// the compressor) and a realistic one made of real machine code and data
// (Qt's core library and the C++ runtime, read at run time), which deflates
// as firmware does and makes the compressor count.
//
// For the realistic image, `bound_zlib6_s` is the bound the same download
// would have with zlib's level 6, the write requests' former compression,
// and `bound_vs_zlib6` the ratio of the two (goal: at most 0.97). The
// `<phase>_s` counters cut the whole run into port search, AT dialogue,
// reset and reconnect, download and finish, each split into the protocol's
// fixed waits (`_timers_s`), waiting for the phone (`_phone_s`: answers,
// frames on the wire, its reset) and the upgrader's own time (`_engine_s`);
// see PhaseBreakdown.h.
//
// ZR_BENCH_LOG=FILE appends each paced run's AT log to FILE, every line
// with its time from the start.
//
// BM_PeakMemory: a 54 MiB image, unpaced, with the phone in a process of
// its own; `peak_MiB` is this process's peak resident size during the
// upgrade, `budget_MiB` the goal: the image, held once, + 8 MiB (of which
// libdeflate's level-12 compressor alone allocates 8.6 MiB, not all of it
// touched).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/upgrade/PacedLineBound.h"
#include "bench/upgrade/PhaseBreakdown.h"
#include "tests/support/UpgradeRig.h"

namespace zr::e2e {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kPacedImageSize = 2 * 1024 * 1024;
using bench::DownloadBound;
using bench::kReaderPause;
using bench::Seconds;

// Real machine code and data: Qt's core library and the C++ runtime, those
// that exist here. (Our own programs would do too but hold the test images'
// version strings, which the image scan would find and refuse.)
std::vector<std::string> CodeFiles() {
  std::vector<std::string> files;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"})
    if (std::ifstream(path, std::ios::binary)) files.push_back(path);
  return files;
}

// The bound of the download the phone received, had its write requests been
// deflated by zlib's `compress2` at `level`.
double BoundWithZlib(const sim::DownloadAgent& agent, const std::vector<std::uint8_t>& image, int level) {
  if (!agent.Setup()) return 0;
  const std::size_t start = image.size() - static_cast<std::size_t>(agent.Setup()->downloadSize);
  std::vector<std::uint8_t> body(compressBound(upgrader::kSegmentSize));
  double bound = 0;
  for (const auto& request : agent.Requests()) {
    if (request.cmd != upgrader::kCmdWrite) {
      bound += bench::RequestBound(request.cmd, request.body);
      continue;
    }
    uLongf length = body.size();
    const std::uint8_t* raw = image.data() + start + std::size_t{request.seg} * upgrader::kSegmentSize;
    if (compress2(body.data(), &length, raw, request.rBody, level) != Z_OK) return 0;
    bound += bench::RequestBound(request.cmd, length);
  }
  return bound;
}

// The run's AT log with each line's time from the start, for a look at
// where the time went (ZR_BENCH_LOG=FILE).
void WriteLog(const char* path, const std::vector<TimedLogLine>& entries, std::chrono::steady_clock::time_point start) {
  std::ofstream out(path, std::ios::app);
  for (const auto& line : entries)
    out << Seconds(line.time - start) << ' ' << line.text << (line.text.ends_with('\n') ? "" : "\n");
}

// "reset and reconnect" -> "reset_and_reconnect".
std::string CounterName(const std::string& phase) {
  std::string name;
  for (char c : phase) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void RunPacedUpgrade(benchmark::State& state, const tool::ImageSpec& spec, bool compareZlib) {
  RigOptions options;
  options.pacedLine = true;
  options.realClock = true;                         // as the program runs
  options.phone.bootString = "SA0A1234567 V0.9.0";  // older boot software: the whole image is sent
  UpgradeRig rig(options);
  std::string error;
  if (!rig.Start(error) || !rig.ChooseImage(spec, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double ratio = 0, wholeRatio = 0, download = 0, bound = 0, boundZlib6 = 0, whole = 0;
  std::vector<bench::PhaseTime> phases;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = rig.Upgrade(0, {}, 1, std::chrono::seconds(300));
    const auto end = std::chrono::steady_clock::now();
    whole = Seconds(end - start);
    if (const char* path = std::getenv("ZR_BENCH_LOG")) WriteLog(path, rig.AtLog().Entries(), start);
    if (!result.completed) {
      state.SkipWithError("the upgrade did not complete");
      return;
    }
    if (rig.Phone().DownloadedArea() != rig.Image()) {
      state.SkipWithError("the phone's flash differs from the image");
      return;
    }
    const auto setupSent = rig.AtLog().FirstTime("cmd['S'");
    const auto finished = rig.AtLog().FirstTime("Finish response received");
    download = setupSent && finished ? Seconds(*finished - *setupSent) : 0;
    rig.Phone().Agent().Inspect([&](const sim::DownloadAgent& agent) {
      bound = DownloadBound(agent);
      if (compareZlib) boundZlib6 = BoundWithZlib(agent, rig.Image(), 6);
    });
    const auto commands = rig.Phone().NormalLines().size() + rig.Phone().DownloadLines().size();
    const double phoneReset = std::chrono::duration<double>(options.phone.resetLag + options.phone.resetDelay).count();
    phases = bench::BreakDown(rig.AtLog().Entries(), start, end);
    ratio = download / bound;
    wholeRatio = whole / (bound + static_cast<double>(commands) * kReaderPause + phoneReset);
    state.SetIterationTime(whole);
    state.PauseTiming();
    rig.WaitForNormalSoftware();
    state.ResumeTiming();
  }
  state.counters["ratio"] = ratio;
  state.counters["whole_ratio"] = wholeRatio;
  state.counters["whole_s"] = whole;
  state.counters["download_exchanges_s"] = download;
  state.counters["bound_s"] = bound;
  if (compareZlib) {
    state.counters["bound_zlib6_s"] = boundZlib6;
    state.counters["bound_vs_zlib6"] = boundZlib6 > 0 ? bound / boundZlib6 : 0;
  }
  for (const auto& phase : phases) {
    const std::string name = CounterName(phase.name);
    state.counters[name + "_s"] = phase.elapsed;
    state.counters[name + "_timers_s"] = phase.timers;
    state.counters[name + "_phone_s"] = phase.phone;
    state.counters[name + "_engine_s"] = phase.engine;
  }
}

void BM_PacedUpgrade(benchmark::State& state) { RunPacedUpgrade(state, TestImage(kPacedImageSize), false); }
BENCHMARK(BM_PacedUpgrade)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PacedUpgradeRealistic(benchmark::State& state) {
  auto spec = TestImage(kPacedImageSize);
  spec.fill = tool::ImageFill::Files;
  spec.contentFiles = CodeFiles();
  if (spec.contentFiles.empty()) {
    state.SkipWithError("no program file to build the image from");
    return;
  }
  RunPacedUpgrade(state, spec, true);
}
// Five runs, reported by their median: a run on a virtual machine now and then
// loses milliseconds per exchange to threads woken late, which says nothing
// of the upgrader.
BENCHMARK(BM_PacedUpgradeRealistic)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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
  state.counters["budget_MiB"] = kImageSize / kMiB + 8;
  state.counters["image_MiB"] = kImageSize / kMiB;
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::e2e
