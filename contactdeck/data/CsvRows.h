#pragma once
// The contact and group CSV lines: cutting into columns, the checks of every
// header and row, and the phone record built from a good row. Pure logic on
// byte strings in the ANSI code page.

#include <string>
#include <string_view>

namespace zr::contactdeck {

extern const char* const kContactCsvHeader;  // "Index,Name,Email,...,Group"
extern const char* const kGroupCsvHeader;    // "Index,Name,Ringtone"

constexpr std::size_t kContactHeaderColumns = 11;
constexpr std::size_t kContactDataColumns = 10;
constexpr std::size_t kGroupColumns = 3;

// Takes the columns of one line. There is no quoting: every comma ends a
// column. When no comma is left, the column is the whole rest and the rest
// stays as it is, so a short row repeats its last value into the columns
// that follow.
class CsvColumnCutter {
 public:
  explicit CsvColumnCutter(std::string_view line) : rest_(line) {}
  // The next column; false once the rest is empty.
  bool Next(std::string& column);
  bool RestEmpty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// 0, or the code of the first header column that differs (upper-cased).
[[nodiscard]] int CheckContactHeader(std::string_view line);
[[nodiscard]] int CheckGroupHeader(std::string_view line);

// Checks one data row. On success returns 0 and sets `record`. `rowNumber`
// is the contact's 1-based number, `groupIndex` the group's 0-based index.
// `truncated` marks a line cut short by the reader's line limit.
[[nodiscard]] int CheckContactRow(std::string_view line, int rowNumber, std::string& record, bool truncated = false);
[[nodiscard]] int CheckGroupRow(std::string_view line, int groupIndex, std::string& record, bool truncated = false);

}  // namespace zr::contactdeck
