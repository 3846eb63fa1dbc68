/*
 * Checks the vCard text made from phone contacts, first against exact bytes and then by reading it
 * back. The folding test undoes FoldedLine by hand, and the last test sends contacts through
 * VCardText, ReadVCards and MapCardsToContacts, so writer and reader have to agree on escapes,
 * types and slots.
 */
#include "contactdeck/data/VCardReader.h"
#include "contactdeck/data/VCardWriter.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

TEST(VCardWriterTest, WritesOneCardWithTypesAndPrefForMain) {
  // The six numbers are home, work, two mobiles, fax and pager. Both mobiles are written as CELL,
  // so the second carries an extra slot parameter to tell them apart; PREF marks the main number.
  const PhoneContact contact{u"Lee, Ann; Jr\\", u"ann@x.org", PhoneSlot::kMobile1, {"1", "2", "+3", "4", "5", "6"}};
  EXPECT_EQ(VCardText(contact),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lee\\, Ann\\; Jr\\\\\r\nN:Lee\\, Ann\\; Jr\\\\;;;;\r\n"
            "EMAIL;TYPE=INTERNET:ann@x.org\r\nTEL;TYPE=HOME,VOICE:1\r\nTEL;TYPE=WORK,VOICE:2\r\n"
            "TEL;TYPE=CELL,PREF:+3\r\nTEL;TYPE=CELL;X-CONTACTDECK-SLOT=MOBILE2:4\r\nTEL;TYPE=FAX:5\r\nTEL;TYPE=PAGER:"
            "6\r\nEND:VCARD\r\n");
}

TEST(VCardWriterTest, FoldsAt75OctetsNeverInsideACharacter) {
  // Each 山 takes three octets, so the four leads move the limit through a character. With no lead,
  // 3 + 24 * 3 is exactly 75; with one, 4 + 23 * 3 is 73 and the next character must go to the
  // following line.
  for (std::size_t lead = 0; lead < 4; ++lead) {
    const std::string line = "FN:" + std::string(lead, 'a') + platform::Utf16ToUtf8(std::u16string(60, u'山'));
    const std::string folded = FoldedLine(line);
    std::string unfolded;
    std::size_t start = 0;
    while (start < folded.size()) {
      // The last line needs its CRLF too, or the search finds nothing and the test stops.
      const std::size_t end = folded.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      const std::string physical = folded.substr(start, end - start);
      EXPECT_LE(physical.size(), 75u);
      // A continuation line never starts inside a UTF-8 sequence.
      const std::string content = start == 0 ? physical : physical.substr(1);
      if (start > 0) {
        EXPECT_EQ(physical[0], ' ');
        EXPECT_NE(static_cast<unsigned char>(content[0]) & 0xC0, 0x80);
      }
      unfolded += content;
      start = end + 2;
    }
    EXPECT_EQ(unfolded, line);
  }
}

TEST(VCardWriterTest, ReadingWhatWeWriteGivesTheSameContacts) {
  std::vector<PhoneContact> contacts = {
      {u"Ann", u"", std::nullopt, {"0312345678", "", "", "", "", ""}},
      {u"山田太郎 (本社), 営業; \\部", u"yamada@ex.co.jp", PhoneSlot::kPager, {"", "1", "2", "3", "4", "*31#"}},
      {u"\U0001F600 emoji" + std::u16string(20, u'é'),
       u"",
       PhoneSlot::kMobile2,
       {"", "", "+819011112222", "+8190", "", ""}},
      {u"Mail only", u"m@x.org", std::nullopt, {"", "", "", "", "", ""}},
      {u"Second mobile only", u"", std::nullopt, {"", "", "", "0901", "", ""}},
  };
  const auto result = ReadVCards(VCardText(contacts));
  ASSERT_FALSE(result.error);
  const auto book = MapCardsToContacts(result.cards);
  // No outcomes means that the mapping had nothing to report as lost or changed.
  EXPECT_TRUE(book.outcomes.empty());
  ASSERT_EQ(book.contacts.size(), contacts.size());
  // Contacts are compared as record text under the same number, so a phone number that came back
  // in another slot shows up as a difference.
  for (std::size_t i = 0; i < contacts.size(); ++i)
    EXPECT_EQ(ContactRecordText(static_cast<int>(i + 1), book.contacts[i]),
              ContactRecordText(static_cast<int>(i + 1), contacts[i]));
}

}  // namespace
}  // namespace zr::contactdeck
