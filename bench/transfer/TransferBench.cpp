// A whole overwrite of a full address book (255 contacts, 9 groups) against
// the simulated editor phone over a pseudo-terminal: the port found in a .reg
// file, the channel's reader and sender threads, the headless main window on
// this thread and the data-exchange thread, as in the editor. The phone
// answers at once, so the time is what the PC's side costs: the backup
// download (every phone line one task), the push (every record one
// acknowledged round trip) and the one-second wait before the final reset.
//
// `records` is the number of tasks' records moved (backup lines plus pushed
// records); `per_record_ms` is the time beyond the fixed one-second wait,
// per record.

#include <benchmark/benchmark.h>

#include "bench/transfer/OverwriteRig.h"

namespace zr::contactdeck {
namespace {

using namespace bench;

void BM_OverwriteFullBook(benchmark::State& state) {
  platform::SetAnsiCodePageOverride(1252);
  OverwriteRig rig;
  std::string error;
  if (!rig.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    if (!rig.Load()) {
      state.SkipWithError("the user's files do not load");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool done = rig.Overwrite();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
      state.SkipWithError("the overwrite did not complete");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    if (!rig.Reconnect()) {
      state.SkipWithError("the phone did not come back after its reset");
      break;
    }
  }
  platform::SetAnsiCodePageOverride(0);
  const double records = 2.0 * (kContacts + kGroups);
  const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  state.counters["records"] = records;
  state.counters["per_record_ms"] = (mean - kSettleSeconds) * 1000 / records;
}
BENCHMARK(BM_OverwriteFullBook)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::contactdeck
