#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>

namespace zr::tool {

std::string FormatDuration(std::chrono::milliseconds duration) {
  // Part seconds are dropped, and a negative duration shows as 0:00.
  const long long total = std::max<long long>(0, duration.count() / 1000);
  char text[32];
  // 3599 seconds give "59:59", 3661 give "1:01:01".
  if (total < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string FormatRate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond < 1024)
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  else if (bytesPerSecond < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024 * 1024));
  return text;
}

std::string FormatProgressLine(const ProgressView& view) {
  // At least 1, so an empty view does not divide by zero.
  const long long range = std::max<long long>(view.range, 1);
  const long long position = std::clamp<long long>(view.position, 0, range);
  // Rounds down: 3 of 18 fills 5 of the 30 places and shows 16%, so a full bar means the end was
  // reached.
  const auto filled = static_cast<std::size_t>(position * kProgressBarWidth / range);
  // Appended piece by piece: literal + string trips GCC 12's bogus
  // -Wrestrict in optimised builds (GCC bug 105329).
  std::string line(1, '[');
  line.append(filled, '#').append(kProgressBarWidth - filled, '.').push_back(']');
  char part[96];
  std::snprintf(part, sizeof part, " %3lld%%", position * 100 / range);
  line += part;
  if (view.segments) {
    std::snprintf(part, sizeof part, "  %lld/%lld segments", position, view.range);
    line += part;
    // Rate and estimate need at least one written segment and a measurable time.
    const double seconds = static_cast<double>(view.elapsed.count()) / 1000.0;
    // Example: 4 of 20 segments after 2 seconds give 128.0 KiB/s and, at half a second each, 0:08
    // left.
    if (position > 0 && seconds > 0) {
      const double perSegment = seconds / static_cast<double>(position);
      const auto left = std::chrono::milliseconds(static_cast<long long>(perSegment * (range - position) * 1000.0));
      line += "  " + FormatRate(static_cast<double>(position) * kProgressSegmentBytes / seconds);
      line += "  " + FormatDuration(left) + " left";
    }
  }
  if (!view.status.empty()) line += "  " + view.status;
  return line;
}

std::string FormatCountBar(long long count, long long total) {
  const long long percent = total > 0 ? std::clamp<long long>(count * 100 / total, 0, 100) : 0;
  const auto filled = static_cast<std::size_t>(percent * kProgressBarWidth / 100);
  std::string line(1, '[');
  line.append(filled, '#').append(kProgressBarWidth - filled, ' ').push_back(']');
  char part[64];
  std::snprintf(part, sizeof part, " %3lld%% (%lld/%lld)", percent, count, total);
  line += part;
  return line;
}

void CountProgress::Start(long long total) {
  total_ = total;
  shownTenth_ = -1;
  Show(0);
}

void CountProgress::Update(long long count) { Show(count); }

void CountProgress::End() {
  if (output_ == ProgressOutput::Terminal && drawn_) std::fputc('\n', out_);
  drawn_ = false;
  std::fflush(out_);
}

void CountProgress::Show(long long count) {
  if (output_ == ProgressOutput::Terminal) {
    std::fprintf(out_, "\r%s", FormatCountBar(count, total_).c_str());
    drawn_ = true;
  } else {
    const long long tenth = total_ > 0 ? std::clamp<long long>(count * 10 / total_, 0, 10) : 0;
    if (tenth == shownTenth_) return;
    shownTenth_ = tenth;
    std::fprintf(out_, "%s\n", FormatCountBar(count, total_).c_str());
  }
  std::fflush(out_);
}

}  // namespace zr::tool
