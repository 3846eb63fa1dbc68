// One conversion in the configured ANSI code page, as the channel makes one
// for every AT line it receives and the editor for every CSV field: the
// cost of a short line each way, and of working out the code page itself.
// Measured (Release, C.UTF-8): AnsiToWide 15.0 us and AnsiCodePage 14.5 us
// while the locale was asked on every call; 245 ns and 1.3 ns once it is
// worked out once per process.

#include "platform/codepage/CodePage.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace zr::platform;

namespace {

const std::string kLine = "+CIND: 5,99,1,0,0,0,1,0,0";
const std::u16string kWideLine = u"+CIND: 5,99,1,0,0,0,1,0,0";

void BM_AnsiToWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AnsiToWide(kLine));
}
BENCHMARK(BM_AnsiToWide);

void BM_WideToAnsi(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WideToAnsi(kWideLine));
}
BENCHMARK(BM_WideToAnsi);

void BM_AnsiCodePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AnsiCodePage());
}
BENCHMARK(BM_AnsiCodePage);

// The same conversion naming its code page: no lookup of the setting.
void BM_TryAnsiToWideNamed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TryAnsiToWide(kLine, kCodePageUtf8));
}
BENCHMARK(BM_TryAnsiToWideNamed);

}  // namespace
