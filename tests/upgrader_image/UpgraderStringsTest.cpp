/*
 * Pins down the table of numbered texts through its three lookups: the pointer lookup gives null
 * for an unknown number, the text lookup gives an empty text, and the number list must be sorted
 * without repeats. The expected numbers are spelled out here, so an entry dropped from the table
 * fails a test.
 */
#include "upgrader/ui/resources/UpgraderStrings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zr::upgrader {
namespace {

TEST(UpgraderStrings, EveryNumberUsedByTheUpgraderHasItsText) {
  const int used[] = {133,   134,   135,   137,   138,   139,   140,   141,   143,   146,   147,   149,
                      151,   152,   153,   156,   157,   158,   160,   162,   163,   164,   168,   169,
                      171,   176,   177,   200,   201,   202,   203,   204,   57344, 57350, 57351, 57353,
                      57354, 57355, 57356, 57357, 57358, 57359, 57360, 57361, 57363};
  for (const int id : used) {
    ASSERT_NE(FindUpgraderText(id), nullptr) << id;
    EXPECT_FALSE(UpgraderText(id).empty()) << id;
  }
  const auto ids = UpgraderTextIds();
  // Sorted order is checked first because adjacent_find sees a repeat only between neighbours.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(UpgraderStrings, UnknownNumbersHaveNone) {
  // These lie beside known numbers or in gaps, such as 136 between 135 and 137.
  for (const int id : {0, 1, 132, 136, 205, 57343, 57362, 57364, -1}) {
    EXPECT_EQ(FindUpgraderText(id), nullptr) << id;
    EXPECT_TRUE(UpgraderText(id).empty()) << id;
  }
}

TEST(UpgraderStrings, StatusLineTextsArePaddedAndBoxTextsKeepTheirBreaks) {
  // The padded lengths differ (35 + 27 = 62, 22 + 39 = 61, 29 + 27 = 56), so no common width can
  // replace the stored spaces.
  EXPECT_EQ(UpgraderText(139), u"Initialization is in progress (2/2)" + std::u16string(27, u' '));
  EXPECT_EQ(UpgraderText(140), u"Upgrade is in progress" + std::u16string(39, u' '));
  EXPECT_EQ(UpgraderText(203), u"Initialization is in progress" + std::u16string(27, u' '));
  EXPECT_EQ(UpgraderText(57361),
            u"This is incompatible Binary version for Astrova ZR-MAX.\r\n[You can only use this upgrade tool with ZR "
            u"version !!]");
}

}  // namespace
}  // namespace zr::upgrader
