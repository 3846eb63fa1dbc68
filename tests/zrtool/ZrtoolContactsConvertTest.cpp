// zrtool contacts convert run as a user runs it: CSV <-> vCard without a
// phone, each card's outcome listed.
#include "platform/codepage/CodePage.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempDeviceDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using zr::testing::ProgramResult;

// Each test gets its own fixture and folder, so input, output and the program's settings meet only
// there: a test writes input, runs the command, then reads what it left.
class ZrtoolContactsConvertTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps CRLF and code page 932 bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before the program starts.
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string, so a missing output shows up as a
    // failed comparison.
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Paths from mkdtemp: no blanks to quote.
  ProgramResult Zrtool(const std::string& args) const {
    // Code page 932 is set here so the CSV bytes do not depend on the machine. Error output is
    // merged into `out`, where the tests look for messages, and a hung run is ended after 60
    // seconds.
    return zr::testing::RunShellCommand("env ZR_ANSI_CODEPAGE=932 HOME=" + dir_.path() +
                                        " XDG_CONFIG_HOME=" + dir_.path() +
                                        "/config timeout 60 " ZRTOOL_PATH " contacts convert " + args + " 2>&1");
  }

  zr::testing::TempDeviceDir dir_;
};

const char kHeader[] = "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n";

TEST_F(ZrtoolContactsConvertTest, VCardToCsvListsEachCardsOutcome) {
  Write("in.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Frank Dawson\r\nTEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
        "TEL;TYPE=VOICE,MSG,WORK;PREF=1:+1-919-676-9515\r\nEMAIL;TYPE=INTERNET,PREF:frank@lotus.com\r\n"
        "EMAIL;TYPE=INTERNET:fdawson@earthlink.net\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Data\r\nEND:VCARD\r\n");
  const ProgramResult run = Zrtool(File("in.vcf") + " " + File("out.csv") + " --json --lang en");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("{\"card\": 1, \"contact\": 1, \"outcomes\": [{\"kind\": \"email_left_out\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"card\": 2, \"contact\": 0, \"outcomes\": [{\"kind\": \"card_without_number_or_email\""),
            std::string::npos)
      << run.out;
  // The `+` becomes `P` and the hyphens go: +1-919-676-9515 gives P19196769515. The preferred work
  // number makes Main `Office`. Rows end with a comma after Group, and card 2 adds no row.
  EXPECT_EQ(Read("out.csv"),
            std::string(kHeader) + "1,Frank Dawson,frank@lotus.com,Office,,P19196769515,,,P19196769564,,,\r\n");
}

TEST_F(ZrtoolContactsConvertTest, CsvToVCardToCsvGivesTheSameFile) {
  const std::string csv =
      std::string(kHeader) + "1," + *zr::platform::TryWideToAnsi(u"山田太郎", 932) +
      ",taro@zr.jp,Mobile1,0312345678,,09012345678,,,,,\r\n2,Ann,,Mobile2,,,,P819011112222,,*31#,,\r\n";
  Write("in.csv", csv);
  ProgramResult run = Zrtool(File("in.csv") + " " + File("mid.vcf"));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The vCard carries the name in UTF-8, so the round trip converts from code page 932 and back.
  EXPECT_NE(Read("mid.vcf").find("FN:" + zr::platform::Utf16ToUtf8(u"山田太郎") + "\r\n"), std::string::npos);
  run = Zrtool(File("mid.vcf") + " " + File("out.csv"));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Read("out.csv"), csv);
}

TEST_F(ZrtoolContactsConvertTest, AMalformedCardNamesItsLineAndWritesNothing) {
  Write("bad.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL 123\r\nEND:VCARD\r\n");
  const ProgramResult run = Zrtool(File("bad.vcf") + " " + File("out.csv") + " --lang en");
  EXPECT_EQ(run.exitCode, 1);
  // `TEL 123` has no colon and is the fourth line, counting BEGIN as the first.
  EXPECT_NE(run.out.find("card #1 (Ann), line #4"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(File("out.csv")));
}

}  // namespace
