#pragma once
// The one pass over an image that finds its version strings: the boot string
// at offset 85, the stack string after the scan tag, the MMI and NV strings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "upgrader/device/VersionParsers.h"

namespace zr::upgrader {

constexpr std::size_t kBootStringOffset = 85;
constexpr std::size_t kBootStringMax = 256;
constexpr char kStackScanTag[] = "A0712639-C1F7-43ad-887E-42BA1473A4BB";
constexpr std::size_t kStackScanTagSize = sizeof(kStackScanTag) - 1;  // 36
// Offsets 0 .. size - kScanWindow are examined.
constexpr std::size_t kScanWindow = 38;

struct ImageStrings {
  std::string boot;   // at offset 85, at most 256 bytes
  std::string stack;  // after the scan tag, at most 255 bytes
  std::string mmi;    // from "ZRM_v" or " SOCM", at most 255 bytes
  std::string nv;     // from "NV_VER", at most 255 bytes
};

// Examines every offset from 0 up to size - 38 (none for 37 bytes or fewer);
// the last occurrence of each kind wins. Each string taken is logged (red)
// in the order of its offset. Strings end at their first NUL and never
// reach past the image.
ImageStrings ScanImage(std::span<const std::uint8_t> image, ILogSink* log = nullptr);

}  // namespace zr::upgrader
