/*
 * Checks how one line of the phone's list becomes one row of the user's CSV file. A line is cut at
 * its commas, each value is converted by its position (contacts) or by whether it is quoted
 * (groups), and the row is put together behind a running number. Malformed input must still give a
 * row, since a save writes whatever the phone sent. Results are bytes in the current code page, so
 * the conversion tests set one first.
 */
#include "contactdeck/transfer/PhoneLines.h"

#include "tests/contactdeck_data/CodePageScope.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::CodePageScope;

// A comma closes a value, and text after the last comma counts only if there is some. So ",,"
// gives two empty values, not three.
TEST(CutPhoneLine, CommasMakeValuesTrailingCommaAddsNone) {
  EXPECT_EQ(CutPhoneLine(u"a,b,c"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(CutPhoneLine(u"a,b,"), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(CutPhoneLine(u"a,,b"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(CutPhoneLine(u",a"), (std::vector<std::u16string>{u"", u"a"}));
  EXPECT_EQ(CutPhoneLine(u",,"), (std::vector<std::u16string>{u"", u""}));
  EXPECT_TRUE(CutPhoneLine(u"").empty());
}

struct ContactValueCase {
  // Position in the contact line, counted from 0. It selects the conversion: 0 and 1 are hex text,
  // 2 is the number type, 3 to 8 are phone numbers.
  std::size_t index;
  std::u16string value;
  std::string written;
};

class ContactValues : public ::testing::TestWithParam<ContactValueCase> {};

TEST_P(ContactValues, AreWrittenAsTheFileShowsThem) {
  CodePageScope scope(932);
  EXPECT_EQ(ContactValueText(GetParam().index, GetParam().value), GetParam().written);
}

// Hyphens are set from the right in groups of four, at most two of them: 0312345678 becomes
// 03-1234-5678, and 12345 becomes 1-2345. A leading + is written as P, and numbers containing #
// stay as they are. A type must be exactly one known digit, so "01" gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactValues,
    ::testing::Values(ContactValueCase{0, u"\"00410042\"", "AB"}, ContactValueCase{1, u"\"\"", ""},  // empty email
                      ContactValueCase{0, u"\"0041\"00\"42\"", "AB"},            // quotes anywhere go
                      ContactValueCase{0, u"\"30423044\"", "\x82\xa0\x82\xa2"},  // あい in Shift-JIS
                      ContactValueCase{2, u"0", "Home"}, ContactValueCase{2, u"1", "Office"},
                      ContactValueCase{2, u"2", "Mobile1"}, ContactValueCase{2, u"3", "Mobile2"},
                      ContactValueCase{2, u"4", "Fax"}, ContactValueCase{2, u"5", "Pager"},
                      ContactValueCase{2, u"6", ""}, ContactValueCase{2, u"01", ""},
                      ContactValueCase{3, u"0312345678", "03-1234-5678"}, ContactValueCase{3, u"12345678", "1234-5678"},
                      ContactValueCase{3, u"1234", "1234"}, ContactValueCase{3, u"12345", "1-2345"},
                      ContactValueCase{4, u"+81312345678", "P813-1234-5678"},
                      ContactValueCase{5, u"123456789", "1-2345-6789"},
                      ContactValueCase{6, u"03#1234567", "03#1234567"},
                      ContactValueCase{7, u"*31#0312345678", "*31#0312345678"}, ContactValueCase{8, u"", ""},
                      ContactValueCase{9, u"1", "1"}, ContactValueCase{9, u"\u00e9", "?"}));  // not in the code page

struct GroupValueCase {
  std::u16string value;
  std::string written;
};

class GroupValues : public ::testing::TestWithParam<GroupValueCase> {};

TEST_P(GroupValues, RingtonePlusOneNamesDecoded) {
  CodePageScope scope(1252);
  EXPECT_EQ(GroupValueText(GetParam().value), GetParam().written);
}

// Unquoted values are read as a leading number plus one, so "7abc" gives 8, and text without
// leading digits counts as 0 and gives 1. A number too large is held at 2147483647 before the one
// is added, hence 2147483648.
INSTANTIATE_TEST_SUITE_P(Cases, GroupValues,
                         ::testing::Values(GroupValueCase{u"0", "1"}, GroupValueCase{u"13", "14"},
                                           GroupValueCase{u"", "1"}, GroupValueCase{u"x", "1"},
                                           GroupValueCase{u"-3", "1"}, GroupValueCase{u"7abc", "8"},
                                           GroupValueCase{u"99999999999999999999", "2147483648"},
                                           GroupValueCase{u"\"00470031\"", "G1"}, GroupValueCase{u"\"\"", ""},
                                           GroupValueCase{u"\"00E9\"", "\xe9"}));

TEST(PhoneRows, ContactRowCarriesEveryValueAndTheGroup) {
  CodePageScope scope(1252);
  // Empty values keep their commas, so the later columns stay in place.
  EXPECT_EQ(ContactRowText(3, u"\"0041\",\"\",2,0312345678,,+81312345678,,,,1"),
            "3,A,,Mobile1,03-1234-5678,,P813-1234-5678,,,,1,\n");
  EXPECT_EQ(GroupRowText(1, u"\"00470031\",0"), "1,G1,1,\n");
}

TEST(PhoneRows, BadLinesStillGiveTheirValues) {
  CodePageScope scope(1252);
  // Odd quoting, text that is no hex, too many and too few values.
  EXPECT_EQ(ContactRowText(1, u"\"0041,\"zz\",7"), "1,A,,,\n");
  EXPECT_EQ(ContactRowText(1, u"\"0041\""), "1,A,\n");
  // Only "c" is lost, as an unknown type in the third place. Values beyond the usual ten are kept.
  EXPECT_EQ(ContactRowText(2, u"a,b,c,d,e,f,g,h,i,j,k,l"), "2,a,b,,d,e,f,g,h,i,j,k,l,\n");
  // Surplus values are treated like the ringtone: 1,2,3 becomes 2,3,4.
  EXPECT_EQ(GroupRowText(4, u"\"0041\",1,2,3"), "4,A,2,3,4,\n");
}

// Reading stops at the first character that is no digit, and a leading space is not skipped, so "
// 5" gives 0.
TEST(LeadingNumber, DigitsAtTheStartOnly) {
  EXPECT_EQ(LeadingNumber(std::u16string_view(u"12,\"0041\"")), 12);
  EXPECT_EQ(LeadingNumber(std::string_view("3.9")), 3);
  EXPECT_EQ(LeadingNumber(std::string_view("")), 0);
  EXPECT_EQ(LeadingNumber(std::string_view(" 5")), 0);
}

}  // namespace
}  // namespace zr::contactdeck
