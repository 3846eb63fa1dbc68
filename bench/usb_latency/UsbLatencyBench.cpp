// What the phone adapter's latency timer costs. An FTDI adapter holds what
// the phone sends until 62 bytes have gathered or its timer runs out (16 ms
// by default, 1 ms with the serial driver's low-latency flag or the udev
// rule's latency_timer). Every exchange here is stop-and-wait, so each short
// answer pays the timer once.
//
// BM_PacedOverwrite/<ms>: the overwrite of 255 contacts and 9 groups (with
// its backup download) over a line paced at 115,200 bit/s. `answers` is the
// number of phone answers the overwrite waits for; `per_answer_ms` the time
// beyond the fixed one-second wait before the reset, per answer.
//
// BM_PacedUpgrade/<ms>: a 2 MiB upgrade at the host's speed (115,200 bit/s
// for the AT dialogue, 460,800 for the download); `download_s` is the
// download from setup request to finish response.
//
// Run both values side by side: the difference is what the flag buys.

#include <benchmark/benchmark.h>

#include "bench/transfer/OverwriteRig.h"
#include "tests/support/UpgradeRig.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using zr::contactdeck::bench::kContacts;
using zr::contactdeck::bench::kGroups;
using zr::contactdeck::bench::kSettleSeconds;

constexpr std::uint32_t kLineBitsPerSecond = 115200;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PacedOverwrite(benchmark::State& state) {
  zr::platform::SetAnsiCodePageOverride(1252);
  zr::contactdeck::bench::OverwriteRig rig({kLineBitsPerSecond, std::chrono::milliseconds(state.range(0))});
  std::string error;
  if (!rig.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    if (!rig.Load()) {
      state.SkipWithError("the user's files do not load");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!rig.Overwrite()) {
      state.SkipWithError("the overwrite did not complete");
      break;
    }
    seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
  }
  zr::platform::SetAnsiCodePageOverride(0);
  // The backup download's lines and the pushed records, each answered.
  const double answers = 2.0 * (kContacts + kGroups);
  state.counters["answers"] = answers;
  state.counters["per_answer_ms"] = (seconds - kSettleSeconds) * 1000 / answers;
}
BENCHMARK(BM_PacedOverwrite)->Arg(16)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PacedUpgrade(benchmark::State& state) {
  zr::e2e::RigOptions options;
  options.pacedLine = true;
  options.usbLatency = std::chrono::milliseconds(state.range(0));
  options.phone.bootString = "SA0A1234567 V0.9.0";  // older boot software: the whole image is sent
  zr::e2e::UpgradeRig rig(options);
  std::string error;
  if (!rig.Start(error) || !rig.ChooseImage(zr::e2e::TestImage(2 * 1024 * 1024), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double download = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = rig.Upgrade(0, {}, 1, std::chrono::seconds(300));
    const double whole = SecondsSince(start);
    if (!result.completed) {
      state.SkipWithError("the upgrade did not complete");
      return;
    }
    const auto setupSent = rig.AtLog().FirstTime("cmd['S'");
    const auto finished = rig.AtLog().FirstTime("Finish response received");
    download = setupSent && finished ? std::chrono::duration<double>(*finished - *setupSent).count() : 0;
    state.SetIterationTime(whole);
  }
  state.counters["download_s"] = download;
}
BENCHMARK(BM_PacedUpgrade)->Arg(16)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
