#pragma once
// Reads vCard files (versions 2.1, 3.0 and 4.0) into cards: the name, the
// email addresses and the phone numbers, which is all the phone keeps. Pure
// logic: bytes in, cards out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::contactdeck {

enum class VCardVersion { k21, k30, k40 };

struct VCardNumber {
  std::u16string text;             // as written; a 4.0 "tel:" URI included
  std::vector<std::string> types;  // upper-cased TYPE values (CELL, HOME, FAX ...)
  int preference = 0;              // 0: not preferred; 1 is the most preferred
  std::string slot;                // X-CONTACTDECK-SLOT, upper-cased: the slot our own files name
};

struct VCardEmail {
  std::u16string address;
  int preference = 0;
};

struct VCard {
  int numberInFile = 0;  // 1-based
  int firstLine = 0;     // line of its BEGIN:VCARD
  VCardVersion version = VCardVersion::k30;
  std::u16string formattedName;      // FN
  std::vector<std::u16string> name;  // N: family, given, additional, prefixes, suffixes
  std::u16string organization;       // first component of ORG
  std::vector<VCardEmail> emails;    // in file order
  std::vector<VCardNumber> numbers;  // in file order
};

// The name a person reads: FN; without it, the parts of N (family name
// first, without a space, when the text is Japanese); without either, ORG.
std::u16string DisplayName(const VCard& card);

// True for text holding kana or CJK ideographs.
bool IsJapaneseText(std::u16string_view text);

enum class VCardProblem {
  kNoCard,           // no BEGIN:VCARD in the file
  kTextOutsideCard,  // a line that is neither blank nor BEGIN:VCARD between cards
  kCardNotEnded,     // BEGIN:VCARD without END:VCARD
  kLineWithoutColon,
  kUnknownVersion,
  kUnknownCharset,
  kUnknownEncoding,
  kUnreadableText,  // bytes the card's character set cannot read
};

struct VCardError {
  VCardProblem problem = VCardProblem::kNoCard;
  int cardNumber = 0;       // 1-based; the card the line belongs to or precedes
  std::u16string cardName;  // as far as known when the problem was found
  int line = 0;             // 1-based line of the file
  std::string detail;       // the charset, encoding or version named
};

struct VCardReadResult {
  std::vector<VCard> cards;
  std::optional<VCardError> error;  // set: reading stopped there
};

struct VCardReadOptions {
  // Text without CHARSET that is not UTF-8 is read in this code page (2.1
  // files of Japanese phones often carry Shift_JIS without saying so).
  std::uint32_t fallbackCodePage = 65001;
};

[[nodiscard]] VCardReadResult ReadVCards(std::string_view bytes, const VCardReadOptions& options = {});

}  // namespace zr::contactdeck
