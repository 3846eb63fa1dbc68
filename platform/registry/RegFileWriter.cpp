/*
 * Turns a tree of keys into registry editor text, built wholly in UTF-16 and encoded only at the
 * end. FormatRegFile writes the header and walks the top-level keys; AppendKey writes one
 * bracketed block per key and recurses, and AppendValue picks the quoted, dword or hex form for
 * each value.
 */
#include "platform/registry/RegFileWriter.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>

namespace zr::platform {

namespace {

// Commas go between bytes only: 1 and 255 give "01,ff", and an empty list gives nothing after the
// colon.
void AppendHexBytes(std::u16string& out, const std::vector<std::uint8_t>& bytes) {
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (i) out.push_back(u',');
    out.push_back(static_cast<char16_t>(buf[0]));
    out.push_back(static_cast<char16_t>(buf[1]));
  }
}

std::u16string Ascii(const char* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

void AppendQuoted(std::u16string& out, std::u16string_view text) {
  out.push_back(u'"');
  for (char16_t c : text) {
    // Backslash and quote are the two characters escaped, so C:\a is written as C:\\a.
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
}

// Low byte first, with a terminating NUL unit added: "A" becomes 41 00 00 00.
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

void AppendValue(std::u16string& out, const RegValue& v) {
  if (v.name.empty()) {
    out.push_back(u'@');
  } else {
    AppendQuoted(out, v.name);
  }
  out.push_back(u'=');
  char buf[32];
  // The quoted form ends at the line; a NUL would end the text on import.
  const bool quotable = v.text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string::npos;
  if (v.type == kRegSz && quotable) {
    AppendQuoted(out, v.text);
  } else if (v.type == kRegDword && !v.dwordInBytes) {
    // Eight hex digits, zero-padded: 16 is written as dword:00000010. A DWORD held as raw bytes
    // takes the hex branch instead, which keeps its odd length.
    std::snprintf(buf, sizeof buf, "dword:%08x", v.number);
    out += Ascii(buf);
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    out += v.type == kRegBinary ? u"hex:" : Ascii(buf);
    // String types keep their data in text and the others in bytes, so the source depends on the
    // type.
    AppendHexBytes(out, (v.type == kRegSz || v.type == kRegExpandSz) ? Utf16LeBytes(v.text) : v.bytes);
  }
  out += u"\r\n";
}

void AppendKey(std::u16string& out, const RegKeyNode& node, const std::u16string& path) {
  out += u"[" + path + u"]\r\n";
  for (const auto& v : node.values) AppendValue(out, v);
  out += u"\r\n";
  // Subkeys follow their parent's block, each with its full path, since the format has no nesting.
  for (const auto& sub : node.subkeys) AppendKey(out, *sub, path + u"\\" + sub->name);
}

}  // namespace

std::string FormatRegFile(const RegKeyNode& hive, RegFileEncoding encoding) {
  std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n";
  for (const auto& sub : hive.subkeys) AppendKey(text, *sub, u"HKEY_LOCAL_MACHINE\\" + sub->name);
  if (encoding == RegFileEncoding::Utf8) return Utf16ToUtf8(text);
  // The byte order mark comes first; the loop below then writes each unit low byte first to match
  // it.
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace zr::platform
