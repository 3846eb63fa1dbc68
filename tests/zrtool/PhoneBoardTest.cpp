// What zrtool shows for several phones at once: the file names it makes
// from a phone's port and serial, the phone lines and the closing table.

#include "PhoneBoard.h"
#include "PhoneFileName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zr::tool {
namespace {

using namespace std::chrono_literals;

struct NameCase {
  std::string text;
  std::string expected;
};

// Port names and serials come from the device layer; none of them may turn
// a file name into a path or a hidden name.
TEST(SafeFileNameTest, KeepsPlainNamesAndDefusesEverythingElse) {
  const NameCase cases[] = {
      {"COM7_A1B2C3DA", "COM7_A1B2C3DA"},
      {"ttyUSB0_X-1.2", "ttyUSB0_X-1.2"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"COM 7\\x", "COM_7_x"},
      {"..", "_.."},
      {".", "_."},
      {"", "_"},
      {"ポート", std::string(9, '_')},
      {std::string("a\nb\0c", 5), "a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.text), c.expected) << c.text;
}

TEST(SerialOfInstancePathTest, TakesTheSerialAfterTheLastPlusOfTheDevicePart) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"FTDIBUS\\VID_0403+PID_6001+A1B2C3DA\\0000", "A1B2C3DA"},
      {u"FTDIBUS\\VID_0403+PID_6001+ZRSIMCOM7A\\0003", "ZRSIMCOM7A"},
      {u"FTDIBUS\\VID_0403+PID_6001+AB+CD\\0000", "CD"},
      {u"FTDIBUS\\NOSERIAL\\0000", ""},
      {u"garbage", ""},
      {u"", ""},
  };
  for (const auto& [path, serial] : cases) EXPECT_EQ(SerialOfInstancePath(path), serial);
}

PhoneRow Row(std::string port, bool succeeded, int text, std::string message) {
  PhoneRow row;
  row.port = std::move(port);
  row.finished = true;
  row.result.succeeded = succeeded;
  row.result.text = text;
  row.result.message = std::move(message);
  row.result.before = "ZRM_v2.14_ML_KQ";
  row.result.after = succeeded ? "ZRM_v2.15_ML_KQ" : "";
  row.result.taken = 75s;
  return row;
}

// One line per phone in the table, box texts on one line (without their
// numbers, which are for scripts), unknown versions as "-".
TEST(ResultTableTest, OneLinePerPhoneWithVersionsResultAndTime) {
  const std::string table = FormatResultTable(
      {Row("COM7", true, 149, "Upgrade has been completed!"),
       Row("ttyUSB10", false, 201, "Wrong firmware is loaded.\nPlease contact Astrova Customer Care")});
  EXPECT_EQ(table,
            "port      before           after            time     result\n"
            "COM7      ZRM_v2.14_ML_KQ  ZRM_v2.15_ML_KQ  1:15     ok Upgrade has been completed!\n"
            "ttyUSB10  ZRM_v2.14_ML_KQ  -                1:15     FAILED Wrong firmware is loaded. "
            "Please contact Astrova Customer Care\n");
}

TEST(PhoneLineTest, ShowsPhaseSegmentsRateAndTimeLeft) {
  PhoneRow row;
  row.port = "COM7";
  row.phase = PhonePhase::Download;
  row.view.segments = true;
  row.view.range = 20;
  row.view.position = 5;
  row.view.elapsed = 10s;
  row.view.status = "Downloading";
  EXPECT_EQ(FormatPhoneLine(row), "COM7        download  5/20  32.0 KiB/s  0:30 left  Downloading");
}

// The board's verdict: every phone succeeded, and there was one at least.
TEST(PhoneBoardTest, SucceedsOnlyWhenEveryPhoneDid) {
  struct Case {
    std::vector<bool> phones;
    bool expected;
  };
  for (const Case& c :
       {Case{{}, false}, Case{{true}, true}, Case{{true, true, true}, true}, Case{{true, false, true}, false}}) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    PhoneBoard board(BoardStyle::Plain, sink);
    for (const bool ok : c.phones) {
      PhoneResult result;
      result.succeeded = ok;
      board.Finish(board.AddPhone("COM", PhoneKind::ZrMax), result);
    }
    EXPECT_EQ(board.Close(), c.expected) << c.phones.size() << " phones";
    std::fclose(sink);
  }
}

std::string Printed(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// A box's text number goes to scripts (JSON) only; a person reading the
// plain lines gets the text.
TEST(PhoneBoardTest, BoxNumbersOnlyInJson) {
  struct Case {
    BoardStyle style;
    const char* expected;
    bool number;
  };
  for (const Case& c : {Case{BoardStyle::Plain, "COM7: Connection failed.\n", false},
                        Case{BoardStyle::Json, "\"text\":147,\"message\":\"Connection failed.\"", true}}) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    PhoneBoard board(c.style, sink);
    const int row = board.AddPhone("COM7", PhoneKind::ZrMax);
    board.Box(row, 147, "Connection failed.");
    PhoneResult result;
    result.text = 147;
    result.message = "Connection failed.";
    board.Finish(row, result);
    (void)board.Close();
    const std::string printed = Printed(sink);
    EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
    EXPECT_EQ(printed.find("147") != std::string::npos, c.number) << printed;
    std::fclose(sink);
  }
}

}  // namespace
}  // namespace zr::tool
