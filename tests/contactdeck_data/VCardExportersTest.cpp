// Cards in the forms the common address books write, made from RFC 2426,
// RFC 6350 and what each program is documented to export. Each case checks
// the contact the phone gets: name, email, every number and Main.
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/data/VCardReader.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

// Quoted-printable of every byte (as feature phones write it).
std::string Qp(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed, and a negative value would index outside kHex. As unsigned, 0x8E
    // splits into 8 and 14 and gives =8E.
    const auto b = static_cast<unsigned char>(c);
    out += '=';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The result is dereferenced without a check, so pass only text that code page 932 can hold.
std::string Sjis(const std::u16string& text) { return *platform::TryWideToAnsi(text, 932); }
std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The main field of expected is not compared, which is why the cases leave it as {}; mainDigit
// carries the expected Main instead.
struct ExporterCase {
  const char* label;
  std::string file;
  // Counts from 0 and indexes the mapped contacts, so it matches the place in the file only while
  // no earlier card is left out.
  std::size_t card;  // which card of the file
  PhoneContact expected;
  int mainDigit;
};

class VCardExportersTest : public ::testing::TestWithParam<ExporterCase> {};

// Runs the whole path from file bytes through ReadVCards and MapCardsToContacts. Outcomes are not
// looked at here, so a dropped value shows up only through the contact's fields.
TEST_P(VCardExportersTest, GivesThePhoneContact) {
  const auto& c = GetParam();
  const auto result = ReadVCards(c.file);
  // The streamed text is evaluated only when the assertion fails, so the error is dereferenced
  // only when there is one.
  ASSERT_FALSE(result.error) << Utf8(VCardErrorText(*result.error, false));
  const auto book = MapCardsToContacts(result.cards);
  // Has to stop the test, since the next line indexes the contacts without a range check.
  ASSERT_LT(c.card, book.contacts.size());
  const PhoneContact& got = book.contacts[c.card];
  // Compared as UTF-8 so that a mismatch prints as text.
  EXPECT_EQ(Utf8(got.name), Utf8(c.expected.name));
  EXPECT_EQ(Utf8(got.email), Utf8(c.expected.email));
  EXPECT_EQ(got.numbers, c.expected.numbers);
  EXPECT_EQ(MainDigit(got), c.mainDigit);
}

// The FN line breaks inside the three bytes E8 8A B1 of one character, so the lines must be joined
// before the bytes are decoded. The photo brings a folded base64 line and a blank line that must
// not end the card. In the second card VOICE names no slot, so that number fills the free Home
// slot and, with no PREF given, becomes Main.
const std::string kAndroid =
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0;=E8=8A=B1=E5=AD=90;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0=20=E8=8A=\r\n=B1=E5=AD=90\r\n"
    "TEL;CELL;PREF:090-1111-2222\r\nTEL;WORK:+81 3-1111-2222\r\nTEL;HOME:03-3333-4444\r\n"
    "EMAIL;HOME:hanako@example.com\r\n"
    "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
    "2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8M\r\n"
    " CgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA/8wABgAQEAX/2gAIAQEAAD8A0s8g/9k=\r\n"
    "\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Miller;Bob;;;\r\nFN:Bob Miller\r\nTEL;CELL:+1 650-555-0199\r\n"
    "TEL;CELL:+1 650-555-0198\r\nTEL;VOICE:650.555.0197\r\nEND:VCARD\r\n";

// There is no FN, so the name comes from N, family name first and joined without a space. The
// semicolon stays outside Qp because it separates the two parts and must not be encoded. SOUND
// holds raw Shift_JIS bytes and adds nothing to the contact.
const std::string kFeaturePhone =
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:" +
    Qp(Sjis(u"山田")) + ";" + Qp(Sjis(u"太郎")) +
    "\r\n"
    "SOUND;X-IRMC-N;CHARSET=SHIFT_JIS:" +
    Sjis(u"ﾔﾏﾀﾞ;ﾀﾛｳ") +
    "\r\n"
    "TEL;CELL:09012345678\r\nTEL;HOME;PREF:0312345678\r\nEMAIL;INTERNET:taro.yamada@docomo.ne.jp\r\n"
    "X-GNO:1\r\nEND:VCARD\r\n";

// Property names may carry a group prefix such as item1, which must not hide the EMAIL or TEL
// behind it. The number with HOME and FAX goes to Fax, so Home stays free for the untyped item3
// number. The pref on the address must not affect Main, which follows the CELL number marked pref
// and gives 2.
const std::string kIphone =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
    "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\nORG:Apple Inc.;\r\n"
    "item1.EMAIL;type=INTERNET;type=HOME;type=pref:Johnny_Appleseed@mac.com\r\n"
    "item2.EMAIL;type=INTERNET:jappleseed@example.com\r\n"
    "TEL;type=CELL;type=VOICE;type=pref:(408) 555-0100\r\n"
    "TEL;type=IPHONE;type=CELL;type=VOICE:(408) 555-0101\r\n"
    "item3.TEL:+1 (408) 555-0102\r\nitem3.X-ABLabel:_$!<Other>!$_\r\n"
    "TEL;type=HOME;type=FAX:(408) 555-0103\r\n"
    "item4.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAASABIAAD/4QBMRXhpZgAATU0AKgAAAAgAAYdpAAQAAAABAAAAGgAAAAAAA6AB\r\n"
    " AAMAAAABAAEAAKACAAQAAAABAAAAZKADAAQAAAABAAAAZAAAAAD/7QA4UGhvdG9zaG9wIDMuMAA4QklN\r\n"
    "END:VCARD\r\n";

// The quoted value is a list of two types, not one type with a comma in it. MAIN names no slot, so
// the second number goes to the free Home slot, and its PREF makes the Main digit 0.
const std::string kMacos =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wong;Kim;;;\r\nFN:Kim Wong\r\n"
    "TEL;TYPE=\"WORK,VOICE\":+1 415 555 0111\r\nTEL;TYPE=MAIN,PREF:+1 415 555 0112\r\nEND:VCARD\r\n";

// Nothing is marked as preferred, so the first email is kept. Main is the first filled slot, not
// the first TEL line: Home is empty and Office holds a number, which gives 1 although the CELL
// line comes first.
const std::string kGoogle =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
    "EMAIL;TYPE=INTERNET;TYPE=HOME:ann.lee@gmail.com\r\nEMAIL;TYPE=INTERNET;TYPE=WORK:ann@work.example.com\r\n"
    "TEL;TYPE=CELL:+44 7700 900123\r\nTEL;TYPE=WORK:020 7946 0018\r\n"
    "item1.URL:http\\://ann.example.com\r\nitem1.X-ABLabel:\r\nCATEGORIES:myContacts\r\nEND:VCARD\r\n";

// The LABEL value ends its line with a soft break, so the line after it is still part of the label
// and not a property of its own. PREF stands on the addresses and the email but on no TEL, so Main
// falls to the first filled slot, Home, even though a WORK number is written first.
const std::string kOutlook21 =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;LANGUAGE=en-us:Smith;John\r\nFN:John Smith\r\nORG:Contoso\r\n"
    "TITLE:Manager\r\nTEL;WORK;VOICE:(425) 555-0110\r\nTEL;HOME;VOICE:(425) 555-0111\r\n"
    "TEL;CELL;VOICE:(425) 555-0112\r\nTEL;WORK;FAX:(425) 555-0113\r\n"
    "ADR;WORK;PREF:;;1 Microsoft Way;Redmond;WA;98052;United States of America\r\n"
    "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE:1 Microsoft Way=0D=0A=\r\nRedmond, WA  98052\r\n"
    "EMAIL;PREF;INTERNET:John.Smith@contoso.com\r\nREV:20240101T000000Z\r\nEND:VCARD\r\n";

// Types come as comma lists, and PREF inside such a list counts for the email. Dots, hyphens and
// spaces are all removed from the numbers: 425.555.0121 becomes 4255550121.
const std::string kOutlook30 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEMAIL;TYPE=INTERNET,PREF:jane@example.org\r\n"
    "TEL;TYPE=WORK,VOICE:+1-425-555-0120\r\nTEL;TYPE=CELL:425.555.0121\r\nTEL;TYPE=PAGER:425 555 0122\r\n"
    "END:VCARD\r\n";

// Version 4.0 gives the preference as PREF=1 and writes the types in small letters, which must
// match like capitals. The HOME number is the last TEL line but still lands in slot 0.
const std::string kThunderbird =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Thunderbird//EN\r\nFN:Max Mustermann\r\nN:Mustermann;Max;;;\r\n"
    "EMAIL;PREF=1:max@example.de\r\nEMAIL:max.private@example.de\r\n"
    "TEL;TYPE=work;VALUE=TEXT:+49 30 1234567\r\nTEL;TYPE=cell;VALUE=TEXT:+49 170 1234567\r\n"
    "TEL;TYPE=home;PREF=1;VALUE=TEXT:030 7654321\r\nUID:1b5c6d2e-1111-2222-3333-444455556666\r\nEND:VCARD\r\n";

// RFC 2426 section 7.
const std::string kRfc2426 =
    "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n"
    "ADR;TYPE=WORK,POSTAL,PARCEL:;;6544 Battleford Drive\r\n ;Raleigh;NC;27613-3502;U.S.A.\r\n"
    "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\nTEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
    "EMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\nEMAIL;TYPE=INTERNET:fdawson@earthlink.net\r\n"
    "URL:http://home.earthlink.net/~fdawson\r\nEND:vCard\r\n\r\n\r\n"
    "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Tim Howes\r\nORG:Netscape Communications Corp.\r\n"
    "ADR;TYPE=WORK:;;501 E. Middlefield Rd.;Mountain View;\r\n CA; 94043;U.S.A.\r\n"
    "TEL;TYPE=VOICE,MSG,WORK:+1-415-937-3419\r\nTEL;TYPE=FAX,WORK:+1-415-528-4164\r\n"
    "EMAIL;TYPE=INTERNET:howes@netscape.com\r\nEND:vCard\r\n";

// RFC 6350 section 8.
const std::string kRfc6350 =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Simon Perreault\r\nN:Perreault;Simon;;;ing. jr,M.Sc.\r\nBDAY:--0203\r\n"
    "ANNIVERSARY:20090808T1430-0500\r\nGENDER:M\r\nLANG;PREF=1:fr\r\nLANG;PREF=2:en\r\nORG;TYPE=work:Viagenie\r\n"
    "ADR;TYPE=work:;Suite D2-630;2875 Laurier;\r\n Quebec;QC;G1V 2M2;Canada\r\n"
    "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;ext=102\r\n"
    "TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":tel:+1-418-262-6501\r\n"
    "EMAIL;TYPE=work:simon.perreault@viagenie.ca\r\nGEO;TYPE=work:geo:46.772673,-71.282945\r\n"
    "KEY;TYPE=work;VALUE=uri:\r\n http://www.viagenie.ca/simon.perreault/simon.asc\r\nTZ:-0500\r\n"
    "URL;TYPE=home:http://nomis80.org\r\nEND:VCARD\r\n";

using Numbers = std::array<std::string, kPhoneSlotCount>;  // Home Office Mobile1 Mobile2 Fax Pager

// Numbers lists may be shorter than six, as the remaining array elements are then empty strings.
// In the Rfc6350 case the extension after the first number is dropped and its PREF=1 gives Main 1,
// while the number typed both work and cell lands in Mobile1. The lambda turns each label into
// part of the test name, so labels must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Exporters, VCardExportersTest,
    ::testing::Values(
        ExporterCase{"Android21QpUtf8",
                     kAndroid,
                     0,
                     {u"山田 花子", u"hanako@example.com", {}, Numbers{"0333334444", "+81311112222", "09011112222"}},
                     2},
        ExporterCase{"Android21SecondCard",
                     kAndroid,
                     1,
                     {u"Bob Miller", u"", {}, Numbers{"6505550197", "", "+16505550199", "+16505550198"}},
                     0},
        ExporterCase{"FeaturePhone21ShiftJisFamilyFirst",
                     kFeaturePhone,
                     0,
                     {u"山田太郎", u"taro.yamada@docomo.ne.jp", {}, Numbers{"0312345678", "", "09012345678"}},
                     0},
        ExporterCase{"IphoneGroupsTypeListsPhoto",
                     kIphone,
                     0,
                     {u"Johnny Appleseed",
                      u"johnny_appleseed@mac.com",
                      {},
                      Numbers{"+14085550102", "", "4085550100", "4085550101", "4085550103", ""}},
                     2},
        ExporterCase{
            "MacosQuotedTypeList", kMacos, 0, {u"Kim Wong", u"", {}, Numbers{"+14155550112", "+14155550111"}}, 0},
        ExporterCase{"GoogleContacts30",
                     kGoogle,
                     0,
                     {u"Ann Lee", u"ann.lee@gmail.com", {}, Numbers{"", "02079460018", "+447700900123"}},
                     1},
        ExporterCase{"Outlook21",
                     kOutlook21,
                     0,
                     {u"John Smith",
                      u"john.smith@contoso.com",
                      {},
                      Numbers{"4255550111", "4255550110", "4255550112", "", "4255550113", ""}},
                     0},
        ExporterCase{
            "Outlook30",
            kOutlook30,
            0,
            {u"Jane Doe", u"jane@example.org", {}, Numbers{"", "+14255550120", "4255550121", "", "", "4255550122"}},
            1},
        ExporterCase{"Thunderbird40",
                     kThunderbird,
                     0,
                     {u"Max Mustermann", u"max@example.de", {}, Numbers{"0307654321", "+49301234567", "+491701234567"}},
                     0},
        ExporterCase{
            "Rfc2426First",
            kRfc2426,
            0,
            {u"Frank Dawson", u"frank_dawson@lotus.com", {}, Numbers{"", "+19196769515", "", "", "+19196769564"}},
            1},
        ExporterCase{"Rfc2426Second",
                     kRfc2426,
                     1,
                     {u"Tim Howes", u"howes@netscape.com", {}, Numbers{"", "+14159373419", "", "", "+14155284164"}},
                     1},
        ExporterCase{
            "Rfc6350",
            kRfc6350,
            0,
            {u"Simon Perreault", u"simon.perreault@viagenie.ca", {}, Numbers{"", "+14186569254", "+14182626501"}},
            1}),
    [](const auto& info) { return std::string(info.param.label); });

// What does not fit is listed: the second addresses and the lowered one.
TEST(VCardExportersOutcomeTest, ListsWhatTheRfc2426CardsLose) {
  const auto book = MapCardsToContacts(ReadVCards(kRfc2426).cards);
  // Both entries belong to the first card: one email is changed and one is dropped. The second
  // card has a single email already in small letters and two numbers that find their slots, so it
  // adds nothing.
  ASSERT_EQ(book.outcomes.size(), 2u);
  // The text quotes the address as the card spells it, not the lowered form that is stored. The
  // flag selects the language: false gives English, true Japanese.
  EXPECT_EQ(CardOutcomeText(book.outcomes[0], false),
            u"card #1 (Frank Dawson): email Frank_Dawson@Lotus.com written in small letters");
  EXPECT_EQ(CardOutcomeText(book.outcomes[1], false), u"card #1 (Frank Dawson): email fdawson@earthlink.net left out");
  EXPECT_EQ(CardOutcomeText(book.outcomes[1], true),
            u"1件目（Frank Dawson）：メールアドレス fdawson@earthlink.net は登録しません");
}

}  // namespace
}  // namespace zr::contactdeck
