#include "contactdeck/data/HexText.h"

#include "platform/codepage/CodePage.h"

namespace zr::contactdeck {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastEncodableCodePoint = 0xEFFFF;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text as a UTF-8 round trip leaves it: unpaired surrogates become
// U+FFFD; decoding stops before a code point above U+EFFFF. The result is
// padded with zero units to the input's length.
std::u16string NormalisedUnits(std::u16string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      if (codePoint > kLastEncodableCodePoint) break;
      units += unit;
      units += text[i + 1];
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      units += kReplacementCharacter;
    } else {
      units += unit;
    }
  }
  units.resize(text.size(), u'\0');
  return units;
}

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

}  // namespace

std::u16string EncodeHexText(std::u16string_view text) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  hex.reserve(text.size() * 4);
  for (const char16_t unit : NormalisedUnits(text))
    for (int shift = 12; shift >= 0; shift -= 4) hex += kDigits[(unit >> shift) & 0xF];
  return hex;
}

std::u16string HexUnits(std::u16string_view hex) {
  std::u16string units;
  for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
    char16_t unit = 0;
    for (std::size_t k = 0; k < 4; ++k) unit = static_cast<char16_t>((unit << 4) | HexDigitValue(hex[i + k]));
    // A zero unit ends the text as it would end a C string; no NUL byte
    // ever reaches a CSV file.
    if (unit == 0) break;
    units += unit;
  }
  return units;
}

std::string DecodeHexText(std::u16string_view hex) {
  const std::u16string units = HexUnits(hex);
  std::u16string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= units.size() || !IsLowSurrogate(units[i + 1])) break;
      text += unit;
      text += units[++i];
    } else if (IsLowSurrogate(unit)) {
      break;
    } else {
      text += unit;
    }
  }
  return platform::WideToAnsi(text);
}

}  // namespace zr::contactdeck
