/*
 * Orders serial port names by their numbers rather than their characters and finds the current
 * port in such a list. Sorting builds a SortKey for both names at each comparison, while the
 * lookup strips the device prefix from the wanted name before comparing.
 */
#include "upgrader/ui/PortNameOrder.h"

#include <algorithm>
#include <tuple>

namespace zr::upgrader {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal value of a run of digits; long runs saturate instead of wrapping.
unsigned long long Value(std::u16string_view digits) {
  // The cap leaves room for one more step: ten times it plus 9 still fits in 64 bits.
  constexpr unsigned long long kCap = 1'000'000'000'000ULL;
  unsigned long long v = 0;
  for (char16_t c : digits) v = std::min(v * 10 + static_cast<unsigned>(c - u'0'), kCap);
  return v;
}

// The number that follows the first three characters; 0 when none does.
unsigned long long NumberAfterPrefix(std::u16string_view name) {
  if (name.size() <= 3) return 0;
  const std::u16string_view rest = name.substr(3);
  const auto end = std::find_if_not(rest.begin(), rest.end(), IsDigit);
  return Value(rest.substr(0, static_cast<std::size_t>(end - rest.begin())));
}

// `stem` points into the name it was made from, so a key must not outlive that string.
struct SortKey {
  unsigned long long afterPrefix;
  std::u16string_view stem;  // the name without its trailing digits
  unsigned long long trailing;
  auto Tied() const { return std::tie(afterPrefix, stem, trailing); }
};

// "COM10" gives (10, "COM", 10) and "ttyUSB10" gives (0, "ttyUSB", 10), since the text after "tty"
// starts with no digit.
SortKey KeyOf(std::u16string_view name) {
  std::size_t stemLength = name.size();
  while (stemLength > 0 && IsDigit(name[stemLength - 1])) --stemLength;
  return {NumberAfterPrefix(name), name.substr(0, stemLength), Value(name.substr(stemLength))};
}

}  // namespace

void SortPortNames(std::vector<std::u16string>& names) {
  // "COM1" and "COM01" have equal keys; the stable sort leaves them in the order they came.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::u16string& a, const std::u16string& b) { return KeyOf(a).Tied() < KeyOf(b).Tied(); });
}

// The first character alone decides, and a name shorter than the prefix becomes empty. The result
// is a view into the argument.
std::u16string_view WithoutDevicePrefix(std::u16string_view name) {
  constexpr std::size_t kPrefixLength = 4;  // "\\.\"
  if (name.empty() || name.front() != u'\\') return name;
  return name.substr(std::min(kPrefixLength, name.size()));
}

std::optional<std::size_t> PortIndexOf(const std::vector<std::u16string>& names, std::u16string_view current) {
  if (names.empty()) return std::nullopt;
  // The match is exact and case-sensitive, and only `current` loses its prefix; entries are
  // compared as they stand.
  const auto it = std::find(names.begin(), names.end(), WithoutDevicePrefix(current));
  return it == names.end() ? 0 : static_cast<std::size_t>(it - names.begin());
}

}  // namespace zr::upgrader
