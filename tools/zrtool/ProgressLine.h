#pragma once
// The progress line zrtool draws for the engine's progress messages: a bar,
// the percentage and, while segments are being written, the segment count,
// the throughput and an estimate of the time left.

#include <chrono>
#include <cstdint>
#include <cstdio>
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

// "[############                  ]  40% (12/30)"
std::string FormatCountBar(long long count, long long total);

// How a count's progress is shown (the records of a contacts transfer): a
// bar redrawn in place on a terminal; in a pipe or a file, where "\r" and
// redrawing leave clutter, a plain line at the start, at every tenth and at
// the end.
enum class ProgressOutput { Terminal, PlainLines };

class CountProgress {
 public:
  CountProgress(std::FILE* out, ProgressOutput output) : out_(out), output_(output) {}

  void Start(long long total);
  void Update(long long count);
  // Ends the bar's line (a terminal), or writes the last count if it was
  // not written yet.
  void End();

 private:
  void Show(long long count);

  std::FILE* const out_;
  const ProgressOutput output_;
  long long total_ = 0;
  long long shownTenth_ = -1;  // the last tenth written as a plain line
  bool drawn_ = false;         // a bar stands on the terminal's line
};

}  // namespace zr::tool
