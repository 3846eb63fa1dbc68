/*
 * Checks how parsed vCards become phone contacts and how a contact becomes a record and is read
 * back. The mapping tests build cards in memory through Tel and Card, so no vCard text is parsed
 * here, and they compare the contact as well as the ordered outcomes that tell what was changed or
 * dropped. The record tests hold a contact's text against the one built from an equivalent CSV
 * row. Number lists follow one slot order: Home, Office, Mobile1, Mobile2, Fax, Pager.
 */
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardReader.h"
#include "tests/contactdeck_data/CodePageScope.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::CodePageScope;

// Separators, a tel: prefix in either case and a ;ext= part are dropped. A plus counts only in
// front and needs digits after it, and letters reject the whole number instead of being skipped.
// 32 characters pass, 33 do not.
TEST(CleanVCardNumberTest, CleansAsAPersonWritesNumbers) {
  struct Case {
    std::u16string text;
    std::optional<std::string> clean;
  };
  const Case cases[] = {
      {u"+1 (408) 555-0100", "+14085550100"},
      {u"03.1234.5678", "0312345678"},
      {u"tel:+1-418-656-9254;ext=102", "+14186569254"},
      {u"TEL:*31#", "*31#"},
      {u"+", std::nullopt},
      {u"12+34", std::nullopt},
      {u"1-800-FLOWERS", std::nullopt},
      {u"123456789012345678901234567890123", std::nullopt},  // 33 digits
      {u"12345678901234567890123456789012", "12345678901234567890123456789012"},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanVCardNumber(c.text), c.clean) << std::string(c.text.begin(), c.text.end());
}

// A pref of 0 means that the card gave no preference; otherwise 1 ranks before 2.
VCardNumber Tel(std::u16string text, std::vector<std::string> types = {}, int pref = 0) {
  return {std::move(text), std::move(types), pref, {}};
}

VCard Card(std::u16string name, std::vector<VCardNumber> numbers, std::vector<VCardEmail> emails = {}) {
  VCard card;
  card.numberInFile = 1;
  card.formattedName = std::move(name);
  card.numbers = std::move(numbers);
  card.emails = std::move(emails);
  return card;
}

std::vector<CardOutcomeKind> Kinds(const std::vector<CardOutcome>& outcomes) {
  std::vector<CardOutcomeKind> kinds;
  for (const auto& o : outcomes) kinds.push_back(o.kind);
  return kinds;
}

// Six slots for eight numbers: FAX outweighs WORK for 5, so once the typed numbers are placed only
// Office is free. Number 1 comes first in the card and takes it, which leaves 4 and 8 to be
// listed.
TEST(MapCardTest, PutsNumbersByTypeThenIntoTheFirstFreeSlot) {
  const auto mapping =
      MapCardToContact(Card(u"A", {Tel(u"1"), Tel(u"2", {"CELL"}), Tel(u"3", {"IPHONE", "CELL"}), Tel(u"4", {"MOBILE"}),
                                   Tel(u"5", {"WORK", "FAX"}), Tel(u"6", {"HOME"}), Tel(u"7", {"PAGER"}), Tel(u"8")}));
  ASSERT_TRUE(mapping.contact);
  // Typed first: Home 6, Mobile 2 and 3, Fax 5, Pager 7; then 1 and the
  // third mobile 4 into the free slots; 8 finds none.
  EXPECT_EQ(mapping.contact->numbers, (std::array<std::string, 6>{"6", "1", "2", "3", "5", "7"}));
  ASSERT_EQ(mapping.outcomes.size(), 2u);
  EXPECT_EQ(mapping.outcomes[0].value, u"4");
  EXPECT_EQ(mapping.outcomes[1].value, u"8");
  EXPECT_EQ(Kinds(mapping.outcomes),
            (std::vector<CardOutcomeKind>{CardOutcomeKind::kNumberLeftOut, CardOutcomeKind::kNumberLeftOut}));
}

TEST(MapCardTest, TheMostPreferredNumberBecomesMain) {
  auto contact =
      MapCardToContact(Card(u"A", {Tel(u"1", {"HOME"}), Tel(u"2", {"WORK"}, 2), Tel(u"3", {"CELL"}, 1)})).contact;
  ASSERT_TRUE(contact);
  // The digit is the slot's index, not the number's place in the card: 3 has pref 1, sits in
  // Mobile1 and gives 2.
  EXPECT_EQ(MainDigit(*contact), 2);
  contact = MapCardToContact(Card(u"A", {Tel(u"1", {"FAX"}), Tel(u"2", {"WORK"})})).contact;
  EXPECT_EQ(MainDigit(*contact), 1);  // without PREF: the first slot holding a number
}

TEST(MapCardTest, TakesThePreferredFittingEmailAndListsTheRest) {
  // An email alone is enough for a contact. The outcomes start with the change to the chosen
  // address, then list the others in card order.
  const auto mapping = MapCardToContact(
      Card(u"A", {},
           {{u"first@example.com", 0}, {u"Pref@Example.com", 1}, {u"x@" + std::u16string(40, u'a') + u".com", 0}}));
  ASSERT_TRUE(mapping.contact);
  EXPECT_EQ(mapping.contact->email, u"pref@example.com");
  EXPECT_EQ(Kinds(mapping.outcomes),
            (std::vector<CardOutcomeKind>{CardOutcomeKind::kEmailLowercased, CardOutcomeKind::kEmailLeftOut,
                                          CardOutcomeKind::kEmailLeftOut}));
  EXPECT_EQ(mapping.outcomes[1].value, u"first@example.com");
}

TEST(MapCardTest, ShortensLongNamesWithoutSplittingASurrogatePair) {
  std::u16string name(29, u'a');
  // The emoji takes UTF-16 units 30 and 31, so a cut after 30 units would keep half of the pair;
  // the name has to stop at 29.
  name += u"\U0001F600tail";
  const auto mapping = MapCardToContact(Card(name, {Tel(u"1")}));
  ASSERT_TRUE(mapping.contact);
  EXPECT_EQ(mapping.contact->name, std::u16string(29, u'a'));
  EXPECT_EQ(Kinds(mapping.outcomes), std::vector<CardOutcomeKind>{CardOutcomeKind::kNameShortened});
  EXPECT_EQ(mapping.outcomes[0].value, name);
}

TEST(MapCardTest, LeavesOutCardsWithoutNameOrData) {
  auto mapping = MapCardToContact(Card(u"", {Tel(u"1")}));
  EXPECT_FALSE(mapping.contact);
  EXPECT_EQ(Kinds(mapping.outcomes), std::vector<CardOutcomeKind>{CardOutcomeKind::kCardWithoutName});
  // Neither value is usable, so each is listed first and the card itself last.
  mapping = MapCardToContact(Card(u"A", {Tel(u"call me")}, {{u"not an address", 0}}));
  EXPECT_FALSE(mapping.contact);
  EXPECT_EQ(Kinds(mapping.outcomes),
            (std::vector<CardOutcomeKind>{CardOutcomeKind::kEmailLeftOut, CardOutcomeKind::kNumberLeftOut,
                                          CardOutcomeKind::kCardWithoutData}));
}

TEST(MapCardTest, The256thContactIsListedAndLeftOut) {
  std::vector<VCard> cards;
  for (int i = 1; i <= 257; ++i) {
    // The names repeat after ten cards and the number is the same throughout, so this also shows
    // that equal contacts are not merged.
    cards.push_back(Card(u"N" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)), {Tel(u"1")}));
    cards.back().numberInFile = i;
  }
  // Index 3 is card 4. Without it 256 cards remain, so card 257 is the 256th contact and the only
  // one over the limit of 255.
  cards[3].numbers.clear();  // a card without data does not take a place
  const auto book = MapCardsToContacts(cards);
  EXPECT_EQ(book.contacts.size(), 255u);
  ASSERT_EQ(book.outcomes.size(), 2u);
  EXPECT_EQ(book.outcomes[0].kind, CardOutcomeKind::kCardWithoutData);
  EXPECT_EQ(book.outcomes[1].kind, CardOutcomeKind::kCardBeyondLimit);
  EXPECT_EQ(book.outcomes[1].cardNumber, 257);
}

// The record a vCard contact becomes is the record the CSV check builds for
// the same contact written as a CSV row.
TEST(ContactRecordTest, IsTheRecordTheCsvCheckBuilds) {
  // A named object lives until the end of the test, so all the conversions below run within it.
  CodePageScope codePage(932);
  struct Case {
    PhoneContact contact;
    std::string csvRow;
  };
  // The six number columns follow the Main column. The CSV form may differ from the stored one:
  // P8133 stands for +8133, and hyphens are dropped.
  const Case cases[] = {
      {{u"A", u"", std::nullopt, {"0312345678", "", "", "", "", ""}}, "1,A,,,03-1234-5678,,,,,,,"},
      {{u"山田太郎", u"t@ex.jp", PhoneSlot::kFax, {"", "1", "", "", "+8133", ""}},
       "1,山田太郎,t@ex.jp,Fax,,1,,,P8133,,"},
      {{u"B\"q", u"b@x.org", PhoneSlot::kPager, {"", "", "*31#", "", "", ""}}, "1,B\"q,b@x.org,Pager,,,*31#,,,,"},
      {{u"C", u"c@x.org", std::nullopt, {"", "", "", "", "", ""}}, "1,C,c@x.org,,,,,,,,"},
  };
  for (const auto& c : cases) {
    std::string fromCsv;
    std::string row = c.csvRow;
    // The literal holds the name in the encoding of the source, while the row must be in code page
    // 932. The other rows are plain ASCII and need no exchange.
    if (row.find("山田") != std::string::npos)
      row.replace(row.find("山田太郎"), std::string("山田太郎").size(), *platform::TryWideToAnsi(u"山田太郎", 932));
    ASSERT_EQ(CheckContactRow(row, 7, fromCsv), 0) << c.csvRow;
    EXPECT_EQ(ContactRecordText(7, c.contact), fromCsv);
    const auto back = ContactFromRecord(fromCsv);
    ASSERT_TRUE(back);
    EXPECT_EQ(ContactRecordText(7, *back), fromCsv);
  }
}

TEST(ContactRecordTest, ReadsThePhonesContactLine) {
  // Name and email are quoted hex, four digits for each UTF-16 unit, so 0041 is A. Then come the
  // Main digit and six numbers; the 3 after them is not a number of the contact.
  const auto contact = ContactFromPhoneLine(u"\"0041\",\"0061004000620063\",2,,,+8190,123,,,3,");
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->name, u"A");
  EXPECT_EQ(contact->email, u"a@bc");
  EXPECT_EQ(contact->main, PhoneSlot::kMobile1);
  EXPECT_EQ(contact->numbers, (std::array<std::string, 6>{"", "", "+8190", "123", "", ""}));
  // A line may end early, and the slots it does not reach stay empty. Without the Main field, as
  // in the last check, it is refused.
  EXPECT_EQ(ContactFromPhoneLine(u"\"0041\",\"\",0,5,")->numbers,
            (std::array<std::string, 6>{"5", "", "", "", "", ""}));
  EXPECT_FALSE(ContactFromPhoneLine(u"\"0041\",\"\""));
}

}  // namespace
}  // namespace zr::contactdeck
