#pragma once
// How the port dialog lists and matches serial port names.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// Sorts by the number that follows the first three characters ("COM2"
// before "COM10"). Names without a number there (Linux tty names such as
// "ttyUSB10") tie on it and are then ordered by the text before their
// trailing number and by that number, so ttyUSB2 comes before ttyUSB10.
void SortPortNames(std::vector<std::u16string>& names);

// A port name as the list shows it: a name beginning with a backslash
// carries the four-character device prefix "\\.\", which is removed.
std::u16string_view WithoutDevicePrefix(std::u16string_view name);

// Index of the entry equal to `current` (prefix removed); the first entry
// when none is equal; nullopt for an empty list.
std::optional<std::size_t> PortIndexOf(const std::vector<std::u16string>& names, std::u16string_view current);

}  // namespace zr::upgrader
