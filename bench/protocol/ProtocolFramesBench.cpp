// Cost of preparing one write request (deflate + header CRC) for a full
// 64 KiB segment. The engine prepares requests ahead on a worker, so this
// cost stays off the line as long as it is well below a segment's wire time
// (about 0.7 s for 32 KiB at 460,800 bit/s). BM_WriteRequest_Code runs on real
// machine code (this program); BM_Zlib6_Code is zlib's `compress2` at level 6
// on the same bytes, the requests' former compression: `body_bytes` compare.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <vector>

#include "upgrader/protocol/DownloadRequests.h"

namespace {

using namespace zr::upgrader;

// Firmware-like content: runs of repeated words mixed with noise, so deflate
// has real work to do (neither all zeros nor pure noise).
std::vector<std::uint8_t> FirmwareLikeSegment() {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> segment(kSegmentSize);
  for (std::size_t i = 0; i < segment.size(); ++i)
    segment[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(i / 16);
  return segment;
}

// 64 KiB from the middle of this program.
std::vector<std::uint8_t> CodeSegment() {
  std::ifstream file("/proc/self/exe", std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::streamoff>(file.tellg());
  std::vector<std::uint8_t> segment(kSegmentSize);
  file.seekg(size / 2);
  file.read(reinterpret_cast<char*>(segment.data()), static_cast<std::streamsize>(segment.size()));
  return segment;
}

std::vector<std::uint8_t> RandomSegment() {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> segment(kSegmentSize);
  for (auto& b : segment) b = static_cast<std::uint8_t>(rng());
  return segment;
}

void Run(benchmark::State& state, const std::vector<std::uint8_t>& segment) {
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  std::size_t length = 0;
  for (auto _ : state) {
    length = BuildWriteRequest(3, segment, frame).value_or(0);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegmentSize);
  state.counters["frame_bytes"] = static_cast<double>(length);
  state.counters["body_bytes"] = static_cast<double>(length - kFrameOverhead);
}

void BM_WriteRequest_FirmwareLike(benchmark::State& state) { Run(state, FirmwareLikeSegment()); }
void BM_WriteRequest_Incompressible(benchmark::State& state) { Run(state, RandomSegment()); }
void BM_WriteRequest_Code(benchmark::State& state) { Run(state, CodeSegment()); }

void BM_Zlib6_Code(benchmark::State& state) {
  const auto segment = CodeSegment();
  std::vector<std::uint8_t> body(compressBound(kSegmentSize));
  uLongf length = 0;
  for (auto _ : state) {
    length = body.size();
    benchmark::DoNotOptimize(compress2(body.data(), &length, segment.data(), segment.size(), 6));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegmentSize);
  state.counters["body_bytes"] = static_cast<double>(length);
}

void BM_CheckWriteResponse(benchmark::State& state) {
  const auto wire = BuildFrame(kCmdWriteResponse, RC_OK, 3, 0, {});
  const std::vector<std::uint8_t> received(wire.begin() + 1, wire.end());
  for (auto _ : state) benchmark::DoNotOptimize(CheckReceivedFrame(received).status);
}

BENCHMARK(BM_WriteRequest_FirmwareLike);
BENCHMARK(BM_WriteRequest_Incompressible);
BENCHMARK(BM_WriteRequest_Code)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6_Code)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckWriteResponse);

}  // namespace
