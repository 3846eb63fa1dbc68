#pragma once
// The bilingual texts of vCard files: why a file cannot be read, and what
// a card loses on its way to the phone.

#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardReader.h"

#include <string>
#include <vector>

namespace zr::contactdeck {

// The error box text: line feeds, the "Error: " prefix of the language and
// the problem with the card's number, its name when known, and the line.
std::u16string VCardErrorText(const VCardError& error, bool japanese);

// One outcome as a line: "card #3 (Ann Lee): number 12-AB left out".
std::u16string CardOutcomeText(const CardOutcome& outcome, bool japanese);

// The confirmation's account of a vCard file: how many cards become
// contacts, then the outcomes (at most `maxLines` of them, then how many
// more there are). Empty outcome lists give just the first line.
std::u16string VCardSummaryText(std::size_t contacts, const std::vector<CardOutcome>& outcomes, bool japanese,
                                std::size_t maxLines = 12);

}  // namespace zr::contactdeck
