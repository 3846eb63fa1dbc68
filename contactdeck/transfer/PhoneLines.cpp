/*
 * Turns one line of the phone's contact or group list into a CSV row. The row functions cut the
 * line at its commas, convert each value by its quotes and, for contacts, its position, then join
 * the results behind the row number. Nothing is kept between calls.
 */
#include "contactdeck/transfer/PhoneLines.h"

#include "contactdeck/data/HexText.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <limits>

namespace zr::contactdeck {
namespace {

// Indexed by the digit the phone sends: "2" gives Mobile1.
constexpr const char* kMainNames[] = {"Home", "Office", "Mobile1", "Mobile2", "Fax", "Pager"};
constexpr std::size_t kMainValueIndex = 2;

std::u16string WithoutQuotes(std::u16string_view value) {
  std::u16string out;
  for (const char16_t c : value)
    if (c != u'"') out.push_back(c);
  return out;
}

template <typename Char>
std::int32_t LeadingNumberOf(std::basic_string_view<Char> text) {
  std::int64_t number = 0;
  for (const Char c : text) {
    if (c < '0' || c > '9') break;
    // Clamping at every digit keeps the 64-bit product small, so even a very long run of digits
    // cannot overflow.
    number = std::min<std::int64_t>(number * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
  }
  return static_cast<std::int32_t>(number);
}

std::string MainName(std::string_view digit) {
  for (std::size_t i = 0; i < std::size(kMainNames); ++i)
    if (digit.size() == 1 && digit[0] == static_cast<char>('0' + i)) return kMainNames[i];
  return {};
}

}  // namespace

std::vector<std::u16string> CutPhoneLine(std::u16string_view line) {
  std::vector<std::u16string> values;
  std::u16string_view rest = line;
  // "a,,b," gives "a", "" and "b": the final comma leaves nothing to cut, which ends the loop.
  while (!rest.empty()) {
    const auto comma = rest.find(u',');
    if (comma == 0) {
      values.emplace_back();
      rest.remove_prefix(1);
    } else if (comma == std::u16string_view::npos) {
      values.emplace_back(rest);
      rest = {};
    } else {
      values.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
  }
  return values;
}

std::int32_t LeadingNumber(std::u16string_view text) { return LeadingNumberOf(text); }
std::int32_t LeadingNumber(std::string_view text) { return LeadingNumberOf(text); }

std::string GroupedPhoneNumber(std::string_view number) {
  std::string text(number);
  if (text.find_first_of("#*") != std::string::npos) return text;
  std::size_t digits = text.size();
  // Only the digit count leaves out the 'P'; the insert positions count from the end and need no
  // correction. "P1234" has four digits and gets no dash, while "P821012345678" becomes
  // "P8210-1234-5678".
  if (text.find('P') != std::string::npos) --digits;
  if (digits > 4) text.insert(text.size() - 4, 1, '-');
  // The first dash moved the four digits before it one place to the left.
  if (digits > 8) text.insert(text.size() - 9, 1, '-');
  return text;
}

std::string ContactValueText(std::size_t index, std::u16string_view value) {
  // Quotes decide before the position does, so a quoted value is decoded as hex text in any
  // column.
  if (value.find(u'"') != std::u16string_view::npos) {
    const std::u16string hex = WithoutQuotes(value);
    return hex.empty() ? std::string() : DecodeHexText(hex);
  }
  if (value.empty()) return {};
  std::u16string plain(value);
  // The replacement comes before the grouping, which looks for 'P' and not for '+'.
  std::replace(plain.begin(), plain.end(), u'+', u'P');
  const std::string text = platform::WideToAnsi(plain);
  if (index == kMainValueIndex) return MainName(text);
  return GroupedPhoneNumber(text);
}

std::string GroupValueText(std::u16string_view value) {
  // The sum is made in 64 bits because LeadingNumber can return the 32-bit maximum. An empty value
  // counts as 0 and is written as "1".
  if (value.find(u'"') == std::u16string_view::npos) return std::to_string(std::int64_t{LeadingNumber(value)} + 1);
  const std::u16string hex = WithoutQuotes(value);
  return hex.empty() ? std::string() : DecodeHexText(hex);
}

std::string ContactRowText(std::int32_t row, std::u16string_view line) {
  std::string text = std::to_string(row) + ",";
  const auto values = CutPhoneLine(line);
  // Empty values keep their comma, so columns stay aligned: row 3 with ",,2,0312345678" gives
  // "3,,,Mobile1,03-1234-5678,".
  for (std::size_t i = 0; i < values.size(); ++i) text += ContactValueText(i, values[i]) + ",";
  return text + "\n";
}

std::string GroupRowText(std::int32_t row, std::u16string_view line) {
  std::string text = std::to_string(row) + ",";
  for (const auto& value : CutPhoneLine(line)) text += GroupValueText(value) + ",";
  return text + "\n";
}

}  // namespace zr::contactdeck
