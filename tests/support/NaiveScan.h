#pragma once
// The image scan as the plain loop over every offset: the reference that the
// fast scan must agree with (used by the tests and the benchmark).

#include <cstring>
#include <span>

#include "upgrader/device/ImageScan.h"

namespace zr::upgrader::test {

inline ImageStrings NaiveScan(std::span<const std::uint8_t> image) {
  ImageStrings s;
  if (image.size() < kScanWindow) return s;
  auto take = [&](std::size_t at, std::size_t max) {
    std::string out;
    for (std::size_t i = at; i < image.size() && i < at + max && image[i] != 0; ++i) out += static_cast<char>(image[i]);
    return out;
  };
  for (std::size_t i = 0; i <= image.size() - kScanWindow; ++i) {
    const auto* p = image.data() + i;
    if (i == kBootStringOffset) s.boot = take(i, kBootStringMax);
    if (std::memcmp(p, kStackScanTag, kStackScanTagSize) == 0) s.stack = take(i + kStackScanTagSize, kVersionStringMax);
    if (std::memcmp(p, "ZRM_v", 5) == 0 || std::memcmp(p, " SOCM", 5) == 0) s.mmi = take(i, kVersionStringMax);
    if (std::memcmp(p, "NV_VER", 6) == 0) s.nv = take(i, kVersionStringMax);
  }
  return s;
}

inline bool SameStrings(const ImageStrings& a, const ImageStrings& b) {
  return a.boot == b.boot && a.stack == b.stack && a.mmi == b.mmi && a.nv == b.nv;
}

}  // namespace zr::upgrader::test
