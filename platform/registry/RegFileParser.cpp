#include "platform/registry/RegFileParser.h"

#include "platform/codepage/CodePage.h"

#include <cstdint>
#include <optional>

namespace zr::platform {

namespace {

constexpr std::u16string_view kHeaderV5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeaderV4 = u"REGEDIT4";
constexpr std::u16string_view kLocalMachine = u"HKEY_LOCAL_MACHINE";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses 1..8 hex digits, the whole of `s`.
std::optional<std::uint32_t> ParseHex32(std::u16string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t n = 0;
  for (char16_t c : s) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    n = (n << 4) | static_cast<std::uint32_t>(d);
  }
  return n;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

struct LogicalLine {
  std::size_t number;  // of its first physical line, 1-based
  std::u16string text;
};

std::u16string DecodeText(std::string_view bytes, std::vector<std::string>& problems) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) problems.push_back("file ends in the middle of a character");
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToUtf16(bytes);
}

// Splits into physical lines and joins the continuation lines of hex data
// (a line ending in a backslash goes on in the next one).
std::vector<LogicalLine> SplitLines(std::u16string_view text) {
  std::vector<LogicalLine> lines;
  std::size_t number = 0;
  bool continuing = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view piece = Trim(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;
    ++number;

    if (!continuing) lines.push_back({number, {}});
    const bool valueLine = !piece.empty() && (piece.front() == u'"' || piece.front() == u'@');
    const bool more = !piece.empty() && piece.back() == u'\\' && (continuing || valueLine);
    if (more) piece = Trim(piece.substr(0, piece.size() - 1));
    lines.back().text.append(piece);
    continuing = more;
  }
  return lines;
}

class Parser {
 public:
  explicit Parser(RegFileContent& out) : out_(out) {}

  void Run(std::u16string_view text) {
    const auto lines = SplitLines(text);
    std::size_t i = 0;
    while (i < lines.size() && Trim(lines[i].text).empty()) ++i;
    if (i == lines.size()) {
      Problem(0, "empty file, no registry editor header");
      return;
    }
    const std::u16string_view header = Trim(lines[i].text);
    if (header == kHeaderV5) {
      unicode_ = true;
    } else if (header == kHeaderV4) {
      unicode_ = false;
    } else {
      Problem(lines[i].number, "not a registry file (no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header)");
      return;
    }
    out_.recognised = true;
    for (++i; i < lines.size(); ++i) ParseLine(lines[i].number, Trim(lines[i].text));
  }

 private:
  void Problem(std::size_t line, const std::string& what) {
    if (out_.problems.size() < kMaxReportedProblems) {
      out_.problems.push_back(line ? "line " + std::to_string(line) + ": " + what : what);
    } else if (out_.problems.size() == kMaxReportedProblems) {
      out_.problems.push_back("further problems not listed");
    }
  }

  void ParseLine(std::size_t number, std::u16string_view line) {
    if (line.empty() || line.front() == u';') return;
    if (line.front() == u'[') {
      ParseKeyLine(number, line);
    } else if (line.front() == u'"' || line.front() == u'@') {
      ParseValueLine(number, line);
    } else {
      Problem(number, "line not understood");
    }
  }

  void ParseKeyLine(std::size_t number, std::u16string_view line) {
    key_ = nullptr;
    sawKey_ = true;
    const std::size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos || !Trim(line.substr(close + 1)).empty()) {
      Problem(number, "key line without closing bracket");
      return;
    }
    std::u16string_view path = line.substr(1, close - 1);
    const bool remove = !path.empty() && path.front() == u'-';
    if (remove) path.remove_prefix(1);

    auto parts = SplitKeyPath(path);
    if (!NamesEqual(parts.front(), kLocalMachine)) {
      Problem(number, "key outside HKEY_LOCAL_MACHINE ignored");
      return;
    }
    if (parts.size() - 1 > kMaxKeyDepth) {
      Problem(number, "key nested too deeply");
      return;
    }
    for (std::size_t k = 1; k < parts.size(); ++k) {
      if (parts[k].empty()) {
        Problem(number, "empty key name in path");
        return;
      }
      if (parts[k].size() > kMaxKeyNameLength) {
        Problem(number, "key name longer than 255 characters");
        return;
      }
    }
    RegKeyNode* node = out_.hive.get();
    if (remove) {
      if (parts.size() == 1) {
        Problem(number, "cannot delete the whole hive");
        return;
      }
      for (std::size_t k = 1; node && k + 1 < parts.size(); ++k) node = node->FindSubkey(parts[k]);
      if (node) node->RemoveSubkey(parts.back());
      return;
    }
    for (std::size_t k = 1; k < parts.size(); ++k) node = &node->Subkey(parts[k]);
    key_ = node;
  }

  // A quoted string starting at line[pos] == '"'; pos ends after the closing quote.
  bool ParseQuoted(std::u16string_view line, std::size_t& pos, std::u16string& out) {
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
      const char16_t c = line[pos];
      if (c == u'"') {
        ++pos;
        return true;
      }
      if (c == u'\\' && pos + 1 < line.size() && (line[pos + 1] == u'\\' || line[pos + 1] == u'"')) {
        out.push_back(line[++pos]);
      } else {
        out.push_back(c);
      }
    }
    return false;
  }

  void ParseValueLine(std::size_t number, std::u16string_view line) {
    RegValue value;
    std::size_t pos = 0;
    if (line.front() == u'@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, value.name)) {
      Problem(number, "value name without closing quote");
      return;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != u'=') {
      Problem(number, "value without '='");
      return;
    }
    if (value.name.size() > kMaxValueNameLength) {
      Problem(number, "value name too long");
      return;
    }
    std::u16string_view data = Trim(line.substr(pos + 1));
    if (!key_) {
      // A value of a key that was skipped (reported there) or before any key.
      if (!sawKey_) Problem(number, "value outside any key");
      return;
    }
    if (data == u"-") {
      key_->RemoveValue(value.name);
      return;
    }
    if (!ParseData(number, data, value)) return;
    key_->SetValue(std::move(value));
  }

  bool ParseData(std::size_t number, std::u16string_view data, RegValue& value) {
    if (!data.empty() && data.front() == u'"') {
      std::size_t pos = 0;
      if (!ParseQuoted(data, pos, value.text) || !Trim(data.substr(pos)).empty()) {
        Problem(number, "text value without closing quote");
        return false;
      }
      if ((value.text.size() + 1) * 2 > kMaxValueDataBytes) {  // as UTF-16 with its NUL
        Problem(number, "value data too long");
        return false;
      }
      value.type = kRegSz;
      return true;
    }
    if (StartsWithNoCase(data, u"dword:")) {
      const auto n = ParseHex32(Trim(data.substr(6)));
      if (!n) {
        Problem(number, "dword value is not 1 to 8 hex digits");
        return false;
      }
      value.type = kRegDword;
      value.number = *n;
      return true;
    }
    if (StartsWithNoCase(data, u"hex")) return ParseHexData(number, data.substr(3), value);
    Problem(number, "value data not understood");
    return false;
  }

  bool ParseHexData(std::size_t number, std::u16string_view rest, RegValue& value) {
    std::uint32_t type = kRegBinary;
    if (!rest.empty() && rest.front() == u'(') {
      const std::size_t close = rest.find(u')');
      const auto t = close == std::u16string_view::npos ? std::nullopt : ParseHex32(rest.substr(1, close - 1));
      if (!t) {
        Problem(number, "hex value with a bad type");
        return false;
      }
      type = *t;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != u':') {
      Problem(number, "hex value without ':'");
      return false;
    }
    rest.remove_prefix(1);
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    while (pos < rest.size()) {
      std::size_t comma = rest.find(u',', pos);
      if (comma == std::u16string_view::npos) comma = rest.size();
      const std::u16string_view token = Trim(rest.substr(pos, comma - pos));
      const bool last = comma == rest.size();
      pos = comma + 1;
      if (token.empty() && last && !bytes.empty()) break;  // trailing comma
      const auto b = token.size() <= 2 ? ParseHex32(token) : std::nullopt;
      if (!b) {
        Problem(number, "hex value with a bad byte");
        return false;
      }
      if (bytes.size() >= kMaxValueDataBytes) {
        Problem(number, "value data too long");
        return false;
      }
      bytes.push_back(static_cast<std::uint8_t>(*b));
    }
    value.type = type;
    if (type == kRegSz || type == kRegExpandSz) {
      value.text = BytesToText(bytes);
    } else if (type == kRegDword && bytes.size() == 4) {
      value.number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    } else {
      value.bytes = std::move(bytes);
      if (type == kRegDword) value.type = kRegBinary;  // a dword of the wrong size is just data
    }
    return true;
  }

  // Text stored as hex(1)/hex(2): UTF-16LE in version 5 files, ANSI in
  // REGEDIT4 ones; up to the first NUL.
  std::u16string BytesToText(const std::vector<std::uint8_t>& bytes) const {
    std::u16string text;
    if (unicode_) {
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
      }
      return text;
    }
    std::string narrow;
    for (std::uint8_t b : bytes) {
      if (b == 0) break;
      narrow.push_back(static_cast<char>(b));
    }
    return AnsiToWide(narrow);
  }

  RegFileContent& out_;
  RegKeyNode* key_ = nullptr;
  bool sawKey_ = false;
  bool unicode_ = true;
};

}  // namespace

RegFileContent ParseRegFile(std::string_view bytes) {
  RegFileContent content;
  content.hive = std::make_shared<RegKeyNode>(std::u16string(kLocalMachine));
  const std::u16string text = DecodeText(bytes, content.problems);
  Parser(content).Run(text);
  return content;
}

}  // namespace zr::platform
