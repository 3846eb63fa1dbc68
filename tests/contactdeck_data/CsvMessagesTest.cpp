/*
 * Pins the user-visible wording of CsvErrorText, which turns a result code, a line number and a
 * language choice into a message. One table compares complete texts; a second test sweeps a list
 * of codes in both languages and checks only how each message starts and that its number was
 * filled in.
 */
#include "contactdeck/data/CsvMessages.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

// The line is passed for every code, but many texts ignore it. Header errors, for instance, say
// line #1 even though the case passes 2.
struct MessageCase {
  int code;
  int line;
  bool japanese;
  std::u16string text;
};

class CsvMessagesTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CsvMessagesTest, ExactText) {
  EXPECT_EQ(CsvErrorText(GetParam().code, GetParam().line, GetParam().japanese), GetParam().text);
}

// Code 10001 keeps its English sentence after the Japanese prefix. 12018 starts with one line feed
// where the others have two. The last three cases show that a code without a message yields an
// empty string, including 12001, which lies right beside codes in use.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvMessagesTest,
    ::testing::Values(
        MessageCase{10001, 2, false, u"\n\nError: both of paths are blank."},
        MessageCase{10001, 2, true, u"\n\nエラー： both of paths are blank."},
        MessageCase{12032, 2, false, u"\n\nError: contact CSV file can not be empty."},
        MessageCase{12032, 2, true, u"\n\nエラー： 電話帳CSVファイルのサイズが0です。"},
        MessageCase{12021, 2, false, u"\n\nError: text of contact header should be \"Index\" at line #1 column #1."},
        MessageCase{12030, 2, true,
                    u"\n\nエラー： 電話帳ヘッダー：1行目11列目：ここには必ず\"Group\"と入力してください。"},
        MessageCase{12002, 31, true, u"\n\nエラー： 電話帳：31行目：Nameの文字列長が30バイトを超えています。"},
        MessageCase{12003, 7, false, u"\n\nError: length of contact email is over 40 words, at line #7."},
        MessageCase{12018, 5, false,
                    u"\nError: format of contact main is incorrect, at line #5.\nPlease input one of the following "
                    u"texts: \"Home\", \"Office\", \"Mobile1\", \"Mobile2\", \"Fax\", or \"Pager\"!"},
        MessageCase{
            12018, 5, true,
            u"\nエラー： 電話帳：5行目：Mainの書式が間違っています。次のいずれかを入力してください！：\"Home\", "
            u"\"Office\", \"Mobile1\", \"Mobile2\", \"Fax\", \"Pager\""},
        MessageCase{12004, 2, false,
                    u"\n\nError: length of contact home is over 32 bytes ( '-' is not counted ), at line #2."},
        MessageCase{12009, 2, true,
                    u"\n\nエラー： 電話帳：2行目：Pagerの文字列長が32バイトを超えています（'-'を除く）。"},
        MessageCase{12016, 9, false, u"\n\nError: format of contact pager is incorrect, at line #9."},
        MessageCase{12033, 2, true, u"\n\nエラー： 電話帳CSVファイルには最低1件の連絡先を登録してください。"},
        MessageCase{11023, 2, false, u"\n\nError: text of group header should be \"Ringtone\" at line #1 column #3."},
        MessageCase{11026, 3, false, u"\n\nError: name of group must not be left as blank, at line #3."},
        MessageCase{11026, 3, true, u"\n\nエラー： グループ：3行目：Nameには必ず何かの文字を入力してください。"},
        MessageCase{11005, 10, true,
                    u"\n\nエラー： グループ：10行目：Ringtoneには1から14までの数字を入力してください。"},
        MessageCase{11025, 2, false, u"\n\nError: group CSV file must always have 9 groups."},
        MessageCase{11025, 2, true, u"\n\nエラー： グループCSVファイル中のグループ数は必ず9件にしてください。"},
        MessageCase{-1, 2, false, u""}, MessageCase{2, 2, true, u""}, MessageCase{12001, 2, false, u""}));

TEST(CsvMessagesCoverageTest, EveryCodeHasBothLanguages) {
  // Kept by hand: a new code is covered once it is added here. 10001 is not listed, but the table
  // above checks it in both languages.
  const int codes[] = {11002, 11003, 11004, 11005, 11021, 11022, 11023, 11024, 11025, 11026, 11027,
                       12002, 12003, 12004, 12005, 12006, 12007, 12008, 12009, 12010, 12011, 12012,
                       12013, 12014, 12015, 12016, 12017, 12018, 12021, 12022, 12023, 12024, 12025,
                       12026, 12027, 12028, 12029, 12030, 12031, 12032, 12033, 12034, 12035, 12036};
  for (const int code : codes) {
    const std::u16string english = CsvErrorText(code, 4, false);
    const std::u16string japanese = CsvErrorText(code, 4, true);
    // rfind with position 0 can match only at the start, so this is a prefix test. An empty text,
    // as an unknown code gives, fails it.
    EXPECT_EQ(english.rfind(code == 12018 ? u"\nError: " : u"\n\nError: ", 0), 0u) << code;
    EXPECT_EQ(japanese.rfind(code == 12018 ? u"\nエラー： " : u"\n\nエラー： ", 0), 0u) << code;
    // A placeholder still in the text would mean that line number 4 was not inserted.
    EXPECT_EQ(english.find(u"%d"), std::u16string::npos) << code;
  }
}

}  // namespace
}  // namespace zr::contactdeck
