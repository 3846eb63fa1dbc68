#pragma once
// Writes the phone's contacts as vCard 3.0: UTF-8, CR LF line ends, lines
// folded at 75 octets, text escaped. One card per contact with FN, N, EMAIL
// and each number with its type; Main carries PREF. Pure logic.

#include "contactdeck/data/PhoneContact.h"

#include <string>
#include <vector>

namespace zr::contactdeck {

std::string VCardText(const PhoneContact& contact);
std::string VCardText(const std::vector<PhoneContact>& contacts);

// One content line folded at 75 octets, never inside a UTF-8 sequence;
// each line of the result ends in CR LF.
std::string FoldedLine(std::string_view line);

}  // namespace zr::contactdeck
