#pragma once
// The upgrader's string table: every text the upgrader shows is referred to
// by its number (message boxes, the status line, window titles).

#include <string>
#include <vector>

namespace zr::upgrader {

// The text with number `id`; nullptr when the table has none.
const char16_t* FindUpgraderText(int id);

// The text with number `id`; empty when the table has none.
std::u16string UpgraderText(int id);

// Every number in the table, ascending.
std::vector<int> UpgraderTextIds();

// Number of the text shown in place of an unknown one.
constexpr int kTextUnknownError = 168;

}  // namespace zr::upgrader
