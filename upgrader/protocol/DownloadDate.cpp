/*
 * Converts a date to and from a dense bit-packed number and a plain byte-per-field layout. Both
 * directions share one table of field widths, so a value that fits its width survives a round trip
 * in either form. Only widths are enforced, not the calendar: month 15 passes through, while month
 * 17 is cut to 1.
 */
#include "upgrader/protocol/DownloadDate.h"

namespace zr::upgrader {
namespace {

constexpr unsigned kYearBits = 14, kMonthBits = 4, kDayBits = 5, kHourBits = 5, kMinuteBits = 6, kSecondBits = 6;

constexpr std::uint64_t Mask(unsigned bits) { return (std::uint64_t{1} << bits) - 1; }

}  // namespace

PackedDate PackDate(const DownloadDate& date) {
  std::uint64_t value = 0;
  unsigned shift = 0;
  // Each field lands just above the previous one, so the order of the calls is the format. For 15
  // March 2024 at midnight, 2024 | 3 << 14 | 15 << 18 is 0x3CC7E8, stored as E8 C7 3C 00 00.
  auto put = [&](std::uint64_t field, unsigned bits) {
    value |= (field & Mask(bits)) << shift;
    shift += bits;
  };
  put(date.year, kYearBits);
  put(date.month, kMonthBits);
  put(date.day, kDayBits);
  put(date.hour, kHourBits);
  put(date.minute, kMinuteBits);
  put(date.second, kSecondBits);
  PackedDate packed{};
  // The widths add up to 40 bits, which fills the five bytes exactly.
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return packed;
}

DownloadDate UnpackPackedDate(std::span<const std::uint8_t, 5> packed) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < packed.size(); ++i) value |= std::uint64_t{packed[i]} << (8 * i);
  unsigned shift = 0;
  // Consumes bits from the bottom up, so the calls below must keep the order used in PackDate.
  auto take = [&](unsigned bits) {
    const std::uint64_t field = (value >> shift) & Mask(bits);
    shift += bits;
    return field;
  };
  DownloadDate date;
  date.year = static_cast<std::uint16_t>(take(kYearBits));
  date.month = static_cast<std::uint8_t>(take(kMonthBits));
  date.day = static_cast<std::uint8_t>(take(kDayBits));
  date.hour = static_cast<std::uint8_t>(take(kHourBits));
  date.minute = static_cast<std::uint8_t>(take(kMinuteBits));
  date.second = static_cast<std::uint8_t>(take(kSecondBits));
  return date;
}

UnpackedDate EncodeUnpackedDate(const DownloadDate& date) {
  // Cut before it is split, so the high byte never exceeds 0x3F.
  const auto year = static_cast<std::uint16_t>(date.year & Mask(kYearBits));
  return {static_cast<std::uint8_t>(year & 0xFF),
          static_cast<std::uint8_t>(year >> 8),
          static_cast<std::uint8_t>(date.month & Mask(kMonthBits)),
          static_cast<std::uint8_t>(date.day & Mask(kDayBits)),
          static_cast<std::uint8_t>(date.hour & Mask(kHourBits)),
          static_cast<std::uint8_t>(date.minute & Mask(kMinuteBits)),
          static_cast<std::uint8_t>(date.second & Mask(kSecondBits))};
}

DownloadDate DecodeUnpackedDate(std::span<const std::uint8_t, 7> unpacked) {
  DownloadDate date;
  // The mask drops the top two bits of the second byte: E8 C7 reads as 0xC7E8 and becomes 0x07E8,
  // 2024.
  date.year = static_cast<std::uint16_t>((unpacked[0] | (unpacked[1] << 8)) & Mask(kYearBits));
  date.month = static_cast<std::uint8_t>(unpacked[2] & Mask(kMonthBits));
  date.day = static_cast<std::uint8_t>(unpacked[3] & Mask(kDayBits));
  date.hour = static_cast<std::uint8_t>(unpacked[4] & Mask(kHourBits));
  date.minute = static_cast<std::uint8_t>(unpacked[5] & Mask(kMinuteBits));
  date.second = static_cast<std::uint8_t>(unpacked[6] & Mask(kSecondBits));
  return date;
}

}  // namespace zr::upgrader
