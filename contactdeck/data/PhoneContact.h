#pragma once
// One contact as the phone keeps it, and the ways it is reached: from a
// vCard (what does not fit is listed, never dropped silently), from a phone
// record or a contact line the phone sends, and back to the phone's record
// text exactly as the CSV check builds it.

#include "contactdeck/data/VCardReader.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::contactdeck {

// The six number slots in the phone's (and the CSV file's) order; the Main
// digit of a record is the slot's index.
enum class PhoneSlot : int { kHome = 0, kOffice, kMobile1, kMobile2, kFax, kPager };
constexpr std::size_t kPhoneSlotCount = 6;

struct PhoneContact {
  std::u16string name;   // at most 30 UTF-16 units
  std::u16string email;  // at most 40 UTF-16 units, the phone's address form
  std::optional<PhoneSlot> main;
  std::array<std::string, kPhoneSlotCount> numbers;  // cleaned: 0-9 # * and a leading '+'

  bool operator==(const PhoneContact& other) const = default;
};

// The Main digit the record carries: the named slot when it holds a number,
// else the first slot that does, else 0 (Home).
int MainDigit(const PhoneContact& contact);

// The phone's record text: "n,"HEX name","HEX email",main,six numbers," —
// byte for byte what CheckContactRow builds for the same contact.
std::string ContactRecordText(int rowNumber, const PhoneContact& contact);

// Reads a record text back ("1,"0041","",0,123,,,,,,") or a contact line of
// the phone (the same values without the row number, Group last).
// Numbers missing at the end are empty; nullopt without name, email and
// main.
std::optional<PhoneContact> ContactFromRecord(std::string_view record);
std::optional<PhoneContact> ContactFromPhoneLine(std::u16string_view line);

// What happened to a part of a card that did not fit the phone as it was.
enum class CardOutcomeKind {
  kNameShortened,    // cut to 30 units
  kEmailLeftOut,     // over 40 units, not an address the phone takes, or a second address
  kEmailLowercased,  // the phone takes addresses in small letters only
  kNumberLeftOut,    // no free slot, over 32 characters, or not a number
  kCardWithoutName,  // no FN, N or ORG: the card is left out
  kCardWithoutData,  // neither a number nor an email: the card is left out
  kCardBeyondLimit,  // the 256th card and later: left out
};

struct CardOutcome {
  int cardNumber = 0;   // 1-based in the file
  std::u16string name;  // the card's name as the file has it
  CardOutcomeKind kind;
  std::u16string value;  // the email or number concerned, or the full name
};

struct CardMapping {
  std::optional<PhoneContact> contact;  // empty: the card is left out
  std::vector<CardOutcome> outcomes;
};

// Maps one card (see docs/vcard.md for the table).
CardMapping MapCardToContact(const VCard& card);

struct ContactBookMapping {
  std::vector<PhoneContact> contacts;  // at most 255, in file order
  std::vector<CardOutcome> outcomes;   // in file order
  std::vector<int> contactOfCard;      // per card: its 1-based contact, 0 when left out
};

// Maps every card; cards after the 255th contact are listed and left out.
ContactBookMapping MapCardsToContacts(const std::vector<VCard>& cards);

// A contact file row as the save writes it: the text in the ANSI code page,
// '+' written as 'P', Main by its name, an empty Group. A comma in the name
// or email would shift the row's columns (the file has no quoting) and
// becomes a space; `changed` tells.
std::string ContactCsvRowText(int rowNumber, const PhoneContact& contact, bool* changed = nullptr);

// Cleans a number the way a person writes one: spaces, dots, parentheses
// and dashes go, a "tel:" prefix and URI parameters go, a leading '+'
// stays. nullopt when the rest is not 1..32 characters of 0-9 # * and a
// leading '+'.
std::optional<std::string> CleanVCardNumber(std::u16string_view text);

}  // namespace zr::contactdeck
