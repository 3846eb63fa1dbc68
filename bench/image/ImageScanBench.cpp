// Scanning a 54 MiB image for its version strings, and the memory that
// loading a plain image costs.
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "tests/support/NaiveScan.h"
#include "tools/mkimage/ImageMaker.h"
#include "upgrader/device/FirmwareImage.h"
#include "upgrader/device/ImageScan.h"

// Heap accounting for the memory benchmark: every operator new/delete of the
// process goes through these counters.
namespace {
// Bytes held by live blocks, as malloc_usable_size reports them. Counted adds and Uncounted
// subtracts the same measure, so a block's share returns to zero when it is freed.
std::atomic<std::size_t> g_inUse{0};
// Highest value g_inUse has reached since this was last set. The memory benchmark lowers it to the
// current use before each load, so it then tracks that load alone.
std::atomic<std::size_t> g_peak{0};

void* Counted(std::size_t size, bool nothrow) {
  // A zero-byte request still has to yield a non-null pointer, which malloc(0) does not guarantee.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) {
    // The nothrow operators are noexcept, so an exception leaving them would end the process; they
    // report failure as null instead.
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const std::size_t now = g_inUse += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  // Raises the peak without a lock. A failed exchange reloads `peak`, so the test repeats against
  // the other thread's value: with now = 120 and peak = 100, if another thread stores 130 first,
  // the loop ends and 130 stays.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (!p) return;
  // The size has to be read before free, while the block is still valid.
  g_inUse -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Counted(size, false); }
void* operator new[](std::size_t size) { return Counted(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size, true); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
// The size passed in is ignored, since the count is kept in usable sizes, which can exceed the
// requested one.
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace {

using namespace zr::upgrader;

std::vector<std::uint8_t> BenchImage(zr::tool::ImageFill fill) {
  auto spec = zr::tool::DemoImageSpec(kImageSizeLimit);
  spec.fill = fill;
  // Strings spread over the image, the stack string near the end.
  spec.mmiOffset = kImageSizeLimit / 3;
  // With the 54 MiB limit the two offsets above and here fall at 18 MiB and 27 MiB.
  spec.nvOffset = kImageSizeLimit / 2;
  spec.stackTagOffset = kImageSizeLimit - 4096;
  return zr::tool::MakeImage(spec);
}

void ScanBenchmark(benchmark::State& state, zr::tool::ImageFill fill) {
  const auto image = BenchImage(fill);
  // Compares both scans once, outside the timed loop, so a fast but wrong scan gives an error and
  // not a figure.
  if (!test::SameStrings(ScanImage(image), test::NaiveScan(image))) {
    state.SkipWithError("fast scan disagrees with the per-offset loop");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ScanImage(image));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_ScanImageRandom(benchmark::State& state) { ScanBenchmark(state, zr::tool::ImageFill::Random); }
void BM_ScanImageCompressible(benchmark::State& state) { ScanBenchmark(state, zr::tool::ImageFill::Compressible); }
void BM_ScanImageZero(benchmark::State& state) { ScanBenchmark(state, zr::tool::ImageFill::Zero); }

void BM_ScanImageNaiveLoop(benchmark::State& state) {
  // Same fill as BM_ScanImageRandom, so the two rates compare directly.
  const auto image = BenchImage(zr::tool::ImageFill::Random);
  for (auto _ : state) benchmark::DoNotOptimize(test::NaiveScan(image));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

class SilentReporter : public IImageReporter {
 public:
  void Log(const LogLine&) override {}
  void ButtonControl(int) override {}
  void FailUpgrade(int) override {}
  void ShowInformation(std::u16string_view) override {}
};

// Peak heap of LoadImage on a 54 MiB plain file, beyond what was in use
// before; the goal is at most the image plus 8 MiB.
void BM_LoadPlainImageMemory(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / ("bench-image-" + std::to_string(::getpid()) + ".bin");
  {
    const auto image = BenchImage(zr::tool::ImageFill::Random);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  SilentReporter reporter;
  std::size_t overhead = 0;
  for (auto _ : state) {
    FirmwareImage image;
    image.SetPath(path.string());
    const std::size_t before = g_inUse.load();
    g_peak = before;
    const bool loaded = image.LoadImage({}, reporter);
    const std::size_t peak = g_peak.load() - before;
    if (!loaded) {
      state.SkipWithError("image refused");
      break;
    }
    overhead = peak > image.Image().size ? peak - image.Image().size : 0;
  }
  std::filesystem::remove(path);
  state.counters["image_bytes"] = static_cast<double>(kImageSizeLimit);
  state.counters["overhead_bytes"] = static_cast<double>(overhead);
  state.counters["overhead_ok"] = overhead <= 8u * 1024 * 1024 ? 1 : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSizeLimit));
}

}  // namespace

BENCHMARK(BM_ScanImageRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanImageCompressible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanImageZero)->Unit(benchmark::kMillisecond);
// Fixed at two rounds, which bounds the time spent on the slow per-offset loop.
BENCHMARK(BM_ScanImageNaiveLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadPlainImageMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
