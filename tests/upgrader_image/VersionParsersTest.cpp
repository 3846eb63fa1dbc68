/*
 * Runs the version parsers over texts as they come from an image and from a phone, and checks the
 * return value, the filled record and the logged lines. The table-driven tests judge the outcome
 * of many texts, while the single tests look at stored fields, stray characters and length limits.
 * Several tests set the record's valid flag to true before parsing, because only then does a
 * refused text show that the parser clears it. RecordingReporter collects the log lines, and some
 * parsers are also called without one.
 */
#include "upgrader/device/VersionParsers.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace zr::upgrader {
namespace {

using test::RecordingReporter;

// One row of the table below. The name becomes the suffix of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct BspCase {
  const char* name;
  std::string text;
  VersionSide side;
  bool downgrade;
  BspParse outcome;
};

class BspParseTest : public ::testing::TestWithParam<BspCase> {};

TEST_P(BspParseTest, Outcome) {
  const auto& c = GetParam();
  bsp_info_s info;
  info.valid = true;  // shows whether a parse leaves the flag alone
  EXPECT_EQ(ParseBspVersion(c.text, c.side, c.downgrade, info), c.outcome);
  // StoppedEarly still leaves the record valid. Because the flag starts as true, an Invalid
  // outcome passes only if the parser has cleared it.
  EXPECT_EQ(info.valid, c.outcome == BspParse::Complete || c.outcome == BspParse::StoppedEarly);
  // The bool form is stricter than the flag: it is true for Complete alone, so a text that stopped
  // early gives false here although info.valid is true.
  EXPECT_EQ(parse_bsp_ver(c.text, c.side, c.downgrade, info), c.outcome == BspParse::Complete);
}

const auto kImage = VersionSide::Image;
const auto kPhone = VersionSide::Phone;

// Positions in "SA0A1234567 V1.2.3": 0 is the family, 1 the standard, 2 the boot type, 3 the
// variant, 4 to 10 the hardware codes, and the version follows the V. On the image side the
// downgrade flag shifts the accepted standards: without it 8 stops early and 9 is invalid, with it
// both complete and 7 stops early. The phone side stops early at 9 without the flag. A fourth
// version part also stops early instead of making the text invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, BspParseTest,
    ::testing::Values(BspCase{"Complete", "SA0A1234567 V1.2.3", kImage, false, BspParse::Complete},
                      BspCase{"FamilyT", "TA0A1234567 V1.2.3", kImage, false, BspParse::StoppedEarly},
                      BspCase{"FamilyOther", "XA0A1234567 V1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"Empty", "", kImage, false, BspParse::Invalid},
                      BspCase{"Standard8NoDowngrade", "S80A1234567 V1.2.3", kImage, false, BspParse::StoppedEarly},
                      BspCase{"Standard9NoDowngrade", "S90A1234567 V1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"Standard9Downgrade", "S90A1234567 V1.2.3", kImage, true, BspParse::Complete},
                      BspCase{"Standard8Downgrade", "S80A1234567 V1.2.3", kImage, true, BspParse::Complete},
                      BspCase{"Standard7Downgrade", "S70A1234567 V1.2.3", kImage, true, BspParse::StoppedEarly},
                      BspCase{"StandardBad", "SZ0A1234567 V1.2.3", kImage, true, BspParse::Invalid},
                      BspCase{"PhoneStandard9", "S90A1234567 V1.2.3", kPhone, false, BspParse::StoppedEarly},
                      BspCase{"PhoneStandardA", "SA0A1234567 V1.2.3\r\n", kPhone, false, BspParse::Complete},
                      BspCase{"BootTypeFail", "SA#A1234567 V1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"VariantB", "SAaB1234567 V1.2.3", kImage, false, BspParse::Complete},
                      BspCase{"VariantBad", "SA0C1234567 V1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"HardwareUpperB", "SA0A12B4567 V1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"HardwareUpperAandZ", "SA0AA23456Z V1.2.3", kImage, false, BspParse::Complete},
                      BspCase{"NoVersionMark", "SA0A1234567 1.2.3", kImage, false, BspParse::Invalid},
                      BspCase{"FourPartVersion", "SA0A1234567 V1.2.3.4", kImage, false, BspParse::StoppedEarly},
                      BspCase{"ShortText", "SA0A12", kImage, false, BspParse::Invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BspParse, CompleteParseFillsEveryField) {
  RecordingReporter log;
  bsp_info_s info;
  ASSERT_TRUE(parse_bsp_ver("SA0A1234567 V1.2.3", kImage, false, info, &log));
  EXPECT_EQ(info.family, 'S');
  EXPECT_EQ(info.standard, 'A');
  EXPECT_EQ(info.boot_type, '0');
  EXPECT_EQ(info.variant, 'A');
  // Hardware codes are kept as characters, '1' to '7', whereas the version parts below are
  // converted to numbers.
  for (std::size_t i = 0; i < kBspHardwareCodes; ++i) EXPECT_EQ(info.hardware[i], '1' + i);
  EXPECT_EQ(info.major, 1);
  EXPECT_EQ(info.minor, 2);
  EXPECT_EQ(info.patch, 3);
  EXPECT_EQ(info.Text(), "SA0A1234567 V1.2.3");
  EXPECT_TRUE(log.Logged("@@ZBinary boot = FC\n"));
}

TEST(BspParse, BootTypeClassesAndSides) {
  // The letters are taken from both ends of each half of the alphabet: A and M give QTA, N and Z
  // give VLD, a and m give FA, n and z give FB. A change that moves a boundary by one letter shows
  // up here.
  const std::pair<char, const char*> classes[] = {{'5', "FC"}, {'N', "VLD"}, {'Z', "VLD"}, {'A', "QTA"}, {'M', "QTA"},
                                                  {'a', "FA"}, {'m', "FA"},  {'n', "FB"},  {'z', "FB"},  {'~', "FAIL"}};
  for (const auto& [c, name] : classes) {
    for (const auto side : {kImage, kPhone}) {
      // A new reporter for each parse, so that back() below is a line of this parse and not of an
      // earlier one.
      RecordingReporter log;
      bsp_info_s info;
      (void)parse_bsp_ver(std::string("SA") + c + "A1234567 V1.0.0", side, false, info, &log);  // the log is judged
      const std::string prefix = side == kImage ? "@@ZBinary boot = " : "@@Target boot = ";
      EXPECT_TRUE(log.Logged(prefix + name + "\n")) << c;
      // Red is expected for the accepted classes as well as for FAIL, so the colour says nothing
      // about the result.
      EXPECT_EQ(log.log.back().colour, kColourRed);
    }
  }
}

TEST(BspParse, OtherCharactersInTheVersionAreLoggedAndSkipped) {
  RecordingReporter log;
  bsp_info_s info;
  // The x is dropped and the parse still completes: "1x" is read as 1, and the dots keep
  // separating the parts.
  ASSERT_TRUE(parse_bsp_ver("SA0A1234567 V1x.2.3", kImage, false, info, &log));
  EXPECT_EQ(info.major, 1);
  EXPECT_TRUE(log.Logged("in parse_bsp_ver, fail parse SA0A1234567 V1x.2.3\n"));

  RecordingReporter phoneLog;
  // On the phone side a trailing space counts as such a character too. The message there has its
  // own wording, with a 2 after the function name.
  ASSERT_TRUE(parse_bsp_ver("SA0A1234567 V1.2.3 ", kPhone, false, info, &phoneLog));
  EXPECT_TRUE(phoneLog.Logged("in parse_bsp_ver 2, fail parse SA0A1234567 V1.2.3 \n"));
}

TEST(BspParse, PhoneSideStopsAtLineEnd) {
  bsp_info_s info;
  // The 7 after the line end must not join the last part: patch is 6, not 67.
  ASSERT_TRUE(parse_bsp_ver("SA0A1234567 V4.5.6\r\n7", kPhone, false, info));
  EXPECT_EQ(info.patch, 6);
}

TEST(BspParse, ReadsOnlyTheFirst64BytesAndSaturatesHugeNumbers) {
  bsp_info_s info;
  // The text before the nines takes 13 of the 64 bytes, so 51 nines are read. That is far beyond
  // 32 bits, and the value has to stop at the maximum instead of wrapping round.
  const std::string text = "SA0A1234567 V" + std::string(200, '9');
  ASSERT_TRUE(parse_bsp_ver(text, kImage, false, info));
  EXPECT_EQ(info.major, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(info.Text(), text.substr(0, 64));
}

TEST(BspParse, FailedPartsAreStoredAsNotAcceptable) {
  // The stored parts are judged here, not the verdict.
  bsp_info_s info;
  (void)parse_bsp_ver("SQ0A1234567 V1.2.3", kImage, false, info);
  // A refused standard is stored as the character '0', while a refused variant or hardware code
  // below is stored as the number 0. Code that reads the record has to tell the two apart.
  EXPECT_EQ(info.standard, '0');
  (void)parse_bsp_ver("SA0X1234567 V1.2.3", kImage, false, info);
  EXPECT_EQ(info.variant, 0u);
  (void)parse_bsp_ver("SA0A12C4567 V1.2.3", kImage, false, info);
  EXPECT_EQ(info.hardware[2], 0u);
}

struct BinaryStackCase {
  const char* name;
  std::string text;
  bool ok;
  // Null means that no line is looked for. The four-part row has null although its parse fails.
  const char* failLine;  // logged on failure
};

class BinaryStackTest : public ::testing::TestWithParam<BinaryStackCase> {};

TEST_P(BinaryStackTest, Outcome) {
  const auto& c = GetParam();
  RecordingReporter log;
  stack_info_s info;
  // Set beforehand so that a failing row proves the flag is cleared.
  info.valid = true;
  EXPECT_EQ(parse_binary_stack_version(c.text, info, &log), c.ok);
  EXPECT_EQ(info.valid, c.ok);
  if (c.failLine) {
    EXPECT_TRUE(log.Logged(c.failLine));
  }
}

// The number in the logged line tells how far the parse came: 1 without the type marker, 2 for an
// unknown type, 4 when NORMAL does not follow, 5 without a version. The marker may stand anywhere
// in the text, as the row with "xx" in front shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryStackTest,
    ::testing::Values(
        BinaryStackCase{"Qta", "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ", true, nullptr},
        BinaryStackCase{"Vld", "xxZR_SOC_TYPE_VLD_NORMAL_V1.0.0", true, nullptr},
        BinaryStackCase{"NoType", "ZR_SOC_QTA_NORMAL_V3.1.7", false, "parse_binary_stack_version fail 1\n"},
        BinaryStackCase{"BadType", "ZR_SOC_TYPE_ABC_NORMAL_V3.1.7", false, "parse_binary_stack_version fail 2\n"},
        BinaryStackCase{"NotNormal", "ZR_SOC_TYPE_QTA_SPECIAL_V3.1.7", false, "parse_binary_stack_version fail 4\n"},
        BinaryStackCase{"NoVersion", "ZR_SOC_TYPE_QTA_NORMAL", false, "parse_binary_stack_version fail 5\n"},
        BinaryStackCase{"FourParts", "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7.1", false, nullptr},
        BinaryStackCase{"DevModePlaceholder", "EMERENCY", false, "parse_binary_stack_version fail 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryStack, FillsTheRecord) {
  stack_info_s info;
  ASSERT_TRUE(parse_binary_stack_version("abc ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 built", info));
  EXPECT_EQ(info.stack_type, 2);
  EXPECT_EQ(info.normal, 1);
  // The stored text runs from the marker to the end: "abc " in front is cut off, " built" behind
  // the version stays.
  EXPECT_EQ(info.text, "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 built");
  EXPECT_EQ(info.major, 3);
  EXPECT_EQ(info.minor, 1);
  EXPECT_EQ(info.patch, 7);
}

TEST(BinaryStack, OtherCharactersAreLoggedAndSkipped) {
  RecordingReporter log;
  stack_info_s info;
  // "1b" is read as 1 and the parse goes on to the 7, so a stray letter costs a log line but not
  // the result.
  ASSERT_TRUE(parse_binary_stack_version("ZR_SOC_TYPE_VLD_NORMAL_V3.1b.7", info, &log));
  EXPECT_EQ(info.minor, 1);
  EXPECT_EQ(info.patch, 7);
  EXPECT_TRUE(log.Logged("in parse binary stack version parse, fail parse ZR_SOC_TYPE_VLD_NORMAL_V3.1b.7\n"));
}

TEST(TargetStack, EmergencyPhone) {
  // The two answers share only their first eight letters, "EMERGENC", and that is enough. The
  // phone's own words are then replaced by a fixed text.
  for (const char* answer : {"EMERGENCY", "EMERGENCx mode"}) {
    stack_info_s info;
    EXPECT_TRUE(parse_target_stack_version(answer, info));
    EXPECT_TRUE(info.emergency);
    EXPECT_EQ(info.text, "Emergency mode, S/W version unknown");
  }
}

TEST(TargetStack, VersionAndBuildDate) {
  stack_info_s info;
  ASSERT_TRUE(parse_target_stack_version("+SWVER: ZR_SAT_MAIN_V2.4.11 Mar 7 2024 09:08:07\r\n", info));
  EXPECT_FALSE(info.emergency);
  // rfind with position 0 tests for a prefix: the stored text starts at the ZR_SAT marker, without
  // the "+SWVER: " in front of it.
  EXPECT_EQ(info.text.rfind("ZR_SAT_MAIN_V2.4.11", 0), 0u);
  EXPECT_EQ(info.major, 2);
  EXPECT_EQ(info.minor, 4);
  EXPECT_EQ(info.patch, 11);
  const auto& d = info.build_date;
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 7);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.hour, 9);
  EXPECT_EQ(d.minute, 8);
  EXPECT_EQ(d.second, 7);
}

TEST(TargetStack, BuildDateForms) {
  struct Case {
    std::string text;
    bool valid;
    // Compared only when the date is valid, so the 25 in the row with year 0999 is not checked.
    int day;
  };
  const Case cases[] = {
      {"ZR_SAT_V1.0.0 Dec 25 2023 23:59:59", true, 25},
      {"ZR_SAT_V1.0.0 Dec  5 2023 23:59:59", true, 5},    // compiler padding
      {"ZR_SAT_V1.0.0 Dec 125 2023 23:59:59", false, 0},  // day too long
      {"ZR_SAT_V1.0.0 Dec 25 2023 24:00:00", false, 0},
      {"ZR_SAT_V1.0.0 Dec 25 0999 10:00:00", false, 25},
      {"ZR_SAT_V1.0.0 Dec 25 2023 10-00:00", false, 0},
      {"ZR_SAT_V1.0.0 no date here", false, 0},
  };
  for (const auto& c : cases) {
    stack_info_s info;
    // A bad or absent date does not fail the parse. It returns true for each row, and only
    // build_date.valid tells whether the date can be used.
    ASSERT_TRUE(parse_target_stack_version(c.text, info)) << c.text;
    EXPECT_EQ(info.build_date.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(info.build_date.day, c.day) << c.text;
    }
  }
}

TEST(TargetStack, WithoutMarkerNotValid) {
  stack_info_s info;
  info.valid = true;
  EXPECT_FALSE(parse_target_stack_version("ERROR", info));
  EXPECT_FALSE(info.valid);
  // The marker alone makes the record valid, even with neither version nor date behind it. This
  // call also sets the flag again after the failure above cleared it.
  EXPECT_TRUE(parse_target_stack_version("ZR_SAT without version", info));
  EXPECT_TRUE(info.valid);
  EXPECT_FALSE(info.build_date.valid);
}

struct MmiCase {
  const char* name;
  std::string text;
  VersionSide side;
  bool ok;
  // Edition is 1 for ML and 2 for GL, and keeps the preset -1 for XX. Region is 2 for KQ and 0 for
  // JP. Rows that must fail hold zeros which are never compared.
  int major, minor, patch, edition, region;
};

class MmiTest : public ::testing::TestWithParam<MmiCase> {};

TEST_P(MmiTest, Outcome) {
  const auto& c = GetParam();
  mmi_info_s info;
  info.edition = -1;  // stays when no edition is named
  ASSERT_EQ(parse_mmi_version(c.text, c.side, info), c.ok);
  EXPECT_EQ(info.valid, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(info.major, c.major);
  EXPECT_EQ(info.minor, c.minor);
  EXPECT_EQ(info.patch, c.patch);
  EXPECT_EQ(info.edition, c.edition);
  EXPECT_EQ(info.region, c.region);
}

// A version of two parts gets patch 0, and one of four parts is refused. Both underscores after
// the version are needed, as "_XXKQ" shows. The phone side also demands "OK+SYSVer:" in front, so
// a bare text of the form the image side takes fails there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MmiTest,
    ::testing::Values(MmiCase{"TwoParts", "ZRM_v2.15_ML_KQ", kImage, true, 2, 15, 0, 1, 2},
                      MmiCase{"ThreePartsGl", "ZRM_v1.2.3_GL_JP", kImage, true, 1, 2, 3, 2, 0},
                      MmiCase{"Socmx", " SOCMX_3.4.5_XX_KQ", kImage, true, 3, 4, 5, -1, 2},
                      MmiCase{"FourParts", "ZRM_v1.2.3.4_ML_KQ", kImage, false, 0, 0, 0, 0, 0},
                      MmiCase{"NoUnderscore", "ZRM_v1.2.3", kImage, false, 0, 0, 0, 0, 0},
                      MmiCase{"NoSecondUnderscore", "ZRM_v1.2.3_XXKQ", kImage, false, 0, 0, 0, 0, 0},
                      MmiCase{"NoPrefix", "v1.2.3_ML_KQ", kImage, false, 0, 0, 0, 0, 0},
                      MmiCase{"PhoneZrm", "OK+SYSVer:ZRM_v2.0.9_ML_KQ\r\n", kPhone, true, 2, 0, 9, 1, 2},
                      MmiCase{"PhoneSocmx", "OK+SYSVer:SOCMX_2.1_GL_KQ", kPhone, true, 2, 1, 0, 2, 2},
                      MmiCase{"PhoneWithoutPrefix", "ZRM_v2.0.9_ML_KQ", kPhone, false, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NvVersion, FourCharactersAfterTheMark) {
  EXPECT_EQ(ParseNvVersion("NV_VER0105_rest"), "0105");
  // Fewer than four characters after the mark are returned as they are. If the mark itself is cut
  // short, the result is empty.
  EXPECT_EQ(ParseNvVersion("NV_VER01"), "01");
  EXPECT_EQ(ParseNvVersion("NV_VE"), "");
  EXPECT_EQ(ParseNvVersion(""), "");
}

}  // namespace
}  // namespace zr::upgrader
