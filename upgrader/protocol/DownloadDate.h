#pragma once
// The two forms in which the download agent and the upgrader exchange dates:
// the phone's packed 5-byte form (setup response) and the 7-byte form of the
// finish request.

#include <array>
#include <cstdint>
#include <span>

namespace zr::upgrader {

struct DownloadDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool operator==(const DownloadDate&) const = default;
};

using PackedDate = std::array<std::uint8_t, 5>;
using UnpackedDate = std::array<std::uint8_t, 7>;

// 40-bit little-endian number: bits 0-13 year, 14-17 month, 18-22 day,
// 23-27 hour, 28-33 minute, 34-39 second. Fields wider than their bits are
// cut to them.
PackedDate PackDate(const DownloadDate& date);
DownloadDate UnpackPackedDate(std::span<const std::uint8_t, 5> packed);

// Year as a 16-bit little-endian word (low 14 bits), then one byte each for
// month, day, hour, minute and second, each cut to its width (4, 5, 5, 6, 6
// bits).
UnpackedDate EncodeUnpackedDate(const DownloadDate& date);
DownloadDate DecodeUnpackedDate(std::span<const std::uint8_t, 7> unpacked);

}  // namespace zr::upgrader
