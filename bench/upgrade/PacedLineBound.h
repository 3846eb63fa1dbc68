#pragma once
// The lower bound of a paced upgrade at 460,800 bit/s, shared by the
// headless and the dialog benchmarks so that their ratios compare.

#include "tools/phonesim/DownloadAgent.h"
#include "upgrader/protocol/DownloadRequests.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace zr::bench {

constexpr double kBitsPerSecond = 460800;
// The reader's pause between two reads: no answer is seen sooner.
constexpr double kReaderPause = 0.100;

inline double WireSeconds(std::size_t bytes) { return static_cast<double>(bytes) * 10 / kBitsPerSecond; }

// The download's lower bound from the requests the phone received: per
// request the longer of request + response wire time and the reader's pause.
inline double DownloadBound(const sim::DownloadAgent& agent) {
  double bound = 0;
  for (const auto& request : agent.Requests()) {
    const std::size_t response =
        upgrader::kFrameOverhead + (request.cmd == upgrader::kCmdSetup ? upgrader::kSetupResponseBodyLength : 0);
    bound += std::max(WireSeconds(upgrader::kFrameOverhead + request.body) + WireSeconds(response), kReaderPause);
  }
  return bound;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace zr::bench
