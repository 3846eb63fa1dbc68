/*
 * Checks the lines of the contact and group CSV files and turns each good row into the
 * comma-separated record for the phone. Header and row checks cut their line with CsvColumnCutter,
 * from left to right, and return the code of the first column that fails, so the order of the
 * checks decides which error the user sees. Names and emails go into the record as quoted hex
 * text, phone numbers as cleaned ASCII. The functions share no state, and a row check writes
 * `record` only when it succeeds.
 */
#include "contactdeck/data/CsvRows.h"

#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/EmailPattern.h"
#include "contactdeck/data/HexText.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zr::contactdeck {

const char* const kContactCsvHeader = "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group";
const char* const kGroupCsvHeader = "Index,Name,Ringtone";

namespace {

// Upper case, because the header column is upper-cased before it is compared.
constexpr std::array<const char*, kContactHeaderColumns> kContactHeaderNames = {
    "INDEX", "NAME", "EMAIL", "MAIN", "HOME", "OFFICE", "MOBILE1", "MOBILE2", "FAX", "PAGER", "GROUP"};
// Matched to the names by position. Main is the fourth column but has code 12031, so the codes
// cannot be computed from the column index.
constexpr std::array<int, kContactHeaderColumns> kContactHeaderCodes = {csv::kContactHeaderIndex,
                                                                        csv::kContactHeaderName,
                                                                        csv::kContactHeaderEmail,
                                                                        csv::kContactHeaderMain,
                                                                        12024,
                                                                        12025,
                                                                        12026,
                                                                        12027,
                                                                        12028,
                                                                        12029,
                                                                        12030};
constexpr std::array<const char*, kGroupColumns> kGroupHeaderNames = {"INDEX", "NAME", "RINGTONE"};
constexpr std::array<int, kGroupColumns> kGroupHeaderCodes = {csv::kGroupHeaderIndex, csv::kGroupHeaderName,
                                                              csv::kGroupHeaderRingtone};
// The six phone columns in file order; Main names them the same way.
constexpr std::size_t kPhoneColumns = 6;
// The position matters beyond the lookup: it is the main digit written to the record and indexes
// the row's phone numbers.
constexpr std::array<const char*, kPhoneColumns> kMainNames = {"HOME", "OFFICE", "MOBILE1", "MOBILE2", "FAX", "PAGER"};

// Changes a to z only, independent of the locale. The result serves for comparison and is not
// stored.
std::string UpperAscii(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
int CheckHeader(std::string_view line, const std::array<const char*, N>& names, const std::array<int, N>& codes) {
  CsvColumnCutter cutter(line);
  std::string column;
  // An empty line would pass, since the cutter yields no column, so the loaders test for that
  // first. Columns after the last expected one are ignored.
  for (std::size_t i = 0; i < N && cutter.Next(column); ++i)
    if (UpperAscii(column) != names[i]) return codes[i];
  return csv::kOk;
}

// UTF-16 length of ANSI text, as the lenient system conversion counts it.
std::size_t WideLength(std::string_view text) { return platform::AnsiToWide(text).size(); }

// Empty when the bytes are not valid in the code page, where the lenient conversion would still
// give a text.
std::optional<std::u16string> StrictWide(std::string_view text) {
  return platform::TryAnsiToWide(text, platform::AnsiCodePage());
}

std::string AsciiOf(std::u16string_view hex) { return std::string(hex.begin(), hex.end()); }

// Quotes by insert and push_back: literal + string trips GCC 12's bogus
// -Wrestrict in optimised builds (GCC bug 105329).
std::string QuotedHex(std::u16string_view text) {
  std::string quoted = AsciiOf(EncodeHexText(text));
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

// Checks a Name column: 0 and the quoted hex form, or a failure code.
int CheckName(const std::string& name, int emptyCode, int tooLongCode, int unreadableCode, std::string& hex) {
  if (name.empty()) return emptyCode;
  // Counts UTF-16 units, so 30 pass and 31 fail. As this comes before the strict conversion, a
  // name that is both too long and unreadable is reported as too long.
  if (WideLength(name) > csv::kMaxNameUnits) return tooLongCode;
  const auto wide = StrictWide(name);
  if (!wide) return unreadableCode;
  hex = QuotedHex(*wide);
  return csv::kOk;
}

// Removes one leading apostrophe (a spreadsheet's text marker).
void DropLeadingApostrophe(std::string& value) {
  if (!value.empty() && value.front() == '\'') value.erase(0, 1);
}

// Cleans a phone column in place; 0, or which check failed.
enum class PhoneCheck { kOk, kTooLong, kFormat };
PhoneCheck CleanPhoneNumber(std::string& number) {
  DropLeadingApostrophe(number);
  // Hyphens go before the length check, so they do not count towards the 32 bytes. A column of
  // hyphens alone becomes empty and passes as blank.
  number.erase(std::remove(number.begin(), number.end(), '-'), number.end());
  if (number.size() > csv::kMaxPhoneBytes) return PhoneCheck::kTooLong;
  if (number.empty()) return PhoneCheck::kOk;
  // A leading p or P stands for the plus sign: "p81-3-1234" ends as "+8131234". A plus anywhere
  // else fails the check below.
  if (number.front() == 'p' || number.front() == 'P') number.front() = '+';
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (!(IsDigit(c) || c == '#' || c == '*' || (c == '+' && i == 0))) return PhoneCheck::kFormat;
  }
  return PhoneCheck::kOk;
}

std::size_t CommaCount(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
}

}  // namespace

bool CsvColumnCutter::Next(std::string& column) {
  // A trailing comma leaves the rest empty and ends the columns: "a," yields "a" and then false,
  // while "a,b" yields "a" and then "b" on each further call.
  if (rest_.empty()) return false;
  const auto comma = rest_.find(',');
  if (comma == std::string_view::npos) {
    column.assign(rest_);
    return true;
  }
  column.assign(rest_.substr(0, comma));
  rest_.remove_prefix(comma + 1);
  return true;
}

int CheckContactHeader(std::string_view line) { return CheckHeader(line, kContactHeaderNames, kContactHeaderCodes); }

int CheckGroupHeader(std::string_view line) { return CheckHeader(line, kGroupHeaderNames, kGroupHeaderCodes); }

// A name alone is not enough: the row also needs an email or a phone number. The Group column is
// checked in the header but not read here.
int CheckContactRow(std::string_view line, int rowNumber, std::string& record, bool truncated) {
  if (line.empty()) return csv::kContactNoValidData;
  // A line cut short inside its first ten columns cannot be judged: none of
  // its data is trusted.
  if (truncated && CommaCount(line) < kContactDataColumns) return csv::kContactNoValidData;

  CsvColumnCutter cutter(line);
  std::string column;
  cutter.Next(column);  // Index: the record carries the row's own number.

  std::string hexName = "\"\"";
  // Stays as the quoted empty text when the email column is blank, so the record keeps its field.
  std::string hexEmail = "\"\"";
  bool holdsData = false;
  int mainColumn = -1;
  int firstNonEmptyPhone = -1;
  std::array<std::string, kPhoneColumns> phones;

  if (cutter.Next(column)) {
    if (const int code =
            CheckName(column, csv::kContactNameEmpty, csv::kContactNameTooLong, csv::kContactNameUnreadable, hexName))
      return code;
  }
  if (cutter.Next(column)) {
    // The byte bound keeps the pattern match on short input whatever the
    // code page (no code page needs more than four bytes per code unit).
    if (column.size() > 4 * csv::kMaxEmailUnits || WideLength(column) > csv::kMaxEmailUnits)
      return csv::kContactEmailTooLong;
    if (!column.empty()) {
      if (!IsEmailAddress(column)) return csv::kContactEmailFormat;
      holdsData = true;
      hexEmail = QuotedHex(platform::AnsiToWide(column));
    }
  }
  if (cutter.Next(column)) {
    if (column.size() > csv::kMaxMainBytes) return csv::kContactMainTooLong;
    if (!column.empty()) {
      const auto found = std::find(kMainNames.begin(), kMainNames.end(), UpperAscii(column));
      if (found == kMainNames.end()) return csv::kContactMainFormat;
      mainColumn = static_cast<int>(found - kMainNames.begin());
    }
  }
  for (std::size_t i = 0; i < kPhoneColumns && cutter.Next(column); ++i) {
    switch (CleanPhoneNumber(column)) {
      // The failure codes run in column order, so the offset picks the column: Mobile1 has i = 2
      // and gives 12006 when too long and 12013 for a bad format.
      case PhoneCheck::kTooLong: return csv::kContactHomeTooLong + static_cast<int>(i);
      case PhoneCheck::kFormat: return csv::kContactHomeFormat + static_cast<int>(i);
      case PhoneCheck::kOk: break;
    }
    if (!column.empty()) {
      holdsData = true;
      if (firstNonEmptyPhone < 0) firstNonEmptyPhone = static_cast<int>(i);
    }
    phones[i] = column;
  }
  if (!holdsData) return csv::kContactNoValidData;

  // The chosen Main counts only if that number is filled in; otherwise the first filled number is
  // used. Main "Fax" with just Office filled gives 1, and a row with an email but no number gives
  // 0.
  int mainDigit = firstNonEmptyPhone < 0 ? 0 : firstNonEmptyPhone;
  if (mainColumn >= 0 && !phones[static_cast<std::size_t>(mainColumn)].empty()) mainDigit = mainColumn;

  // Contact 3 with just an Office number of 0312345678 ends in 1,,0312345678,,,,, after its name
  // and email. Blank numbers keep their comma, so the record has six phone fields in fixed places.
  record = std::to_string(rowNumber) + "," + hexName + "," + hexEmail + "," + std::to_string(mainDigit) + ",";
  for (const auto& phone : phones) record += phone + ",";
  return csv::kOk;
}

// Unlike a contact row, an empty line is valid here and gives an empty record.
int CheckGroupRow(std::string_view line, int groupIndex, std::string& record, bool truncated) {
  if (line.empty()) {
    record.clear();
    return csv::kOk;
  }
  // A line cut short inside its three columns: the cut column is overlong.
  if (truncated) {
    const std::size_t commas = CommaCount(line);
    // Fewer than two commas mean the cut fell in the index or name, and exactly two mean it fell
    // in the ringtone. With three or more the needed columns are complete and the row is checked
    // as usual.
    if (commas < 2) return csv::kGroupNameTooLong;
    if (commas < kGroupColumns) return csv::kGroupRingtoneTooLong;
  }

  CsvColumnCutter cutter(line);
  std::string column;
  cutter.Next(column);  // Index: the record carries the row's own index.
  std::string built = std::to_string(groupIndex) + ",";

  // Fields are added only as far as the line goes: "1," for group 0 gives just "0,", and a line
  // that ends with the comma after the name gets no ringtone field.
  if (cutter.Next(column)) {
    std::string hexName;
    if (const int code =
            CheckName(column, csv::kGroupNameEmpty, csv::kGroupNameTooLong, csv::kGroupNameUnreadable, hexName))
      return code;
    built += hexName + ",";
    if (cutter.Next(column)) {
      // Dropped before the length check, so an apostrophe followed by 14 still fits the two bytes.
      DropLeadingApostrophe(column);
      if (column.size() > csv::kMaxRingtoneBytes) return csv::kGroupRingtoneTooLong;
      std::string ringtone;
      if (!column.empty()) {
        if (!std::all_of(column.begin(), column.end(), IsDigit)) return csv::kGroupRingtoneNotDigits;
        // Cannot throw, since the column holds one or two digits here.
        const int value = std::stoi(column);
        if (value < 1 || value > 14) return csv::kGroupRingtoneOutOfRange;
        // The file counts ringtones from 1 and the record from 0, so "08" becomes 7 and 14 becomes
        // 13.
        ringtone = std::to_string(value - 1);
      }
      built += ringtone + ",";
    }
  }
  record = std::move(built);
  return csv::kOk;
}

}  // namespace zr::contactdeck
