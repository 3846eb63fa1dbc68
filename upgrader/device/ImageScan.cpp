#include "upgrader/device/ImageScan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/codepage/CodePage.h"

namespace zr::upgrader {

namespace {

// The patterns looked for at every offset, in the order they are checked at
// one offset.
enum Kind : int { kStack = 0, kMmiZrm, kMmiSocmx, kNv, kKinds };

constexpr std::array<std::string_view, kKinds> kPatterns = {
    std::string_view(kStackScanTag, kStackScanTagSize),
    "ZRM_v",
    " SOCM",  // a space and the first four letters of "SOCMX_"
    "NV_VER",
};

// Finds the next match of one pattern with its start in [from, lastStart].
// memmem finds the candidates; the match is the same full comparison at the
// same offset that a byte-by-byte loop would make.
class PatternCursor {
 public:
  PatternCursor(std::span<const std::uint8_t> image, std::string_view pattern, std::size_t lastStart)
      : image_(image), pattern_(pattern), lastStart_(lastStart) {
    Advance(0);
  }
  std::size_t Next() const { return next_; }
  bool Done() const { return next_ == kNone; }
  void Step() { Advance(next_ + 1); }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  void Advance(std::size_t from) {
    next_ = kNone;
    if (from > lastStart_) return;
    // Matches must start at or before lastStart; the pattern always fits,
    // since lastStart + 38 <= size and no pattern is longer than 36 bytes.
    const std::size_t haystackEnd = lastStart_ + pattern_.size();
    const void* hit = memmem(image_.data() + from, haystackEnd - from, pattern_.data(), pattern_.size());
    if (hit) next_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - image_.data());
  }

  std::span<const std::uint8_t> image_;
  std::string_view pattern_;
  std::size_t lastStart_;
  std::size_t next_ = kNone;
};

// The string at `offset`: at most `max` bytes, never past the end, up to the
// first NUL.
std::string TakeString(std::span<const std::uint8_t> image, std::size_t offset, std::size_t max) {
  if (offset >= image.size()) return {};
  const std::size_t available = std::min(max, image.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(image.data() + offset);
  const void* nul = std::memchr(begin, 0, available);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : available;
  return std::string(begin, length);
}

void LogString(IVersionLog* log, const char* label, const std::string& value) {
  if (!log) return;
  std::u16string line = platform::Utf8ToUtf16(label);
  line += platform::AnsiToWide(value);
  line += u"\n";
  log->LogInfo(line, kLogRed);
}

}  // namespace

ImageStrings ScanImage(std::span<const std::uint8_t> image, IVersionLog* log) {
  ImageStrings strings;
  if (image.size() < kScanWindow) return strings;
  const std::size_t lastStart = image.size() - kScanWindow;

  // Boot string first: nothing else can start before offset 85 in a way
  // that changes it, and it is taken once.
  std::array<PatternCursor, kKinds> cursors = {
      PatternCursor(image, kPatterns[kStack], lastStart), PatternCursor(image, kPatterns[kMmiZrm], lastStart),
      PatternCursor(image, kPatterns[kMmiSocmx], lastStart), PatternCursor(image, kPatterns[kNv], lastStart)};
  bool bootPending = kBootStringOffset <= lastStart;

  // Merge the matches of all patterns in offset order, so the log shows the
  // strings in the order a single pass meets them.
  for (;;) {
    std::size_t offset = PatternCursor::kNone;
    for (const auto& c : cursors) offset = std::min(offset, c.Next());
    if (bootPending && kBootStringOffset <= offset) {
      bootPending = false;
      strings.boot = TakeString(image, kBootStringOffset, kBootStringMax);
      LogString(log, "@@Binary BSP ver : ", strings.boot);
      continue;
    }
    if (offset == PatternCursor::kNone) break;
    for (int kind = 0; kind < kKinds; ++kind) {
      auto& cursor = cursors[static_cast<std::size_t>(kind)];
      if (cursor.Next() != offset) continue;
      switch (kind) {
        case kStack:
          strings.stack = TakeString(image, offset + kStackScanTagSize, kVersionStringMax);
          LogString(log, "@@Binary MMI ver : ", strings.stack);
          break;
        case kMmiZrm:
        case kMmiSocmx:
          strings.mmi = TakeString(image, offset, kVersionStringMax);
          LogString(log, "@@Binary ver : ", strings.mmi);
          break;
        case kNv:
          strings.nv = TakeString(image, offset, kVersionStringMax);
          LogString(log, "@@Binary NV ver : ", strings.nv);
          break;
        default:
          break;
      }
      cursor.Step();
    }
  }
  return strings;
}

}  // namespace zr::upgrader
