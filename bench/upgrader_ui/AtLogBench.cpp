// Appending 10,000 lines to the AT log window must stay well under a second,
// so that a whole upgrade's log never holds up the dialog.

#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

using namespace zr::upgrader;

// One run appends this many lines. The engine-thread benchmark also derives the block count it
// waits for from it.
constexpr int kLines = 10'000;

// A line as the engine writes them during a download.
LogLine EngineLine(int i) {
  switch (i % 3) {
    case 0: return {"IDT_WRITE_RESPONSE timer set\n", kColourTimer, LogKind::Information};
    case 1:
      return {"WM_USER_PROG_PROC : m_nCurDataCount[" + std::to_string(i) + "]\n", kColourBlack, LogKind::Information};
    default: return {"+WRITE:" + std::to_string(i) + "\r\n", kColourReceive, LogKind::Received};
  }
}

void BM_AppendLinesOnGuiThread(benchmark::State& state) {
  for (auto _ : state) {
    CATLog log;
    log.show();
    for (int i = 0; i < kLines; ++i) {
      const LogLine line = EngineLine(i);
      log.AppendLine(QString::fromStdString(line.text), line.kind, line.colour);
    }
    // Runs inside the timed loop so that events the appends left pending count towards the result.
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(log.Editor()->document()->blockCount());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AppendLinesOnGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppendLinesFromEngineThread(benchmark::State& state) {
  for (auto _ : state) {
    CATLog log;
    log.show();
    CATLogAdapter adapter(log);
    std::thread engine([&] {
      for (int i = 0; i < kLines; ++i) adapter.Log(EngineLine(i));
    });
    // An empty QTextDocument already has one block, so the target is 10,001. WaitForMoreEvents
    // sleeps between batches instead of spinning.
    while (log.Editor()->document()->blockCount() < kLines + 1)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The thread uses the adapter by reference and must end before the adapter is destroyed.
    engine.join();
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
// Wall-clock time is needed because the engine thread's work does not show in this thread's CPU
// time.
BENCHMARK(BM_AppendLinesFromEngineThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
