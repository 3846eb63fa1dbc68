#pragma once
// The bilingual messages of the CSV check results.

#include <string>

namespace zr::contactdeck {

// The text shown for a check result code: line feeds, the "Error: " prefix
// of the language and the message with `lineNumber` filled in. Unknown
// codes give an empty text.
std::u16string CsvErrorText(int code, int lineNumber, bool japanese);

}  // namespace zr::contactdeck
