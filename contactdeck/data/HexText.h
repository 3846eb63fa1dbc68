#pragma once
// The phone's text form: four uppercase hex digits per UTF-16 code unit.

#include <string>
#include <string_view>

namespace zr::contactdeck {

// "A" -> "0041", "あ" -> "3042"; a character above U+FFFF gives its
// surrogate pair.
std::u16string EncodeHexText(std::u16string_view text);

// The UTF-16 units of a phone hex value as they stand, up to the first zero
// unit (the phone pads with zeros); no code page in between. Characters other
// than hex digits count as 0; a trailing group of fewer than four characters
// is dropped.
std::u16string HexUnits(std::u16string_view hex);

// The readable text of a phone hex value, in the ANSI code page. Characters
// other than hex digits count as 0; a trailing group of fewer than four
// characters is dropped; an unpaired surrogate ends the text.
std::string DecodeHexText(std::u16string_view hex);

}  // namespace zr::contactdeck
