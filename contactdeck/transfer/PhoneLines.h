#pragma once
// The phone's contact and group list lines as they become CSV rows: cutting
// a line into values and converting each value. Pure logic; the written
// text is in the ANSI code page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::contactdeck {

// Cuts a phone line at its commas. A trailing comma adds no value; two
// adjacent commas give an empty value.
std::vector<std::u16string> CutPhoneLine(std::u16string_view line);

// The decimal number that `text` starts with (digits only, no sign); 0 when
// it starts with none. Numbers beyond the 32-bit range stay at its top.
std::int32_t LeadingNumber(std::u16string_view text);
std::int32_t LeadingNumber(std::string_view text);

// A phone number as the CSV file shows it: '-' before the last four digits
// and before the four preceding those ("0312345678" -> "03-1234-5678"). A
// leading 'P' (the plus sign) does not count; numbers with '#' or '*' stay
// as they are.
std::string GroupedPhoneNumber(std::string_view number);

// Value `index` (0 Name ... 9 Group) of a contact line as written to the
// contact CSV file: quoted hex text decoded, Main named, numbers grouped.
std::string ContactValueText(std::size_t index, std::u16string_view value);

// A value of a group line as written to the group CSV file: quoted hex text
// decoded; a number (the zero-based ringtone) written plus one.
std::string GroupValueText(std::u16string_view value);

// The whole CSV row of a phone line: "<row>," then every value and a comma.
std::string ContactRowText(std::int32_t row, std::u16string_view line);
std::string GroupRowText(std::int32_t row, std::u16string_view line);

}  // namespace zr::contactdeck
