// Cost of preparing one write request (deflate + header CRC) for a full
// 64 KiB segment: it runs on the engine thread between two responses, so it
// adds directly to the time of a download.

#include <benchmark/benchmark.h>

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
}

void BM_WriteRequest_FirmwareLike(benchmark::State& state) { Run(state, FirmwareLikeSegment()); }
void BM_WriteRequest_Incompressible(benchmark::State& state) { Run(state, RandomSegment()); }

void BM_CheckWriteResponse(benchmark::State& state) {
  const auto wire = BuildFrame(kCmdWriteResponse, RC_OK, 3, 0, {});
  const std::vector<std::uint8_t> received(wire.begin() + 1, wire.end());
  for (auto _ : state) benchmark::DoNotOptimize(CheckReceivedFrame(received).status);
}

BENCHMARK(BM_WriteRequest_FirmwareLike);
BENCHMARK(BM_WriteRequest_Incompressible);
BENCHMARK(BM_CheckWriteResponse);

}  // namespace
