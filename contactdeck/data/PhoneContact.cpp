/*
 * Converts contacts between vCard cards, phone record text, contact lines sent by the phone and
 * CSV rows, with PhoneContact as the form in the middle. MapCardsToContacts takes cards in file
 * order and gives each one a fresh CardMapper, which settles the name, then the email, then the
 * numbers, and lists what did not fit as outcomes. Records and phone lines share one parser and
 * differ only in where the name stands. Both writers ask MainDigit for the Main slot, so a record
 * and a CSV row of the same contact agree on it.
 */
#include "contactdeck/data/PhoneContact.h"

#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/EmailPattern.h"
#include "contactdeck/data/HexText.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>

namespace zr::contactdeck {
namespace {

constexpr std::size_t kRecordValues = 1 + 3 + kPhoneSlotCount;  // row, name, email, main, numbers

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Narrows each unit to one byte, so the text survives only when it is ASCII, as hex digits and
// dial characters are.
std::string AsciiOf(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Quotes by insert and push_back: literal + string trips GCC 12's bogus
// -Wrestrict in optimised builds (GCC bug 105329).
std::string QuotedHex(std::u16string_view text) {
  std::string quoted = AsciiOf(EncodeHexText(text));
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

// The text of a quoted hex value, unit by unit (no code page in between).
std::u16string TextOfHex(std::u16string_view value) {
  std::u16string hex;
  for (const char16_t c : value)
    if (c != u'"') hex += c;
  return HexUnits(hex);
}

// Values separated by commas; a trailing comma adds none.
std::vector<std::u16string> CutValues(std::u16string_view line) {
  std::vector<std::u16string> values;
  while (!line.empty()) {
    const std::size_t comma = line.find(u',');
    // Without a comma left, substr(0, npos) takes the whole rest. Empty values in the middle are
    // kept, so "a,,b" gives three values and later ones keep their position.
    values.emplace_back(line.substr(0, comma));
    if (comma == std::u16string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return values;
}

// values: name, email, main, six numbers (the record's row number removed).
std::optional<PhoneContact> ContactFromValues(const std::vector<std::u16string>& values, std::size_t first) {
  // Numbers missing at the end of a line are empty ones.
  if (values.size() < first + 3) return std::nullopt;
  PhoneContact contact;
  contact.name = TextOfHex(values[first]);
  contact.email = TextOfHex(values[first + 1]);
  const std::u16string& main = values[first + 2];
  // Anything but a single digit 0 to 5 leaves `main` unset, and MainDigit then falls back to the
  // first slot holding a number.
  if (main.size() == 1 && main[0] >= u'0' && main[0] < u'0' + static_cast<int>(kPhoneSlotCount))
    contact.main = static_cast<PhoneSlot>(main[0] - u'0');
  // Values after the sixth number, such as the Group of a phone line, are ignored.
  for (std::size_t i = 0; i < kPhoneSlotCount && first + 3 + i < values.size(); ++i)
    contact.numbers[i] = AsciiOf(values[first + 3 + i]);
  return contact;
}

std::u16string Shortened(std::u16string_view text, std::size_t units) {
  if (text.size() <= units) return std::u16string(text);
  // Never half a surrogate pair.
  if (IsHighSurrogate(text[units - 1])) --units;
  return std::u16string(text.substr(0, units));
}

// Line feeds and tabs of a name become spaces (the phone shows one line);
// no space is left at either end.
std::u16string OneLine(std::u16string text) {
  for (auto& c : text)
    if (c < 0x20) c = u' ';
  const auto first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

enum class NumberKind { kOther, kHome, kWork, kMobile, kSecondMobile, kFax, kPager };

bool HasType(const VCardNumber& number, std::string_view type) {
  return std::find(number.types.begin(), number.types.end(), type) != number.types.end();
}

// A number with several types goes where a caller is least likely to be
// wrong: a fax or pager is never dialled as a voice line.
NumberKind KindOf(const VCardNumber& number) {
  // Our own files name the second mobile, so that it reads back into its
  // slot even when the first is empty.
  if (number.slot == "MOBILE2") return NumberKind::kSecondMobile;
  // The order of these tests decides for numbers with several types: WORK with FAX is a fax, WORK
  // with CELL is a mobile.
  if (HasType(number, "FAX")) return NumberKind::kFax;
  if (HasType(number, "PAGER")) return NumberKind::kPager;
  if (HasType(number, "CELL") || HasType(number, "MOBILE") || HasType(number, "IPHONE")) return NumberKind::kMobile;
  if (HasType(number, "WORK")) return NumberKind::kWork;
  if (HasType(number, "HOME")) return NumberKind::kHome;
  return NumberKind::kOther;
}

// The slots a kind may fill, in the order Place tries them. kOther has none of its own, so such a
// number waits for the second pass of TakeNumbers.
std::vector<PhoneSlot> SlotsOf(NumberKind kind) {
  switch (kind) {
    case NumberKind::kHome: return {PhoneSlot::kHome};
    case NumberKind::kWork: return {PhoneSlot::kOffice};
    case NumberKind::kMobile: return {PhoneSlot::kMobile1, PhoneSlot::kMobile2};
    case NumberKind::kSecondMobile: return {PhoneSlot::kMobile2};
    case NumberKind::kFax: return {PhoneSlot::kFax};
    case NumberKind::kPager: return {PhoneSlot::kPager};
    case NumberKind::kOther: return {};
  }
  return {};
}

// Preferred numbers first (the lowest PREF), then file order.
bool PreferredFirst(int a, int b) {
  // Zero or less means no preference and sorts after every positive value. Two such entries
  // compare as equal, which the stable sort needs to keep their file order.
  if ((a > 0) != (b > 0)) return a > 0;
  return a > 0 && a < b;
}

struct CleanNumber {
  std::string digits;
  NumberKind kind;
  int preference;
  // Points into the card, so that a number found to have no slot later is reported with its
  // original text.
  const VCardNumber* source;
};

// Maps a single card. It keeps a reference to the card, which must outlive it, and Run moves the
// result out, so an object serves for one run.
class CardMapper {
 public:
  explicit CardMapper(const VCard& card) : card_(card), name_(DisplayName(card)) {}

  CardMapping Run() {
    PhoneContact contact;
    contact.name = OneLine(name_);
    // Tested after OneLine, so a name of nothing but spaces or control characters also counts as
    // missing.
    if (contact.name.empty()) {
      Note(CardOutcomeKind::kCardWithoutName, {});
      return std::move(mapping_);
    }
    if (contact.name.size() > csv::kMaxNameUnits) {
      Note(CardOutcomeKind::kNameShortened, contact.name);
      // The cut can leave a space at the end, hence the second OneLine.
      contact.name = OneLine(Shortened(contact.name, csv::kMaxNameUnits));
    }
    TakeEmail(contact);
    TakeNumbers(contact);
    const bool hasNumber =
        std::any_of(contact.numbers.begin(), contact.numbers.end(), [](const auto& n) { return !n.empty(); });
    if (contact.email.empty() && !hasNumber) {
      Note(CardOutcomeKind::kCardWithoutData, {});
      return std::move(mapping_);
    }
    mapping_.contact = std::move(contact);
    return std::move(mapping_);
  }

 private:
  void Note(CardOutcomeKind kind, std::u16string value) {
    mapping_.outcomes.push_back({card_.numberInFile, name_, kind, std::move(value)});
  }

  // The address as the phone takes it, or nullopt.
  static std::optional<std::u16string> PhoneAddress(std::u16string_view address, bool& lowered) {
    // The length is tested before the pattern match because IsEmailAddress expects its callers to
    // bound it.
    if (address.size() > csv::kMaxEmailUnits) return std::nullopt;
    std::string ascii;
    for (const char16_t c : address) {
      if (c >= 0x80) return std::nullopt;
      // Capitals are lowered before the match, since the pattern accepts small letters only.
      // `lowered` is set only when an address is returned.
      ascii += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    if (!IsEmailAddress(ascii)) return std::nullopt;
    const std::u16string lower(ascii.begin(), ascii.end());
    lowered = lower != address;
    return lower;
  }

  void TakeEmail(PhoneContact& contact) {
    std::vector<const VCardEmail*> emails;
    for (const auto& email : card_.emails) emails.push_back(&email);
    std::stable_sort(emails.begin(), emails.end(), [](const VCardEmail* a, const VCardEmail* b) {
      return PreferredFirst(a->preference, b->preference);
    });
    for (const VCardEmail* email : emails) {
      bool lowered = false;
      // Once an address is held, later ones are not even checked and are listed as left out. A
      // preferred address that fails the check makes way for the next one.
      const auto address = contact.email.empty() ? PhoneAddress(email->address, lowered) : std::nullopt;
      if (!address) {
        Note(CardOutcomeKind::kEmailLeftOut, email->address);
        continue;
      }
      if (lowered) Note(CardOutcomeKind::kEmailLowercased, email->address);
      contact.email = *address;
    }
  }

  // Numbers keep their file order (so that a file we wrote reads back slot
  // for slot); the most preferred one placed becomes Main.
  void TakeNumbers(PhoneContact& contact) {
    std::vector<CleanNumber> numbers;
    for (const auto& number : card_.numbers) {
      auto digits = CleanVCardNumber(number.text);
      if (!digits) {
        Note(CardOutcomeKind::kNumberLeftOut, number.text);
        continue;
      }
      numbers.push_back({std::move(*digits), KindOf(number), number.preference, &number});
    }
    // Holds pointers into `numbers`, which must not grow from here on.
    std::vector<const CleanNumber*> waiting;
    // Typed numbers claim their own slots before any leftover takes a free one. Of three CELL
    // numbers, two fill Mobile1 and Mobile2, and the third gets Home if no HOME number took it.
    for (const auto& number : numbers)
      if (!Place(contact, number, SlotsOf(number.kind))) waiting.push_back(&number);
    static const std::vector<PhoneSlot> kAnySlot = {PhoneSlot::kHome,    PhoneSlot::kOffice, PhoneSlot::kMobile1,
                                                    PhoneSlot::kMobile2, PhoneSlot::kFax,    PhoneSlot::kPager};
    for (const CleanNumber* number : waiting)
      if (!Place(contact, *number, kAnySlot)) Note(CardOutcomeKind::kNumberLeftOut, number->source->text);
  }

  // Puts the number into the first free slot of `slots`; true when placed.
  bool Place(PhoneContact& contact, const CleanNumber& number, const std::vector<PhoneSlot>& slots) {
    for (const PhoneSlot slot : slots) {
      auto& held = contact.numbers[static_cast<std::size_t>(slot)];
      // An empty string marks a free slot; this works because CleanVCardNumber never returns an
      // empty number.
      if (!held.empty()) continue;
      held = number.digits;
      // The lowest positive preference wins and a tie keeps the number placed earlier. With WORK
      // at 2 and then CELL at 1, Main moves from Office to Mobile1. Without any preference, Main
      // stays unset.
      if (number.preference > 0 && (mainPreference_ == 0 || number.preference < mainPreference_)) {
        contact.main = slot;
        mainPreference_ = number.preference;
      }
      return true;
    }
    return false;
  }

  const VCard& card_;
  const std::u16string name_;
  CardMapping mapping_;
  // Preference of the number that is Main now; 0 while none has been chosen.
  int mainPreference_ = 0;
};

bool IsNumberSpacing(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'.' || c == u'(' || c == u')' || c == u'-' || c == 0x00A0;
}

}  // namespace

int MainDigit(const PhoneContact& contact) {
  if (contact.main && !contact.numbers[static_cast<std::size_t>(*contact.main)].empty())
    return static_cast<int>(*contact.main);
  for (std::size_t i = 0; i < kPhoneSlotCount; ++i)
    if (!contact.numbers[i].empty()) return static_cast<int>(i);
  return 0;
}

std::string ContactRecordText(int rowNumber, const PhoneContact& contact) {
  std::string record = std::to_string(rowNumber) + ",";
  record += QuotedHex(contact.name) + ",";
  record += (contact.email.empty() ? std::string("\"\"") : QuotedHex(contact.email)) + ",";
  record += std::to_string(MainDigit(contact)) + ",";
  // Empty slots still write their comma, so a number's position tells its slot.
  for (const auto& number : contact.numbers) record += number + ",";
  return record;
}

std::optional<PhoneContact> ContactFromRecord(std::string_view record) {
  const auto values = CutValues(std::u16string(record.begin(), record.end()));
  // Index 1 skips the row number that a record starts with.
  return ContactFromValues(values, 1);
}

std::optional<PhoneContact> ContactFromPhoneLine(std::u16string_view line) {
  return ContactFromValues(CutValues(line), 0);
}

std::optional<std::string> CleanVCardNumber(std::u16string_view text) {
  static constexpr std::u16string_view kTelScheme = u"tel:";
  if (text.size() >= kTelScheme.size()) {
    std::u16string head(text.substr(0, kTelScheme.size()));
    for (auto& c : head)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (head == kTelScheme) {
      text.remove_prefix(kTelScheme.size());
      // Parameters are cut only behind the prefix; elsewhere a semicolon rejects the number.
      // "tel:+1-23;ext=4" becomes "+123".
      text = text.substr(0, text.find(u';'));  // ;ext=, ;phone-context=
    }
  }
  std::string digits;
  for (const char16_t c : text) {
    if (IsNumberSpacing(c)) continue;
    // A plus sign is accepted only before the first kept character: "(+1" passes, "1+2" does not.
    const bool allowed = (c >= u'0' && c <= u'9') || c == u'#' || c == u'*' || (c == u'+' && digits.empty());
    if (!allowed) return std::nullopt;
    digits += static_cast<char>(c);
  }
  if (digits.empty() || digits == "+" || digits.size() > csv::kMaxPhoneBytes) return std::nullopt;
  return digits;
}

std::string ContactCsvRowText(int rowNumber, const PhoneContact& contact, bool* changed) {
  static constexpr const char* kMainNames[kPhoneSlotCount] = {"Home", "Office", "Mobile1", "Mobile2", "Fax", "Pager"};
  auto text = [changed](std::u16string value) {
    std::replace(value.begin(), value.end(), u',', u' ');
    const auto strict = platform::TryWideToAnsi(value, platform::AnsiCodePage());
    // Characters the code page cannot hold also count as a change; the row then gets the text as
    // WideToAnsi converts it.
    if (!strict && changed) *changed = true;
    return strict ? *strict : platform::WideToAnsi(value);
  };
  // Must run before the `text` calls below, which can only set `changed` to true; later it would
  // overwrite their result.
  if (changed)
    *changed = contact.name.find(u',') != std::u16string::npos || contact.email.find(u',') != std::u16string::npos;
  std::string row = std::to_string(rowNumber) + "," + text(contact.name) + "," + text(contact.email) + ",";
  row += kMainNames[MainDigit(contact)] + std::string(",");
  // `number` is a copy, so writing "+12" as "P12" leaves the contact as it was.
  for (std::string number : contact.numbers) {
    if (!number.empty() && number.front() == '+') number.front() = 'P';
    row += number + ",";
  }
  // Ten columns are already closed by their commas; this one closes the empty Group, the eleventh.
  return row + ",";
}

CardMapping MapCardToContact(const VCard& card) { return CardMapper(card).Run(); }

ContactBookMapping MapCardsToContacts(const std::vector<VCard>& cards) {
  ContactBookMapping book;
  for (const auto& card : cards) {
    CardMapping mapping = MapCardToContact(card);
    // Only a card that would become a contact meets the limit; one without a name or data keeps
    // its own outcome.
    if (mapping.contact && book.contacts.size() >= static_cast<std::size_t>(csv::kMaxContacts)) {
      // Only that it is left out matters now.
      mapping.outcomes = {{card.numberInFile, DisplayName(card), CardOutcomeKind::kCardBeyondLimit, {}}};
      mapping.contact.reset();
    }
    if (mapping.contact) book.contacts.push_back(std::move(*mapping.contact));
    // Moving the contact out leaves the optional engaged, so this test still tells whether the
    // card was taken. The size after the push is the 1-based number: good, nameless, good gives 1,
    // 0, 2.
    book.contactOfCard.push_back(mapping.contact ? static_cast<int>(book.contacts.size()) : 0);
    for (auto& outcome : mapping.outcomes) book.outcomes.push_back(std::move(outcome));
  }
  return book;
}

}  // namespace zr::contactdeck
