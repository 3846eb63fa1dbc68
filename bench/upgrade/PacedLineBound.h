#pragma once
// The lower bound of a paced upgrade at 460,800 bit/s, shared by the
// headless and the dialog benchmarks so that their ratios compare.

#include "tools/phonesim/DownloadAgent.h"
#include "upgrader/protocol/DownloadRequests.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zr::bench {

constexpr double kBitsPerSecond = 460800;
// The reader's pause between two reads: no answer is seen sooner.
constexpr double kReaderPause = 0.100;

inline double WireSeconds(std::size_t bytes) { return static_cast<double>(bytes) * 10 / kBitsPerSecond; }

// One request's share of the bound: the longer of request + response wire
// time and the reader's pause.
inline double RequestBound(std::uint8_t cmd, std::size_t body) {
  const std::size_t response =
      upgrader::kFrameOverhead + (cmd == upgrader::kCmdSetup ? upgrader::kSetupResponseBodyLength : 0);
  return std::max(WireSeconds(upgrader::kFrameOverhead + body) + WireSeconds(response), kReaderPause);
}

// The download's lower bound from the requests the phone received. With
// `onlyCmd` set, only the requests with that command letter count.
inline double DownloadBound(const sim::DownloadAgent& agent, std::uint8_t onlyCmd = 0) {
  double bound = 0;
  for (const auto& request : agent.Requests())
    if (onlyCmd == 0 || request.cmd == onlyCmd) bound += RequestBound(request.cmd, request.body);
  return bound;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace zr::bench
