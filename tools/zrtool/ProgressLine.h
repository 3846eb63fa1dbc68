#pragma once
// The progress line zrtool draws for the engine's progress messages: a bar,
// the percentage and, while segments are being written, the segment count,
// the throughput and an estimate of the time left.

#include <chrono>
#include <cstdint>
#include <string>

namespace zr::tool {

struct ProgressView {
  long long range = 0;                   // the bar's end (probes or segments)
  long long position = 0;                // where the bar stands
  bool segments = false;                 // the range counts 64 KiB segments being written
  std::chrono::milliseconds elapsed{0};  // since the bar was set up
  std::string status;                    // the status line's text
};

constexpr int kProgressBarWidth = 30;
constexpr std::uint64_t kProgressSegmentBytes = 0x10000;

// "[#####.........]  17%  3/18 segments  96.0 KiB/s  0:15 left  STATUS"
std::string FormatProgressLine(const ProgressView& view);

// "1:05" below an hour, else "1:02:03".
std::string FormatDuration(std::chrono::milliseconds duration);

// "512 B/s", "96.0 KiB/s", "1.4 MiB/s".
std::string FormatRate(double bytesPerSecond);

}  // namespace zr::tool
