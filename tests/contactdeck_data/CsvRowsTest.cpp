/*
 * Tests the row and header checkers one line at a time, without files. CheckContactRow and
 * CheckGroupRow return 0 and fill a record, or return the code of the failed rule; the header
 * checkers return just a code. Most cases are table rows fed to parameterized fixtures, and the
 * row fixtures fix the code page at 932 because names are decoded with it. Separate tests cover
 * code page 1252 and lines that were cut short.
 */
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvRows.h"
#include "platform/codepage/CodePage.h"
#include "tests/contactdeck_data/CodePageScope.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::CodePageScope;

// The defaults alone are not a valid contact: with neither an email nor a number the row gives
// 12035. Each case therefore fills in at least one of them, unless that error is wanted.
struct Contact {
  std::string name = "A";
  std::string email;
  std::string main;
  std::string home, office, mobile1, mobile2, fax, pager;
};

// A row as the save writes it: a comma after every value, Group included.
std::string Row(const Contact& c) {
  return "1," + c.name + "," + c.email + "," + c.main + "," + c.home + "," + c.office + "," + c.mobile1 + "," +
         c.mobile2 + "," + c.fax + "," + c.pager + ",1,";
}

// Names the code page explicitly, so it also works outside a fixture, when no override is set. The
// text must be representable in 932, because the result is dereferenced directly.
std::string Shift(const std::u16string& text) { return *platform::TryWideToAnsi(text, 932); }

// Shared by the contact and group tables; the name becomes the suffix of the test's name, so it
// must be unique within its table and made of letters, digits or underscores.
struct RowCase {
  const char* name;
  std::string line;
  int code;
  std::string record;  // checked when code is 0
};

class ContactRowTest : public ::testing::TestWithParam<RowCase> {
 protected:
  CodePageScope codePage_{932};
};

TEST_P(ContactRowTest, ChecksAndBuildsTheRecord) {
  std::string record = "untouched";
  EXPECT_EQ(CheckContactRow(GetParam().line, 1, record), GetParam().code);
  // On failure the record is not compared, so these cases promise nothing about its content after
  // an error.
  if (GetParam().code == 0) {
    EXPECT_EQ(record, GetParam().record);
  }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. Shared values such as
// the long Japanese name must therefore live at namespace scope.
Contact With(void (*set)(Contact&)) {
  Contact c;
  set(c);
  return c;
}

const std::string kThirtyKanji = Shift(std::u16string(30, u'漢'));

// Numbers lose their dashes and a leading apostrophe, and a leading P or p becomes "+":
// "P81-3-1234-5678" gives +81312345678. The limit of 32 applies after the dashes are gone. Main is
// stored as the index of its column, Home being 0 and Fax 4; if the named column is empty, the
// first filled one is used, so "pager" with only Mobile2 filled gives 3. Main's length is checked
// before its spelling, hence 12017 for "Mobile1xx" but 12018 for "Pager ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactRowTest,
    ::testing::Values(
        RowCase{"Written", Row(With([](Contact& c) { c.home = "03-1234-5678"; })), 0,
                "1,\"0041\",\"\",0,0312345678,,,,,,"},
        RowCase{"ApostropheAndDashes", Row(With([](Contact& c) { c.home = "'03-1234-5678"; })), 0,
                "1,\"0041\",\"\",0,0312345678,,,,,,"},
        RowCase{"PlusWrittenAsP", Row(With([](Contact& c) { c.office = "P81-3-1234-5678"; })), 0,
                "1,\"0041\",\"\",1,,+81312345678,,,,,"},
        RowCase{"SmallP", Row(With([](Contact& c) { c.fax = "p1#2*3"; })), 0, "1,\"0041\",\"\",4,,,,,+1#2*3,,"},
        RowCase{"Spaces", Row(With([](Contact& c) { c.home = "03 1234 5678"; })), 12011, ""},
        RowCase{"PlusNotFirst", Row(With([](Contact& c) { c.mobile1 = "12+34"; })), 12013, ""},
        RowCase{"LetterInPager", Row(With([](Contact& c) { c.pager = "12a"; })), 12016, ""},
        RowCase{"ThirtyTwoDigitsManyDashes",
                Row(With([](Contact& c) { c.home = "1234-5678-9012-3456-7890-1234-5678-9012--"; })), 0,
                "1,\"0041\",\"\",0,12345678901234567890123456789012,,,,,,"},
        RowCase{"ThirtyThreeDigitsHome", Row(With([](Contact& c) { c.home = std::string(33, '1'); })), 12004, ""},
        RowCase{"ThirtyThreeDigitsFax", Row(With([](Contact& c) { c.fax = std::string(33, '1'); })), 12008, ""},
        RowCase{"MainNamesEmptyColumn", Row(With([](Contact& c) { c.main = "mobile1", c.home = "123"; })), 0,
                "1,\"0041\",\"\",0,123,,,,,,"},
        RowCase{"MainNamesFilledColumn", Row(With([](Contact& c) { c.main = "Fax", c.office = "1", c.fax = "2"; })), 0,
                "1,\"0041\",\"\",4,,1,,,2,,"},
        RowCase{"MainFallsBackToFirstFilled", Row(With([](Contact& c) { c.main = "pager", c.mobile2 = "5"; })), 0,
                "1,\"0041\",\"\",3,,,,5,,,"},
        RowCase{"EmailOnlyMainZero", Row(With([](Contact& c) { c.email = "ann@example.com"; })), 0,
                "1,\"0041\",\"0061006E006E0040006500780061006D0070006C0065002E0063006F006D\",0,,,,,,,"},
        RowCase{"MainWithSpace", Row(With([](Contact& c) { c.main = "Pager ", c.pager = "1"; })), 12018, ""},
        RowCase{"MainNineBytes", Row(With([](Contact& c) { c.main = "Mobile1xx", c.home = "1"; })), 12017, ""},
        RowCase{"EmailCapital", Row(With([](Contact& c) { c.email = "Ann@example.com"; })), 12010, ""},
        RowCase{"EmailHyphenForLastDot", Row(With([](Contact& c) { c.email = "ann@example-com"; })), 0,
                "1,\"0041\",\"0061006E006E0040006500780061006D0070006C0065002D0063006F006D\",0,,,,,,,"},
        RowCase{"EmailOneLetterEnd", Row(With([](Contact& c) { c.email = "a@b.c"; })), 12010, ""},
        RowCase{"EmailFortyOne", Row(With([](Contact& c) { c.email = std::string(32, 'a') + "@exam.com"; })), 12003,
                ""},
        RowCase{"NameEmpty", Row(With([](Contact& c) { c.name = "", c.home = "1"; })), 12034, ""},
        RowCase{"NameThirtyOne", Row(With([](Contact& c) { c.name = std::string(31, 'n'), c.home = "1"; })), 12002, ""},
        RowCase{"JapaneseNameThirty", Row(With([](Contact& c) { c.name = kThirtyKanji, c.home = "1"; })), 0,
                "1,\"" +
                    [] {
                      // One U+6F22 per character, so thirty characters make 120 hex digits.
                      std::string h;
                      for (int i = 0; i < 30; ++i) h += "6F22";
                      return h;
                    }() +
                    "\",\"\",0,1,,,,,,"},
        RowCase{"JapaneseNameThirtyOne",
                Row(With([](Contact& c) { c.name = kThirtyKanji + Shift(u"字"), c.home = "1"; })), 12002, ""},
        RowCase{"NameWithQuote", Row(With([](Contact& c) { c.name = "\"A", c.home = "1"; })), 0,
                "1,\"00220041\",\"\",0,1,,,,,,"},
        RowCase{"NameWithInvalidBytes", Row(With([](Contact& c) { c.name = "A\x82", c.home = "1"; })), 12036, ""},
        RowCase{"NameOnly", Row(Contact{}), 12035, ""}, RowCase{"EmptyLine", "", 12035, ""},
        RowCase{"IndexOnly", "1,", 12035, ""},
        // A comma in the name shifts the columns: " John" lands in Email.
        RowCase{"CommaInName", "1,Smith, John,,03,,,,,,,", 12010, ""},
        // A short row repeats its last value into the following columns.
        RowCase{"ShortRowRepeatsName", "1,Ann", 12010, ""},
        RowCase{"ShortRowRepeatsNumber", "1,A,,,0312345678", 0,
                "1,\"0041\",\"\",0,0312345678,0312345678,0312345678,0312345678,0312345678,0312345678,"},
        RowCase{"NoTrailingCommaNoGroup", "1,A,,,03-1234-5678,,,,,", 0, "1,\"0041\",\"\",0,0312345678,,,,,,"},
        RowCase{"IndexIgnored", "77,A,,,1,,,,,,", 0, "1,\"0041\",\"\",0,1,,,,,,"}),
    [](const auto& info) { return info.param.name; });

TEST(ContactRowNumberTest, RecordStartsWithTheRowNumber) {
  std::string record;
  // The number comes from the argument and not from the row's own Index, which is 1 here.
  ASSERT_EQ(CheckContactRow("1,A,,,1,,,,,,", 255, record), 0);
  EXPECT_EQ(record.rfind("255,", 0), 0u);
}

TEST(ContactRowCodePageTest, NameInCodePage1252) {
  CodePageScope codePage(1252);
  std::string record;
  ASSERT_EQ(CheckContactRow("1,Jos\xE9,,,1,,,,,,", 1, record), 0);
  EXPECT_EQ(record, "1,\"004A006F007300E9\",\"\",0,1,,,,,,");
  // 0x81 is unassigned in code page 1252, so the name cannot be decoded.
  EXPECT_EQ(CheckContactRow("1,x\x81,,,1,,,,,,", 1, record), csv::kContactNameUnreadable);
}

TEST(ContactRowTruncatedTest, CutInsideTheCheckedColumnsIsNoValidData) {
  std::string record;
  // The last argument says that the line was cut. The same text without it is accepted, with the
  // number repeated into the later columns; a cut number cannot be trusted, so the row is refused.
  EXPECT_EQ(CheckContactRow("1,A,,,0312345678", 1, record, true), csv::kContactNoValidData);
  // "junk" falls in the Group column, which is not checked, so a cut there does no harm.
  EXPECT_EQ(CheckContactRow("1,A,,,1,,,,,,junk", 1, record, true), 0);
}

class GroupRowTest : public ::testing::TestWithParam<RowCase> {
 protected:
  CodePageScope codePage_{932};
};

TEST_P(GroupRowTest, ChecksAndBuildsTheRecord) {
  std::string record = "untouched";
  EXPECT_EQ(CheckGroupRow(GetParam().line, 1, record), GetParam().code);
  if (GetParam().code == 0) {
    EXPECT_EQ(record, GetParam().record);
  }
}

// Ringtones 1 to 14 are stored as 0 to 13, so "14" gives 13, and an empty one stays empty. Length
// is checked before value: "007" fails as too long although it would be 7. An empty line passes
// with an empty record and "2," passes with only its number, while "2,,3," fails for its missing
// name.
INSTANTIATE_TEST_SUITE_P(Cases, GroupRowTest,
                         ::testing::Values(RowCase{"Written", "2,B,3,", 0, "1,\"0042\",2,"},
                                           RowCase{"NoTrailingComma", "2,B,14", 0, "1,\"0042\",13,"},
                                           RowCase{"ApostropheFive", "2,B,'5,", 0, "1,\"0042\",4,"},
                                           RowCase{"ApostropheSeven", "2,B,'7,", 0, "1,\"0042\",6,"},
                                           RowCase{"EmptyRingtone", "2,B,,", 0, "1,\"0042\",,"},
                                           RowCase{"ThreeDigits", "2,B,007,", 11003, ""},
                                           RowCase{"Zero", "2,B,0,", 11005, ""},
                                           RowCase{"Fifteen", "2,B,15,", 11005, ""},
                                           RowCase{"DigitAndLetter", "2,B,1a,", 11004, ""},
                                           RowCase{"EmptyName", "2,,3,", 11026, ""},
                                           RowCase{"NameThirtyOne", "2," + std::string(31, 'g') + ",3,", 11002, ""},
                                           RowCase{"NameInvalidBytes", "2,\x82,3,", 11027, ""},
                                           RowCase{"EmptyLine", "", 0, ""}, RowCase{"IndexOnly", "2,", 0, "1,"},
                                           // "9" repeats into Name and Ringtone.
                                           RowCase{"NoComma", "9", 0, "1,\"0039\",8,"}),
                         [](const auto& info) { return info.param.name; });

TEST(GroupRowTruncatedTest, CutColumnCountsAsOverlong) {
  std::string record;
  // Four letters are well within the limit, but the cut means that the real name goes on. The
  // column in which the cut falls decides the code: Name here, Ringtone next, and none once the
  // cut lies beyond Ringtone.
  EXPECT_EQ(CheckGroupRow("1,BBBB", 0, record, true), csv::kGroupNameTooLong);
  EXPECT_EQ(CheckGroupRow("1,B,1", 0, record, true), csv::kGroupRingtoneTooLong);
  EXPECT_EQ(CheckGroupRow("1,B,1,junk", 0, record, true), 0);
}

// The group flag selects which of the two header checkers receives the line.
struct HeaderCase {
  const char* name;
  bool group;
  std::string line;
  int code;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, ComparesUpperCasedColumns) {
  EXPECT_EQ(GetParam().group ? CheckGroupHeader(GetParam().line) : CheckContactHeader(GetParam().line),
            GetParam().code);
}

// Letter case is ignored, but spaces and a byte order mark count as part of a column.
// "Index,Name," passes because the trailing comma leaves the remaining columns empty, whereas
// "Index,Name" repeats Name into Email and gives 12023. Without Pager, the word Group lands in its
// place and gives 12029. A misspelt Main has code 12031, outside the run of its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTest,
    ::testing::Values(
        HeaderCase{"Written", false, kContactCsvHeader, 0},
        HeaderCase{"OtherCase", false, "INDEX,name,EMAIL,main,Home,OFFICE,mobile1,MOBILE2,fax,PAGER,group", 0},
        HeaderCase{"ByteOrderMark", false, std::string("\xEF\xBB\xBF") + kContactCsvHeader, 12021},
        HeaderCase{"SpaceBeforeComma", false, "Index ,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group",
                   12021},
        HeaderCase{"FewerNamesThenComma", false, "Index,Name,", 0},
        HeaderCase{"LastNameRepeats", false, "Index,Name", 12023},
        HeaderCase{"MainMisspelt", false, "Index,Name,Email,Mian,Home", 12031},
        HeaderCase{"PagerMissing", false, "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Group", 12029},
        HeaderCase{"GroupWrong", false, "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Grp", 12030},
        HeaderCase{"GroupWritten", true, "Index,Name,Ringtone", 0},
        HeaderCase{"GroupRingtoneWrong", true, "index,name,ring", 11023},
        HeaderCase{"GroupIndexWrong", true, "No,Name,Ringtone", 11021}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zr::contactdeck
