#include "contactdeck/shell/window/CheckFirmware.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

struct FirmwareCase {
  const char16_t* sysVer;
  FirmwareVerdict verdict;
  const char16_t* version;  // up to the first blank
  const char16_t* number;   // without prefix and suffix
};

class CheckFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(CheckFirmwareTest, DecidesOnTheVersionBeforeTheFirstBlank) {
  const FirmwareCase& c = GetParam();
  const FirmwareCheck check = CheckFirmware(c.sysVer);
  EXPECT_EQ(check.verdict, c.verdict);
  EXPECT_EQ(check.version, c.version);
  EXPECT_EQ(check.number, c.number);
}

using V = FirmwareVerdict;
INSTANTIATE_TEST_SUITE_P(Versions, CheckFirmwareTest,
                         ::testing::Values(
                             // 1.2.3 itself is too old; anything newer is enough.
                             FirmwareCase{u"ZRM_v1.2.3_JP_KQ 2024/01/10", V::kTooOld, u"ZRM_v1.2.3_JP_KQ", u"1.2.3"},
                             FirmwareCase{u"ZRM_v1.2.4_JP_KQ 2024/01/10", V::kNewEnough, u"ZRM_v1.2.4_JP_KQ", u"1.2.4"},
                             FirmwareCase{u"ZRM_v1.3_JP_KQ 2024/01/10", V::kNewEnough, u"ZRM_v1.3_JP_KQ", u"1.3"},
                             FirmwareCase{u"ZRM2_v2.0_JP_KQ 2024/01/10", V::kNewEnough, u"ZRM2_v2.0_JP_KQ", u"2.0"},
                             FirmwareCase{u"ZRM_v1.1.9_JP_KQ x", V::kTooOld, u"ZRM_v1.1.9_JP_KQ", u"1.1.9"},
                             FirmwareCase{u"ZRM_v0.9.9_JP_KQ x", V::kTooOld, u"ZRM_v0.9.9_JP_KQ", u"0.9.9"},
                             // Parts that run out before a difference, and parts after the third.
                             FirmwareCase{u"ZRM_v1.2_JP_KQ x", V::kTooOld, u"ZRM_v1.2_JP_KQ", u"1.2"},
                             FirmwareCase{u"ZRM_v1.2.3.9_JP_KQ x", V::kTooOld, u"ZRM_v1.2.3.9_JP_KQ", u"1.2.3.9"},
                             // Each part counts by the number it starts with.
                             FirmwareCase{u"ZRM_v1.2.10b_JP_KQ x", V::kNewEnough, u"ZRM_v1.2.10b_JP_KQ", u"1.2.10b"},
                             FirmwareCase{u"ZRM_v1.2.x_JP_KQ x", V::kTooOld, u"ZRM_v1.2.x_JP_KQ", u"1.2.x"},
                             FirmwareCase{u"ZRM_v1.02.4_JP_KQ x", V::kNewEnough, u"ZRM_v1.02.4_JP_KQ", u"1.02.4"},
                             FirmwareCase{u"ZRM_v1.2.99999999999999999999_JP_KQ x", V::kNewEnough,
                                          u"ZRM_v1.2.99999999999999999999_JP_KQ", u"1.2.99999999999999999999"},
                             // Not a supported phone: no regional suffix, no prefix, a blank
                             // before the prefix.
                             FirmwareCase{u"ZRM_v1.2.4 2024/01/10", V::kNotSupported, u"ZRM_v1.2.4", u""},
                             FirmwareCase{u"ZRX_v1.2.4_JP_KQ 2024/01/10", V::kNotSupported, u"ZRX_v1.2.4_JP_KQ", u""},
                             FirmwareCase{u" ZRM_v1.3_JP_KQ 2024/01/10", V::kNotSupported, u"", u""},
                             FirmwareCase{u"v1 ZRM_v1.3_JP_KQ", V::kNotSupported, u"v1", u""},
                             // A version without a blank is the whole text.
                             FirmwareCase{u"ZRM_v1.3_JP_KQ", V::kNewEnough, u"ZRM_v1.3_JP_KQ", u"1.3"},
                             FirmwareCase{u"", V::kNotSupported, u"", u""}));

}  // namespace
}  // namespace zr::contactdeck
