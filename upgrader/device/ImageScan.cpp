#include "upgrader/device/ImageScan.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

void LogString(ILogSink* log, const char* label, const std::string& value) {
  if (!log) return;
  std::string line = label;
  line += platform::Utf16ToUtf8(platform::AnsiToWide(value));
  line += "\n";
  log->Log({std::move(line), kColourRed});
}

}  // namespace

namespace {

// Sixteen bytes at a time for the GCC/Clang vector extension.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = 16;

Bytes16 Load16(const std::uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any of the 16 offsets starting at `p` begins with the first two
// bytes of a pattern (reads p[0] .. p[16]).
bool BlockMayMatch(const std::uint8_t* p) {
  const Bytes16 a = Load16(p);
  const Bytes16 b = Load16(p + 1);
  auto pair = [&](std::string_view pattern) {
    return (a == static_cast<std::uint8_t>(pattern[0])) & (b == static_cast<std::uint8_t>(pattern[1]));
  };
  const auto hits =
      pair(kPatterns[kStack]) | pair(kPatterns[kMmiZrm]) | pair(kPatterns[kMmiSocmx]) | pair(kPatterns[kNv]);
  std::uint64_t words[2];
  std::memcpy(words, &hits, sizeof words);
  return (words[0] | words[1]) != 0;
}

bool Matches(const std::uint8_t* p, std::string_view pattern) {
  return std::memcmp(p, pattern.data(), pattern.size()) == 0;
}

// Everything the scan does at one offset, in order.
void ExamineOffset(std::span<const std::uint8_t> image, std::size_t offset, ImageStrings& strings, ILogSink* log) {
  const std::uint8_t* p = image.data() + offset;
  if (offset == kBootStringOffset) {
    strings.boot = TakeString(image, offset, kBootStringMax);
    LogString(log, "@@Binary BSP ver : ", strings.boot);
  }
  if (Matches(p, kPatterns[kStack])) {
    strings.stack = TakeString(image, offset + kStackScanTagSize, kVersionStringMax);
    LogString(log, "@@Binary MMI ver : ", strings.stack);
  }
  if (Matches(p, kPatterns[kMmiZrm]) || Matches(p, kPatterns[kMmiSocmx])) {
    strings.mmi = TakeString(image, offset, kVersionStringMax);
    LogString(log, "@@Binary ver : ", strings.mmi);
  }
  if (Matches(p, kPatterns[kNv])) {
    strings.nv = TakeString(image, offset, kVersionStringMax);
    LogString(log, "@@Binary NV ver : ", strings.nv);
  }
}

}  // namespace

// The same per-offset comparisons as a plain loop over every offset, but
// blocks of 16 offsets where no pattern's first two bytes occur are passed
// over after one vector test.
ImageStrings ScanImage(std::span<const std::uint8_t> image, ILogSink* log) {
  ImageStrings strings;
  if (image.size() < kScanWindow) return strings;
  // Every pattern fits at every examined offset: lastStart + 38 <= size.
  const std::size_t lastStart = image.size() - kScanWindow;
  std::size_t offset = 0;
  for (; offset + kBlock <= lastStart + 1; offset += kBlock) {
    const bool holdsBoot = offset <= kBootStringOffset && kBootStringOffset < offset + kBlock;
    if (!holdsBoot && !BlockMayMatch(image.data() + offset)) continue;
    for (std::size_t i = offset; i < offset + kBlock; ++i) ExamineOffset(image, i, strings, log);
  }
  for (; offset <= lastStart; ++offset) ExamineOffset(image, offset, strings, log);
  return strings;
}

}  // namespace zr::upgrader
