/*
 * Loads small CSV and vCard files through CEditorContext and checks the records, the result code,
 * the failing line and the message shown for it. The fixture writes the files into a temporary
 * folder, sets their paths on the context and keeps the whole result in load_, which a test can
 * then hand to ReportCsvError. The message box is replaced by a recorder, and code page 932
 * applies unless a test sets another.
 */
#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "platform/messages/MessageRecorder.h"
#include "tests/contactdeck_data/CodePageScope.h"
#include "tests/contactdeck_data/RecordingMessageBox.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

namespace zr::contactdeck {
namespace {

using testfiles::CodePageScope;
using testfiles::TempDir;
using testfiles::WriteBytes;

// Row i stands on line i + 1, which the expected line numbers below rely on, and 0 rows give the
// header alone. The rows have no email, so the home number is what makes them valid.
std::string ContactFile(int rows) {
  std::string text = std::string(kContactCsvHeader) + "\r\n";
  for (int i = 1; i <= rows; ++i)
    text += std::to_string(i) + ",N" + std::to_string(i) + ",,Home,03-1234-5678,,,,,,1,\r\n";
  return text;
}

std::string GroupFile(int rows) {
  std::string text = std::string(kGroupCsvHeader) + "\r\n";
  for (int i = 1; i <= rows; ++i) text += std::to_string(i) + ",G" + std::to_string(i) + ",1,\r\n";
  return text;
}

class CsvLoaderTest : public ::testing::Test {
 protected:
  CsvLoaderTest() { context_.SetMessageBoxUi(&box_); }

  // Writes the files (nullptr: path left empty) and loads them.
  int Load(const char* contacts, const char* groups) {
    // nullptr leaves the path unset, while an empty string writes a file of no bytes. A C string
    // ends at its first zero byte, so content that holds one has to go through LoadBytes.
    return LoadBytes(contacts ? std::optional<std::string>(contacts) : std::nullopt,
                     groups ? std::optional<std::string>(groups) : std::nullopt);
  }
  int LoadBytes(const std::optional<std::string>& contacts, const std::optional<std::string>& groups) {
    context_.SetAddrBookPath(u"");
    context_.SetGroupsPath(u"");
    if (contacts) {
      WriteBytes(dir_.File("contacts.csv"), *contacts);
      context_.SetAddrBookPath(WideFromNativePath(dir_.File("contacts.csv")));
    }
    if (groups) {
      WriteBytes(dir_.File("groups.csv"), *groups);
      context_.SetGroupsPath(WideFromNativePath(dir_.File("groups.csv")));
    }
    return LoadChosen(msg::HWND());
  }
  // Loads the chosen files; the code, the whole result kept in load_.
  int LoadChosen(const msg::HWND& progressWindow) {
    load_ = context_.LoadCsvFiles(progressWindow);
    return load_.code;
  }

  // The order of these members matters: the code page is set before the context is built, and the
  // context is destroyed before box_, whose address it was given.
  CodePageScope codePage_{932};
  TempDir dir_;
  testfiles::RecordingMessageBox box_;
  CEditorContext context_;
  CsvLoad load_;
};

TEST_F(CsvLoaderTest, BothFilesGoodFillRecordsAndCounters) {
  ASSERT_EQ(Load(ContactFile(3).c_str(), GroupFile(9).c_str()), 0);
  ASSERT_EQ(load_.contacts.size(), 3u);
  // The name becomes the hex of its UTF-16 units (N3 is 004E 0033), Home becomes 0 and the number
  // loses its hyphens. The contact index stays as written, but group 9 with ringtone 1 becomes 8
  // and 0.
  EXPECT_EQ(load_.contacts[2], "3,\"004E0033\",\"\",0,0312345678,,,,,,");
  ASSERT_EQ(load_.groups.size(), 9u);
  EXPECT_EQ(load_.groups[8], "8,\"00470039\",0,");
  EXPECT_EQ(load_.filesLoaded, 2);
  EXPECT_EQ(load_.RecordCount(), 12);
}

struct FileCase {
  const char* name;
  std::optional<std::string> contacts;
  std::optional<std::string> groups;
  int code;
};

class CsvLoaderFileTest : public CsvLoaderTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(CsvLoaderFileTest, GivesTheCode) {
  EXPECT_EQ(LoadBytes(GetParam().contacts, GetParam().groups), GetParam().code);
}

// Empty group rows count: one group and eight bare line feeds make nine rows and pass, while eight
// groups alone fail. Reading ends after the ninth, so a bad tenth row does no harm. In a contact
// file an empty line before more data is an error instead. Good contacts do not save a load whose
// group file fails. The binary strings state their length because they contain zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvLoaderFileTest,
    ::testing::Values(
        FileCase{"BothPathsEmpty", std::nullopt, std::nullopt, 10001},
        FileCase{"ContactEmptyFile", "", std::nullopt, 12032},
        FileCase{"ContactFirstLineEmpty", "\r\n" + ContactFile(1), std::nullopt, 12032},
        FileCase{"ContactHeaderOnly", ContactFile(0), std::nullopt, 12033},
        FileCase{"ContactByteOrderMark", "\xEF\xBB\xBF" + ContactFile(1), std::nullopt, 12021},
        FileCase{"ContactLowerCaseHeader",
                 "index,name,email,main,home,office,mobile1,mobile2,fax,pager,group\n1,A,,,1,,,,,,\n", std::nullopt, 0},
        FileCase{"ContactEmptyLineBetween", ContactFile(2) + "\r\n" + "3,C,,,1,,,,,,", std::nullopt, 12035},
        FileCase{"GroupEmptyFile", std::nullopt, "", 11024},
        FileCase{"GroupHeaderOnly", std::nullopt, GroupFile(0), 11025},
        FileCase{"GroupEightGroups", std::nullopt, GroupFile(8), 11025},
        FileCase{"GroupElevenGroups", std::nullopt, GroupFile(11), 0},
        FileCase{"GroupEmptyRowsCount", std::nullopt, GroupFile(1) + "\n\n\n\n\n\n\n\n", 0},
        FileCase{"GroupBadAfterNine", std::nullopt, GroupFile(9) + "10,,99,", 0},
        FileCase{"GroupFailsAfterGoodContacts", ContactFile(2), GroupFile(2) + "3,,1,", 11026},
        // Binary garbage fails the header check; it never crashes.
        FileCase{"BinaryContacts", std::string("\x00\x01\xFF\xFE\x1A,\x80\r\x00", 9), std::nullopt, 12021},
        FileCase{"BinaryGroups", std::nullopt, std::string("\x89PNG\r\n\x1A\n\x00\x00", 10), 11021}),
    [](const auto& info) { return info.param.name; });

TEST_F(CsvLoaderTest, MissingFolderOrUnopenableFileReadsAsEmpty) {
  context_.SetAddrBookPath(WideFromNativePath(dir_.File("absent.csv")));
  EXPECT_EQ(LoadChosen(msg::HWND()), csv::kContactFileEmpty);
  context_.SetAddrBookPath(u"");
  context_.SetGroupsPath(WideFromNativePath(dir_.Path()));  // a folder
  EXPECT_EQ(LoadChosen(msg::HWND()), csv::kGroupFileEmpty);
}

TEST_F(CsvLoaderTest, ReadsAtMost255ContactsAndNineGroups) {
  ASSERT_EQ(Load((ContactFile(300) + "bad line without data\r\n").c_str(), GroupFile(11).c_str()), 0);
  ASSERT_EQ(load_.contacts.size(), 255u);
  EXPECT_EQ(load_.contacts.back().rfind("255,", 0), 0u);
  EXPECT_EQ(load_.groups.size(), 9u);
  EXPECT_EQ(load_.RecordCount(), 264);
}

TEST_F(CsvLoaderTest, FailureReportsItsLineInTheChosenLanguage) {
  // The third data line (line 4) has neither email nor number.
  ASSERT_EQ(Load((ContactFile(2) + "3,C,,,,,,,,,1,\r\n").c_str(), nullptr), csv::kContactNoValidData);
  EXPECT_EQ(load_.contacts.size(), 2u);  // kept until the next load
  // The message is made when the failure is reported, not when it is found, so one result can be
  // shown in either language.
  context_.SetLanguage("en");
  context_.ReportCsvError(load_);
  context_.SetLanguage("ja");
  context_.ReportCsvError(load_);
  ASSERT_EQ(box_.texts.size(), 2u);
  EXPECT_EQ(box_.texts[0], u"\n\nError: no valid contact data is found, at line #4.");
  EXPECT_EQ(box_.texts[1], u"\n\nエラー： 電話帳：4行目：有効な連絡先データが見つかりませんでした。");
  EXPECT_EQ(box_.types[0], kMessageBoxOk);
}

// The failure names its own line: the header is line 1, a file-wide
// failure names none.
struct LineCase {
  const char* name;
  std::optional<std::string> contacts;
  std::optional<std::string> groups;
  int code;
  int line;
};

class CsvLoaderLineTest : public CsvLoaderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CsvLoaderLineTest, NamesTheFailingLine) {
  const LineCase& c = GetParam();
  EXPECT_EQ(LoadBytes(c.contacts, c.groups), c.code);
  EXPECT_EQ(load_.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvLoaderLineTest,
    ::testing::Values(
        LineCase{"Good", ContactFile(3), GroupFile(9), csv::kOk, 0},
        LineCase{"ContactHeader", "Nr,Name\r\n1,A,,,1,,,,,,\r\n", std::nullopt, csv::kContactHeaderIndex, 1},
        LineCase{"FirstContactRow", ContactFile(0) + "1,,,,1,,,,,,\r\n", std::nullopt, csv::kContactNameEmpty, 2},
        LineCase{"AfterAnEmptyLine", ContactFile(2) + "\r\n3,C,,,1,,,,,,", std::nullopt, csv::kContactNoValidData, 4},
        LineCase{"ContactFileEmpty", "", std::nullopt, csv::kContactFileEmpty, 0},
        LineCase{"NoContact", ContactFile(0), std::nullopt, csv::kContactNoContact, 0},
        // The group file's own line, not the contacts' count.
        LineCase{"GroupRowAfterContacts", ContactFile(5), GroupFile(3) + "4,,1,\r\n", csv::kGroupNameEmpty, 5},
        LineCase{"TooFewGroups", std::nullopt, GroupFile(8), csv::kGroupTooFewGroups, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsvLoaderTest, EmptyGroupNameOnLineThree) {
  ASSERT_EQ(Load(nullptr, (GroupFile(1) + "2,,1,\r\n").c_str()), csv::kGroupNameEmpty);
  context_.SetLanguage("en");
  context_.ReportCsvError(load_);
  EXPECT_EQ(box_.texts.back(), u"\n\nError: name of group must not be left as blank, at line #3.");
}

TEST_F(CsvLoaderTest, JapaneseNamesCountCodeUnitsNotBytes) {
  // Thirty of these characters take 60 bytes in code page 932 and pass. The bytes 82 A0 add one
  // more, and 31 UTF-16 units are too long.
  const std::string thirty = *platform::TryWideToAnsi(std::u16string(30, u'あ'), 932);
  EXPECT_EQ(Load((ContactFile(0) + "1," + thirty + ",,,1,,,,,,\r\n").c_str(), nullptr), 0);
  EXPECT_EQ(Load((ContactFile(0) + "1," + thirty + "\x82\xA0,,,1,,,,,,\r\n").c_str(), nullptr),
            csv::kContactNameTooLong);
}

TEST_F(CsvLoaderTest, CodePage1252Names) {
  // Overrides the fixture's 932 until the test ends. Leaving a scope sets the override to 0, not
  // back to the former page, so a load that needs 932 cannot follow it.
  CodePageScope westEuropean(1252);
  ASSERT_EQ(Load((ContactFile(0) + "1,M\xFCller,,,1,,,,,,\r\n").c_str(), nullptr), 0);
  EXPECT_EQ(load_.contacts[0], "1,\"004D00FC006C006C00650072\",\"\",0,1,,,,,,");
}

TEST_F(CsvLoaderTest, PostsProgressEveryFifteenLines) {
  msg::MessageLoop loop;
  msg::MessageRecorder popup(loop);
  WriteBytes(dir_.File("c.csv"), ContactFile(255));
  WriteBytes(dir_.File("g.csv"), GroupFile(9));
  context_.SetAddrBookPath(WideFromNativePath(dir_.File("c.csv")));
  context_.SetGroupsPath(WideFromNativePath(dir_.File("g.csv")));
  ASSERT_EQ(LoadChosen(popup.Handle()), 0);
  loop.ProcessPending();
  const auto ticks = popup.MessagesOf(kWmDataLoad);
  ASSERT_EQ(ticks.size(), 18u + 1u);  // lines 0, 15, ..., 255 and the group header
  for (const auto& tick : ticks) EXPECT_EQ(tick, (msg::RecordedMessage{3025, 2002, 0}));
}

TEST_F(CsvLoaderTest, StopFlagEndsTheLoad) {
  // The request comes before the load begins and still ends it, so the load does not reset the
  // flag on entry. It has to be cleared before the next load.
  context_.RequestCsvLoadStop();
  EXPECT_EQ(Load(ContactFile(3).c_str(), nullptr), csv::kStopped);
  context_.ClearCsvLoadStop();
  EXPECT_EQ(Load(ContactFile(3).c_str(), nullptr), 0);
}

TEST_F(CsvLoaderTest, HugeFilesAndOverlongLinesGiveClearCodesAndWriteNothing) {
  const auto before = testfiles::Listing(dir_.Path());
  // Two million lines: only the first 256 are read.
  {
    // The inner block closes the stream, so the bytes are written out before the load opens the
    // file. All rows use index 1, so this also shows that repeated indexes are accepted.
    std::ofstream file(dir_.File("huge.csv"), std::ios::binary);
    file << ContactFile(0);
    const std::string line = "1,A,,,1,,,,,,\r\n";
    std::string block;
    for (int i = 0; i < 10000; ++i) block += line;
    for (int i = 0; i < 200; ++i) file << block;
  }
  context_.SetAddrBookPath(WideFromNativePath(dir_.File("huge.csv")));
  EXPECT_EQ(LoadChosen(msg::HWND()), 0);
  EXPECT_EQ(load_.contacts.size(), 255u);

  const std::string overlongName = std::string(3 << 20, 'A');
  EXPECT_EQ(Load((ContactFile(1) + "2," + overlongName + "\r\n").c_str(), nullptr), csv::kContactNoValidData);
  // The long text follows the Group column, where it is ignored. The whole line must be passed
  // over, or its tail would be taken for a new row and the third contact would not load.
  EXPECT_EQ(Load((ContactFile(1) + "2,B,,,1,,,,,,1," + overlongName + "\r\n3,C,,,2,,,,,,\r\n").c_str(), nullptr), 0);
  EXPECT_EQ(load_.contacts.size(), 3u);
  EXPECT_EQ(Load(nullptr, (GroupFile(3) + "4," + overlongName + "\r\n").c_str()), csv::kGroupNameTooLong);
  // A file without any line feed.
  EXPECT_EQ(Load(overlongName.c_str(), nullptr), csv::kContactHeaderIndex);

  auto after = testfiles::Listing(dir_.Path());
  for (const char* written : {"huge.csv", "contacts.csv", "groups.csv"}) after.erase(written);
  EXPECT_EQ(after, before);
}

TEST_F(CsvLoaderTest, InvalidBytesForTheCodePage) {
  // FF FE cannot be read in code page 932. A name has its own code for that, while an email
  // reports its format. The bytes 82 A0 do form a character, but not one the Main column accepts.
  EXPECT_EQ(Load((ContactFile(0) + "1,\xFF\xFE,,,1,,,,,,\r\n").c_str(), nullptr), csv::kContactNameUnreadable);
  context_.SetLanguage("en");
  context_.ReportCsvError(load_);
  EXPECT_EQ(box_.texts.back(),
            u"\n\nError: name of contact holds characters that the code page can not read, at line #2.");
  EXPECT_EQ(Load((ContactFile(0) + "1,A,\xFF@x.com,,,,,,,,\r\n").c_str(), nullptr), csv::kContactEmailFormat);
  EXPECT_EQ(Load((ContactFile(0) + "1,A,,\x82\xA0,1,,,,,,\r\n").c_str(), nullptr), csv::kContactMainFormat);
}

// A .vcf address book goes through the same load: the same records, the
// same boxes, and a report of what its cards lost.
struct VCardFileCase {
  const char* name;
  std::string file;
  int code;
  std::vector<std::string> records;
  std::u16string box;  // shown by ReportCsvError in English; empty when code is 0
};

class CsvLoaderVCardTest : public CsvLoaderTest, public ::testing::WithParamInterface<VCardFileCase> {};

TEST_P(CsvLoaderVCardTest, LoadsTheRecordsOrReportsWhy) {
  const auto& c = GetParam();
  WriteBytes(dir_.File("book.VCF"), c.file);
  context_.SetAddrBookPath(WideFromNativePath(dir_.File("book.VCF")));
  context_.SetGroupsPath(u"");
  context_.SetLanguage("en");
  const CsvLoad load = context_.LoadCsvFiles(msg::HWND());
  ASSERT_EQ(load.code, c.code);
  EXPECT_EQ(load.contacts, c.records);
  // Set on failure too, even for an empty file: it tells that the file was taken as a vCard, here
  // by an upper-case extension, not that it gave contacts.
  EXPECT_TRUE(load.vcard.loaded);
  if (c.code == 0) {
    EXPECT_EQ(load.filesLoaded, 1);
    EXPECT_EQ(load.RecordCount(), static_cast<int>(c.records.size()));
    return;
  }
  context_.ReportCsvError(load);
  ASSERT_EQ(box_.texts.size(), 1u);
  EXPECT_EQ(box_.texts[0], c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvLoaderVCardTest,
    ::testing::Values(
        VCardFileCase{"good",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:N3\r\nTEL;TYPE=HOME:03-1234-5678\r\nEND:VCARD\r\n",
                      0,
                      {"1,\"004E0033\",\"\",0,0312345678,,,,,,"},
                      u""},
        VCardFileCase{"empty", "", csv::kContactFileEmpty, {}, u"\n\nError: contact CSV file can not be empty."},
        VCardFileCase{"malformed",
                      "BEGIN:VCARD\r\nFN:Ann\r\nTEL 1\r\nEND:VCARD\r\n",
                      csv::kContactVCardUnreadable,
                      {},
                      u"\n\nError: vCard file: card #1 (Ann), line #3: format of the line is incorrect (no ':')."},
        VCardFileCase{"every card left out",
                      "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n",
                      csv::kContactNoContact,
                      {},
                      u"\n\nError: contact CSV file must have one valid contact.\n\n0 cards of the vCard file become "
                      u"contacts.\nShortened or left out:\ncard #1 (Ann): left out: no number and no email"}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in a test name, so the spaces are
      // replaced, in a copy because the parameter is const.
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
}  // namespace zr::contactdeck
