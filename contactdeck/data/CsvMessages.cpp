/*
 * Turns a numeric CSV check code into the text shown to the user, in English or Japanese.
 * CsvErrorText finds the code in a constant table, picks the text of the language and lets
 * WithLineNumber fill in the line number, then puts line feeds and the error prefix in front. The
 * table spells its codes as plain numbers, so they have to be kept equal to the constants in
 * CsvCodes.h by hand; the compiler does not compare them. Nothing is kept between calls.
 */
#include "contactdeck/data/CsvMessages.h"

#include "contactdeck/data/CsvCodes.h"

namespace zr::contactdeck {
namespace {

// One table row. The texts are UTF-16 literals that live as long as the program, so bare pointers
// are enough and the whole table can be constexpr. A new code needs both texts, since either
// pointer may be turned into a string.
struct CsvMessage {
  int code;
  const char16_t* english;
  const char16_t* japanese;
};

// "%d" stands for the file's line number.
constexpr CsvMessage kMessages[] = {
    {12032, u"contact CSV file can not be empty.", u"電話帳CSVファイルのサイズが0です。"},
    {12021, u"text of contact header should be \"Index\" at line #1 column #1.",
     u"電話帳ヘッダー：1行目1列目：ここには必ず\"Index\"と入力してください。"},
    {12022, u"text of contact header should be \"Name\" at line #1 column #2.",
     u"電話帳ヘッダー：1行目2列目：ここには必ず\"Name\"と入力してください。"},
    {12023, u"text of contact header should be \"Email\" at line #1 column #3.",
     u"電話帳ヘッダー：1行目3列目：ここには必ず\"Email\"と入力してください。"},
    {12031, u"text of contact header should be \"Main\" at line #1 column #4.",
     u"電話帳ヘッダー：1行目4列目：ここには必ず\"Main\"と入力してください。"},
    {12024, u"text of contact header should be \"Home\" at line #1 column #5.",
     u"電話帳ヘッダー：1行目5列目：ここには必ず\"Home\"と入力してください。"},
    {12025, u"text of contact header should be \"Office\" at line #1 column #6.",
     u"電話帳ヘッダー：1行目6列目：ここには必ず\"Office\"と入力してください。"},
    {12026, u"text of contact header should be \"Mobile1\" at line #1 column #7.",
     u"電話帳ヘッダー：1行目7列目：ここには必ず\"Mobile1\"と入力してください。"},
    {12027, u"text of contact header should be \"Mobile2\" at line #1 column #8.",
     u"電話帳ヘッダー：1行目8列目：ここには必ず\"Mobile2\"と入力してください。"},
    {12028, u"text of contact header should be \"Fax\" at line #1 column #9.",
     u"電話帳ヘッダー：1行目9列目：ここには必ず\"Fax\"と入力してください。"},
    {12029, u"text of contact header should be \"Pager\" at line #1 column #10.",
     u"電話帳ヘッダー：1行目10列目：ここには必ず\"Pager\"と入力してください。"},
    {12030, u"text of contact header should be \"Group\" at line #1 column #11.",
     u"電話帳ヘッダー：1行目11列目：ここには必ず\"Group\"と入力してください。"},
    {12035, u"no valid contact data is found, at line #%d.",
     u"電話帳：%d行目：有効な連絡先データが見つかりませんでした。"},
    {12034, u"name of contact must not be left as blank, at line #%d.",
     u"電話帳：%d行目：Nameには必ず何かの文字を入力してください。"},
    {12002, u"length of contact name is over 30 words, at line #%d.",
     u"電話帳：%d行目：Nameの文字列長が30バイトを超えています。"},
    {12003, u"length of contact email is over 40 words, at line #%d.",
     u"電話帳：%d行目：Emailの文字列長が40バイトを超えています。"},
    {12010, u"format of contact email is incorrect, at line #%d.", u"電話帳：%d行目：Emailの書式が間違っています。"},
    {12017, u"length of contact main is over 8 bytes, at line #%d.",
     u"電話帳：%d行目：Mainの文字列長が8バイトを超えています。"},
    {12018,
     u"format of contact main is incorrect, at line #%d.\nPlease input one of the following texts: \"Home\", "
     u"\"Office\", \"Mobile1\", \"Mobile2\", \"Fax\", or \"Pager\"!",
     u"電話帳：%d行目：Mainの書式が間違っています。次のいずれかを入力してください！：\"Home\", \"Office\", "
     u"\"Mobile1\", \"Mobile2\", \"Fax\", \"Pager\""},
    {12004, u"length of contact home is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Homeの文字列長が32バイトを超えています（'-'を除く）。"},
    {12011, u"format of contact home is incorrect, at line #%d.", u"電話帳：%d行目：Homeの書式が間違っています。"},
    {12005, u"length of contact office is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Officeの文字列長が32バイトを超えています（'-'を除く）。"},
    {12012, u"format of contact office is incorrect, at line #%d.", u"電話帳：%d行目：Officeの書式が間違っています。"},
    {12006, u"length of contact mobile1 is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Mobile1の文字列長が32バイトを超えています（'-'を除く）。"},
    {12013, u"format of contact mobile1 is incorrect, at line #%d.",
     u"電話帳：%d行目：Mobile1の書式が間違っています。"},
    {12007, u"length of contact mobile2 is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Mobile2の文字列長が32バイトを超えています（'-'を除く）。"},
    {12014, u"format of contact mobile2 is incorrect, at line #%d.",
     u"電話帳：%d行目：Mobile2の書式が間違っています。"},
    {12008, u"length of contact fax is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Faxの文字列長が32バイトを超えています（'-'を除く）。"},
    {12015, u"format of contact fax is incorrect, at line #%d.", u"電話帳：%d行目：Faxの書式が間違っています。"},
    {12009, u"length of contact pager is over 32 bytes ( '-' is not counted ), at line #%d.",
     u"電話帳：%d行目：Pagerの文字列長が32バイトを超えています（'-'を除く）。"},
    {12016, u"format of contact pager is incorrect, at line #%d.", u"電話帳：%d行目：Pagerの書式が間違っています。"},
    {12033, u"contact CSV file must have one valid contact.",
     u"電話帳CSVファイルには最低1件の連絡先を登録してください。"},
    {11024, u"group CSV file can not be empty.", u"グループCSVファイルのサイズが0です。"},
    {11021, u"text of group header should be \"Index\" at line #1 column #1.",
     u"グループヘッダー：1行目1列目：ここには必ず\"Index\"と入力してください。"},
    {11022, u"text of group header should be \"Name\" at line #1 column #2.",
     u"グループヘッダー：1行目2列目：ここには必ず\"Name\"と入力してください。"},
    {11023, u"text of group header should be \"Ringtone\" at line #1 column #3.",
     u"グループヘッダー：1行目3列目：ここには必ず\"Ringtone\"と入力してください。"},
    {11026, u"name of group must not be left as blank, at line #%d.",
     u"グループ：%d行目：Nameには必ず何かの文字を入力してください。"},
    {11002, u"length of group name is over 30 words, at line #%d.",
     u"グループ：%d行目：Nameの文字列長が30バイトを超えています。"},
    {11003, u"length of group ringtone is over 2 bytes, at line #%d.",
     u"グループ：%d行目：Ringtoneの文字列長が2バイトを超えています。"},
    {11004, u"group ringtone should be all digits, at line #%d.",
     u"グループ：%d行目：Ringtoneには数字以外の文字は入力できません。"},
    {11005, u"value of group ringtone should be from 1 to 14, at line #%d.",
     u"グループ：%d行目：Ringtoneには1から14までの数字を入力してください。"},
    {11025, u"group CSV file must always have 9 groups.",
     u"グループCSVファイル中のグループ数は必ず9件にしてください。"},
    {11027, u"name of group holds characters that the code page can not read, at line #%d.",
     u"グループ：%d行目：Nameに読み取れない文字が含まれています。"},
    {12036, u"name of contact holds characters that the code page can not read, at line #%d.",
     u"電話帳：%d行目：Nameに読み取れない文字が含まれています。"},
};

// Works on a copy, so the table text stays unchanged. Only the first "%d" is replaced. Header and
// whole-file messages have none and come back as they are, whatever number is passed: "at line
// #%d." with 12 gives "at line #12.", while the nine-groups message ignores the 12.
std::u16string WithLineNumber(std::u16string_view message, int lineNumber) {
  std::u16string text(message);
  if (const auto at = text.find(u"%d"); at != std::u16string::npos) {
    const std::string digits = std::to_string(lineNumber);
    // Replaces the two characters of "%d". The digits are plain ASCII, so widening each char to
    // char16_t already gives valid UTF-16.
    text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  }
  return text;
}

}  // namespace

std::u16string CsvErrorText(int code, int lineNumber, bool japanese) {
  const std::u16string prefix = japanese ? u"エラー： " : u"Error: ";
  // Answered before the table search because the table has no row for this code. The sentence is
  // the same in both languages and only the prefix changes.
  if (code == csv::kBothPathsEmpty) return u"\n\n" + prefix + u"both of paths are blank.";
  // A linear search is enough for a short table. Each code occurs once, so the order of the rows
  // does not affect the result.
  for (const auto& message : kMessages) {
    if (message.code != code) continue;
    // The English text for a wrong Main column has a line break inside it. One leading feed plus
    // that break makes two, as many as the other messages have in front. The Japanese text has no
    // inner break but gets the single feed as well.
    const std::u16string lineEnds = code == csv::kContactMainFormat ? u"\n" : u"\n\n";
    return lineEnds + prefix + WithLineNumber(japanese ? message.japanese : message.english, lineNumber);
  }
  // The codes for success and for a stopped load also end here, as they have no row, so an empty
  // result does not by itself mean that the check passed.
  return {};
}

}  // namespace zr::contactdeck
