/*
 * Checks how USB vendor and product ids are read from text, chosen and matched. The list parser
 * accepts a whole text or nothing, and the resolver uses it to replace the ids built into the
 * program, with vendor and products decided separately. Tables of cases drive both, and single
 * tests cover the list bound, the text form and matching.
 */
#include "platform/registry/AdapterUsbIds.h"

#include <gtest/gtest.h>

namespace zr::platform {
namespace {

TEST(AdapterUsbIds, BuildDefaultIsTheFtdiSinglePortChip) {
  const AdapterUsbIds ids = BuildAdapterUsbIds();
  EXPECT_EQ(ids.vendorId, 0x0403);
  EXPECT_EQ(ids.productIds, std::vector<std::uint16_t>{0x6001});
}

// One bad entry refuses the whole list: "6001," gives std::nullopt, not {0x6001}.
struct ListCase {
  const char* text;
  std::optional<std::vector<std::uint16_t>> ids;
};

class UsbIdLists : public ::testing::TestWithParam<ListCase> {};

// Compares optionals, so a refused list equals only std::nullopt, and accepted ids must also come
// in the order of the text.
TEST_P(UsbIdLists, ParseOnlyFourDigitHexIds) { EXPECT_EQ(ParseUsbIdList(GetParam().text), GetParam().ids); }

using Ids = std::vector<std::uint16_t>;
INSTANTIATE_TEST_SUITE_P(Cases, UsbIdLists,
                         ::testing::Values(ListCase{"6001", Ids{0x6001}}, ListCase{"6001,6015", Ids{0x6001, 0x6015}},
                                           ListCase{" 6001 , a6D0 ", Ids{0x6001, 0xA6D0}},
                                           ListCase{"ffff", Ids{0xFFFF}}, ListCase{"", std::nullopt},
                                           ListCase{"600", std::nullopt}, ListCase{"60011", std::nullopt},
                                           ListCase{"0x6001", std::nullopt}, ListCase{"6001,", std::nullopt},
                                           ListCase{",6001", std::nullopt}, ListCase{"6001;6015", std::nullopt},
                                           ListCase{"60 01", std::nullopt}, ListCase{"g001", std::nullopt},
                                           ListCase{"-001", std::nullopt}));

TEST(AdapterUsbIds, ListsAreBounded) {
  std::string text = "6001";
  // Counting starts at 1 because the text already holds one id, so the loop ends at exactly the
  // limit. Repeated ids each count towards it.
  for (std::size_t i = 1; i < kMaxAdapterProductIds; ++i) text += ",6001";
  EXPECT_TRUE(ParseUsbIdList(text).has_value());
  EXPECT_FALSE(ParseUsbIdList(text + ",6001").has_value());
}

TEST(AdapterUsbIds, IdTextIsUpperCaseFourDigits) {
  EXPECT_EQ(UsbIdText(0x0403), "0403");
  EXPECT_EQ(UsbIdText(0xa6d0), "A6D0");
  // Lower case is accepted when reading, though the text form is upper case.
  EXPECT_EQ(ParseUsbId("a6d0"), 0xA6D0);
}

// `what` becomes part of the test's name, so it may hold only letters, digits and underscores.
// `problems` is the number of messages expected.
struct SettingCase {
  const char* what;
  const char* vendor;
  const char* products;
  AdapterUsbIds ids;
  std::size_t problems;
};

class AdapterUsbIdSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(AdapterUsbIdSettings, ReplaceTheBuildIdsWhenValid) {
  std::vector<std::string> problems;
  const AdapterUsbIds ids = ResolveAdapterUsbIds(GetParam().vendor, GetParam().products, problems);
  EXPECT_EQ(ids.vendorId, GetParam().ids.vendorId);
  EXPECT_EQ(ids.productIds, GetParam().ids.productIds);
  EXPECT_EQ(problems.size(), GetParam().problems);
  // A message has to say what is used instead of the refused setting.
  for (const auto& p : problems) EXPECT_NE(p.find("; using "), std::string::npos) << p;
}

// Null and empty both mean unset and raise no problem. In "bad_vendor", "403" has three digits, so
// the vendor stays 0x0403 while the product 6015 is still taken, with one problem reported.
INSTANTIATE_TEST_SUITE_P(Cases, AdapterUsbIdSettings,
                         ::testing::Values(SettingCase{"unset", nullptr, nullptr, {0x0403, {0x6001}}, 0},
                                           SettingCase{"empty", "", "", {0x0403, {0x6001}}, 0},
                                           SettingCase{"both", "1234", "abcd,6015", {0x1234, {0xABCD, 0x6015}}, 0},
                                           SettingCase{"bad_vendor", "403", "6015", {0x0403, {0x6015}}, 1},
                                           SettingCase{"bad_products", "0403", "6001 6015", {0x0403, {0x6001}}, 1},
                                           SettingCase{"both_bad", "zzzz", "x", {0x0403, {0x6001}}, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(AdapterUsbIds, MatchesVendorAndOneOfTheProducts) {
  const AdapterUsbIds ids{0x0403, {0x6001, 0x6015}};
  EXPECT_TRUE(ids.Matches(0x0403, 0x6015));
  EXPECT_FALSE(ids.Matches(0x0403, 0x6010));
  // The product is in the list, but under another vendor it must not match.
  EXPECT_FALSE(ids.Matches(0x10C4, 0x6001));
}

}  // namespace
}  // namespace zr::platform
