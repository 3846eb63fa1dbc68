/*
 * Fixes the two byte forms of a download date, a five-byte packed one and a seven-byte one, by
 * comparing them with hand-computed values and decoding them back, including fields too large for
 * their bits.
 */
#include "upgrader/protocol/DownloadDate.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

TEST(DownloadDate, PackedFormPlacesEachFieldAtItsBits) {
  const DownloadDate date{2026, 12, 14, 5, 30, 59};
  const std::uint64_t expected = 2026ull | (12ull << 14) | (14ull << 18) | (5ull << 23) | (30ull << 28) | (59ull << 34);
  const PackedDate packed = PackDate(date);
  std::uint64_t value = 0;
  for (int i = 0; i < 5; ++i) value |= std::uint64_t{packed[i]} << (8 * i);
  EXPECT_EQ(value, expected);
  EXPECT_EQ(UnpackPackedDate(packed), date);
}

// The widths 14, 4, 5, 5, 6 and 6 add up to 40 bits, exactly five bytes, so full fields leave no
// zero bit.
TEST(DownloadDate, PackedFormHoldsTheLargestValueOfEveryField) {
  const DownloadDate widest{0x3FFF, 15, 31, 31, 63, 63};
  const PackedDate packed = PackDate(widest);
  for (std::uint8_t byte : packed) EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(UnpackPackedDate(packed), widest);
}

TEST(DownloadDate, UnpackedFormIsAYearWordThenOneByteEach) {
  const UnpackedDate bytes = EncodeUnpackedDate({2026, 12, 14, 5, 30, 59});
  EXPECT_EQ(bytes, (UnpackedDate{0xEA, 0x07, 12, 14, 5, 30, 59}));
  EXPECT_EQ(DecodeUnpackedDate(bytes), (DownloadDate{2026, 12, 14, 5, 30, 59}));
}

// Encoding and decoding both mask. Uncut, a month of 0xFF placed at bit 14 would reach bit 21 and
// so change the day, which starts at bit 18.
TEST(DownloadDate, FieldsWiderThanTheirBitsAreCutAndHighBitsStayZero) {
  const DownloadDate tooWide{0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(EncodeUnpackedDate(tooWide), (UnpackedDate{0xFF, 0x3F, 0x0F, 0x1F, 0x1F, 0x3F, 0x3F}));
  // A cut field never spills into its neighbour in the packed form.
  EXPECT_EQ(UnpackPackedDate(PackDate({0, 0xFF, 0, 0, 0, 0})), (DownloadDate{0, 15, 0, 0, 0, 0}));
  const UnpackedDate junk{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DecodeUnpackedDate(junk), (DownloadDate{0x3FFF, 15, 31, 31, 63, 63}));
}

}  // namespace
}  // namespace zr::upgrader
