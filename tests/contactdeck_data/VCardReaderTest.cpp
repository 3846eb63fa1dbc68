/*
 * Feeds small vCard byte strings to ReadVCards and checks the cards or the error that come back.
 * Most tests of good input go through OnlyCard, which expects one card and no error; those that
 * need several cards or a fallback code page call the reader directly. DisplayName is tried on
 * cards built by hand. A table of broken inputs then checks that an error carries its problem,
 * card number, card name and line, and that VCardErrorText turns it into text in both languages.
 */
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/data/VCardReader.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The streamed error text is evaluated only when the expectation fails, so `result.error` is
// dereferenced only when it holds a value. With no card at all an empty VCard is returned, since
// `front()` on an empty vector is undefined; the caller's own checks then fail instead of
// crashing.
VCard OnlyCard(const std::string& bytes) {
  const auto result = ReadVCards(bytes);
  EXPECT_FALSE(result.error) << Utf8(VCardErrorText(*result.error, false));
  EXPECT_EQ(result.cards.size(), 1u);
  return result.cards.empty() ? VCard{} : result.cards.front();
}

TEST(VCardReaderTest, UnfoldsByTheVersionsRule) {
  // 3.0 and 4.0 drop the space that marks a fold; 2.1 keeps it.
  EXPECT_EQ(OnlyCard("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Lee\r\nEND:VCARD\r\n").formattedName, u"Ann Lee");
  // Bare LF line ends and a tab as the fold mark work as well. The one tab is dropped and nothing
  // stands in for it, so the words run together.
  EXPECT_EQ(OnlyCard("BEGIN:VCARD\nVERSION:4.0\nFN:Ann\n\tLee\nEND:VCARD\n").formattedName, u"AnnLee");
  EXPECT_EQ(OnlyCard("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann\r\n Lee\r\nEND:VCARD\r\n").formattedName, u"Ann Lee");
}

TEST(VCardReaderTest, JoinsQuotedPrintableSoftBreaksAndDecodes) {
  // The "=" at the end of the FN line joins the next line to it, and the twelve bytes decode as
  // UTF-8 to four characters, E5 B1 B1 being 山. NOTE names its encoding without "ENCODING=", and
  // its soft break must swallow the BEGIN:VCARD line, or a second card would seem to open inside
  // the first.
  const VCard card = OnlyCard(
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0=\r\n"
      "=E8=8A=B1=E5=AD=90\r\nNOTE;QUOTED-PRINTABLE:a line=0D=0A=\r\nBEGIN:VCARD\r\nTEL:1\r\nEND:VCARD\r\n");
  EXPECT_EQ(card.formattedName, u"山田花子");
  ASSERT_EQ(card.numbers.size(), 1u);  // the soft break's next line was no card
}

TEST(VCardReaderTest, ReadsBothParameterForms) {
  // Types come back in upper case, in file order, whether written bare, as TYPE=, repeated, or as
  // a quoted list. PREF is taken out of the types and becomes preference 1, an explicit PREF=2
  // keeps its number, and a number without any PREF has preference 0.
  const VCard card = OnlyCard(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL;CELL;PREF:1\r\nTEL;TYPE=home,pref:2\r\n"
      "TEL;TYPE=\"cell,voice\":3\r\nTEL;type=WORK;type=FAX:4\r\nTEL;TYPE=work;PREF=2:5\r\nEND:VCARD\r\n");
  ASSERT_EQ(card.numbers.size(), 5u);
  EXPECT_EQ(card.numbers[0].types, std::vector<std::string>{"CELL"});
  EXPECT_EQ(card.numbers[0].preference, 1);
  EXPECT_EQ(card.numbers[1].types, std::vector<std::string>{"HOME"});
  EXPECT_EQ(card.numbers[1].preference, 1);
  EXPECT_EQ(card.numbers[2].types, (std::vector<std::string>{"CELL", "VOICE"}));
  EXPECT_EQ(card.numbers[2].preference, 0);
  EXPECT_EQ(card.numbers[3].types, (std::vector<std::string>{"WORK", "FAX"}));
  EXPECT_EQ(card.numbers[4].preference, 2);
}

TEST(VCardReaderTest, ReadsCharsets) {
  const std::string sjis = *platform::TryWideToAnsi(u"ソニー", 932);  // ソ ends in 0x5C, a backslash byte
  // Each property names its own charset, so one card mixes three of them. N has to be decoded
  // before backslashes and semicolons are looked for: unescaping the raw bytes would take the 0x5C
  // inside ソ for an escape.
  const std::string card21 =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS:" + sjis +
      ";\r\nFN;CHARSET=ISO-8859-1:Jos\xE9\r\nORG;CHARSET=UTF-8:M\xC3\xBCller;Dept\r\nEND:VCARD\r\n";
  const VCard card = OnlyCard(card21);
  EXPECT_EQ(card.name.front(), u"ソニー");
  EXPECT_EQ(card.formattedName, u"José");
  // Only the first component of ORG is kept; "Dept" after the semicolon is left out.
  EXPECT_EQ(card.organization, u"Müller");
}

TEST(VCardReaderTest, TextWithoutCharsetFallsBackToTheGivenCodePage) {
  const std::string bytes =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:" + *platform::TryWideToAnsi(u"山田", 932) + "\r\nEND:VCARD\r\n";
  const auto result = ReadVCards(bytes, {932});
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.cards.front().formattedName, u"山田");
  // The same bytes without a fallback are refused rather than read as wrong characters. In code
  // page 932 山 begins with 0x8E, which cannot start a UTF-8 character.
  const auto strict = ReadVCards(bytes);
  ASSERT_TRUE(strict.error);
  EXPECT_EQ(strict.error->problem, VCardProblem::kUnreadableText);
}

TEST(VCardReaderTest, SkipsBinaryValuesAndUnknownProperties) {
  // 2.1 writes base64 on the lines after the property and ends it with a blank line.
  const VCard card = OnlyCard(
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\nPHOTO;ENCODING=BASE64;JPEG:/9j/4AAQ\r\nSkZJRgABAQ==\r\n\r\nTEL:1\r\n"
      "X-FOO;BAR=\"a:b\":c\r\nEND:VCARD\r\n");
  EXPECT_EQ(card.numbers.size(), 1u);
  // In 3.0 the base64 goes on over an ordinary fold, and in 4.0 it sits in a data URI that has a
  // colon and a semicolon of its own. Neither may disturb the card that follows.
  const auto many = ReadVCards(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n 4AAQ\r\nKEY;ENCODING=B:AAAA\r\n"
      "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:C\r\nPHOTO:data:image/jpeg;base64,/9j/4AAQ\r\nEND:VCARD\r\n");
  ASSERT_FALSE(many.error);
  ASSERT_EQ(many.cards.size(), 2u);
  EXPECT_EQ(many.cards[1].formattedName, u"C");
  // Cards are numbered from 1, so the second one is 2.
  EXPECT_EQ(many.cards[1].numberInFile, 2);
}

TEST(VCardReaderTest, UnescapesTextAndSplitsStructuredValues) {
  // The byte order mark is a literal of its own because a hex escape takes in all hex digits after
  // it: "\xBF" directly before "BE" would be read as one longer number. The mark must not keep
  // BEGIN from being recognised.
  const VCard card = OnlyCard(
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mr. John Q. Public\\, Esq.\r\nN:Public;John;Quinlan,Q;Mr.;Esq.\r\n"
      "item1.EMAIL;TYPE=INTERNET:a\\;b@x.com\r\nEND:VCARD\r\n");
  EXPECT_EQ(card.formattedName, u"Mr. John Q. Public, Esq.");
  // Semicolons split N into its five parts, while a plain comma inside a part becomes a space:
  // "Quinlan,Q" gives "Quinlan Q". An escaped comma or semicolon, as in FN and EMAIL, stays as the
  // character itself.
  EXPECT_EQ(card.name, (std::vector<std::u16string>{u"Public", u"John", u"Quinlan Q", u"Mr.", u"Esq."}));
  ASSERT_EQ(card.emails.size(), 1u);
  EXPECT_EQ(card.emails[0].address, u"a;b@x.com");
}

TEST(VCardReaderTest, NamesFromNWhenFnIsMissing) {
  // The parts of N are family, given, additional, prefix and suffix. A Western name is put
  // together as prefix, given, family with spaces and no gap for empty parts; a Japanese one keeps
  // family before given with no space. The organization serves when N is empty, and a formatted
  // name wins over both.
  VCard card;
  card.name = {u"Lee", u"Ann", u"", u"Dr.", u""};
  EXPECT_EQ(DisplayName(card), u"Dr. Ann Lee");
  card.name = {u"山田", u"太郎", u"", u"", u""};
  EXPECT_EQ(DisplayName(card), u"山田太郎");
  card.name = {};
  card.organization = u"Contoso";
  EXPECT_EQ(DisplayName(card), u"Contoso");
  card.formattedName = u"Ann";
  EXPECT_EQ(DisplayName(card), u"Ann");
}

// One broken input and the error expected for it. `label` becomes part of the test's name, so it
// must be unique and hold only letters, digits or underscores. `card` and `line` count from 1.
struct BadCase {
  const char* label;
  std::string bytes;
  VCardProblem problem;
  int card;
  const char16_t* name;
  int line;
};

class VCardReaderErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(VCardReaderErrorTest, NamesTheCardAndTheLine) {
  const auto& c = GetParam();
  const auto result = ReadVCards(c.bytes);
  // An assertion rather than an expectation, as the lines below dereference the error.
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->problem, c.problem);
  EXPECT_EQ(result.error->cardNumber, c.card);
  EXPECT_EQ(result.error->cardName, c.name);
  EXPECT_EQ(result.error->line, c.line);
  EXPECT_FALSE(VCardErrorText(*result.error, false).empty());
  EXPECT_FALSE(VCardErrorText(*result.error, true).empty());
}

const std::string kGood = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL:1\r\nEND:VCARD\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VCardReaderErrorTest,
    ::testing::Values(
        BadCase{"empty", "", VCardProblem::kNoCard, 1, u"", 1},
        BadCase{"blank", "\r\n \r\n", VCardProblem::kNoCard, 1, u"", 2},
        BadCase{"csv", "Index,Name,Email\r\n", VCardProblem::kTextOutsideCard, 1, u"", 1},
        BadCase{"between", kGood + "garbage\r\n", VCardProblem::kTextOutsideCard, 2, u"", 6},
        BadCase{"notEnded", kGood + "BEGIN:VCARD\r\nFN:Bo\r\n", VCardProblem::kCardNotEnded, 2, u"Bo", 6},
        BadCase{"noColon", kGood + "BEGIN:VCARD\r\nFN:Bo\r\nTEL 123\r\nEND:VCARD\r\n", VCardProblem::kLineWithoutColon,
                2, u"Bo", 8},
        BadCase{"version", "BEGIN:VCARD\r\nVERSION:5.0\r\nEND:VCARD\r\n", VCardProblem::kUnknownVersion, 1, u"", 2},
        BadCase{"charset", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bo\r\nN;CHARSET=KOI8-R:\xE1\r\nEND:VCARD\r\n",
                VCardProblem::kUnknownCharset, 1, u"Bo", 4},
        BadCase{"encoding", "BEGIN:VCARD\r\nFN;ENCODING=X-ZIP:a\r\nEND:VCARD\r\n", VCardProblem::kUnknownEncoding, 1,
                u"", 2},
        BadCase{"badUtf8", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nFN:\xFF\xFE\r\nEND:VCARD\r\n",
                VCardProblem::kUnreadableText, 1, u"Ann Lee", 4}),
    [](const auto& info) { return std::string(info.param.label); });

// The two leading line breaks belong to the text, and the Japanese form uses full-width
// punctuation.
TEST(VCardReaderTest, ErrorTextNamesCardNameAndLine) {
  EXPECT_EQ(VCardErrorText({VCardProblem::kLineWithoutColon, 2, u"Bo", 8, {}}, false),
            u"\n\nError: vCard file: card #2 (Bo), line #8: format of the line is incorrect (no ':').");
  EXPECT_EQ(VCardErrorText({VCardProblem::kLineWithoutColon, 2, u"Bo", 8, {}}, true),
            u"\n\nエラー： vCardファイル：2件目（Bo）：8行目：書式が間違っています（':'がありません）。");
}

}  // namespace
}  // namespace zr::contactdeck
