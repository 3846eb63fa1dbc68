/*
 * Turns the bytes of an exported registry file into a hive and a list of problems. The bytes are
 * first decoded to UTF-16; a parser then takes the lines from a cursor, sorts them into key and
 * value lines and hands the results to a hive builder. The header comes first, because its version
 * decides how text stored as hex bytes is read, and the latest key line decides where values go. A
 * bad line is reported and skipped while the rest still loads, but without a known header nothing
 * further is read.
 */
#include "platform/registry/RegFileParser.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/RegHiveBuilder.h"

#include <cstdint>
#include <optional>

namespace zr::platform {

namespace {

constexpr std::u16string_view kHeaderV5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeaderV4 = u"REGEDIT4";
constexpr std::string_view kHeaderV4Bytes = "REGEDIT4";
constexpr std::u16string_view kLocalMachine = u"HKEY_LOCAL_MACHINE";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A template because FirstLine trims raw bytes while the parser trims UTF-16.
template <typename View>
View Trim(View s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view TrimStart(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Nothing, or only a comment, is left of a line.
bool EndsHere(std::u16string_view rest) {
  rest = TrimStart(rest);
  return rest.empty() || rest.front() == u';';
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses the hex digits at the start of `s` (at most `maxDigits` of them);
// `s` is left after them.
std::optional<std::uint32_t> TakeHex(std::u16string_view& s, std::size_t maxDigits) {
  std::uint32_t n = 0;
  std::size_t count = 0;
  while (count < s.size() && HexDigit(s[count]) >= 0) {
    // One digit too many refuses the number instead of splitting it, and `s` stays where it was:
    // with a limit of 2, "0a1" fails rather than yielding 0a. Callers pass at most 8, which just
    // fills the 32 bits.
    if (++count > maxDigits) return std::nullopt;
    n = (n << 4) | static_cast<std::uint32_t>(HexDigit(s[count - 1]));
  }
  if (count == 0) return std::nullopt;
  s.remove_prefix(count);
  return n;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

enum class RegFileVersion { Regedit4, Version5 };

// The first line of the file that is not blank, as bytes.
std::string_view FirstLine(std::string_view bytes) {
  std::size_t start = 0;
  while (true) {
    // CR and LF each end a line here, so a CRLF pair adds an empty line, which the loop skips like
    // any blank one.
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = Trim(bytes.substr(start, end - start));
    if (!line.empty() || end == bytes.size()) return line;
    start = end + 1;
  }
}

// UTF-16LE with BOM; otherwise a REGEDIT4 file is in the ANSI code page, as
// the registry editor writes it, and anything else is UTF-8.
std::u16string DecodeText(std::string_view bytes, std::vector<std::string>& problems) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) problems.push_back("file ends in the middle of a character");
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // The low byte comes first: 41 01 becomes U+0141. An odd last byte, reported above, is
    // dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(bytes.substr(3));
  // The header is compared as bytes because it has to settle the encoding before anything can be
  // decoded.
  if (FirstLine(bytes) == kHeaderV4Bytes) return AnsiToWide(bytes);
  return Utf8ToUtf16(bytes);
}

// The physical lines of the text, blanks around them trimmed; a line can be
// given back to be read again.
class LineCursor {
 public:
  // The cursor and the lines it hands out are views into `text`, which must outlive them.
  explicit LineCursor(std::u16string_view text) : text_(text) {}

  bool Next(std::u16string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find_first_of(u"\r\n", pos_);
    if (end == std::u16string_view::npos) end = text_.size();
    line = Trim(text_.substr(pos_, end - pos_));
    lastStart_ = pos_;
    pos_ = end;
    // CR LF, a lone CR and a lone LF each count as one line end, which keeps the reported line
    // numbers right.
    if (pos_ < text_.size() && text_[pos_] == u'\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
    ++number_;
    return true;
  }

  // The line last read is read again by the next Next.
  void GiveBack() {
    // Only the latest line can be given back, as a single start position is kept. The number steps
    // back too, so the second reading reports the same line.
    pos_ = lastStart_;
    --number_;
  }

  std::size_t Number() const { return number_; }

 private:
  std::u16string_view text_;
  std::size_t pos_ = 0;
  std::size_t lastStart_ = 0;
  std::size_t number_ = 0;
};

// Why a quoted name or text was refused.
enum class QuotedError { None, Unterminated, BackslashAtEnd, UnknownEscape };

// Made for a single Run: the builder, the current key and the version carry over from line to line
// and are not reset.
class Parser {
 public:
  explicit Parser(RegFileContent& out) : out_(out), builder_(std::u16string(kLocalMachine)) {}

  void Run(std::u16string_view text) {
    LineCursor lines(text);
    std::u16string_view line;
    bool any = false;
    // Skips blank lines before the header; `any` ends up false only when the text runs out without
    // a line that has content.
    while ((any = lines.Next(line)) && line.empty()) {
    }
    if (!any) {
      Problem(0, "empty file, no registry editor header");
    } else if (line == kHeaderV5) {
      version_ = RegFileVersion::Version5;
    } else if (line == kHeaderV4) {
      version_ = RegFileVersion::Regedit4;
    } else {
      Problem(lines.Number(),
              "not a registry file (no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header)");
    }
    out_.recognised = version_.has_value();
    if (out_.recognised)
      while (lines.Next(line)) ParseLine(lines, line);
    // Finish also runs when the header was refused, so the hive is set on every path.
    out_.hive = builder_.Finish();
  }

 private:
  void Problem(std::size_t line, const std::string& what) {
    // The closing notice itself lifts the size above the limit, after which neither branch
    // applies; the list thus stops at kMaxReportedProblems + 1 entries. Problems found while
    // decoding count as well.
    if (out_.problems.size() < kMaxReportedProblems) {
      out_.problems.push_back(line ? "line " + std::to_string(line) + ": " + what : what);
    } else if (out_.problems.size() == kMaxReportedProblems) {
      out_.problems.push_back("further problems not listed");
    }
  }

  void ParseLine(LineCursor& lines, std::u16string_view line) {
    if (line.empty() || line.front() == u';') return;
    if (line.front() == u'[') {
      ParseKeyLine(lines.Number(), line);
    } else if (line.front() == u'"' || line.front() == u'@') {
      ParseValueLine(lines, line);
    } else {
      Problem(lines.Number(), "line not understood");
    }
  }

  void ParseKeyLine(std::size_t number, std::u16string_view line) {
    // Cleared before any check, so that after an early return the values below are not stored
    // under the previous key. It also keeps key_ from pointing at a key that this line removes.
    key_ = nullptr;
    sawKey_ = true;
    // The last bracket closes the path, so a key name may contain ']' itself:
    // "[HKEY_LOCAL_MACHINE\a]b]" names the key "a]b". Only blanks may follow it.
    const std::size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos || !Trim(line.substr(close + 1)).empty()) {
      Problem(number, "key line without closing bracket");
      return;
    }
    std::u16string_view path = line.substr(1, close - 1);
    // A minus after the opening bracket asks for the key to be deleted.
    const bool remove = !path.empty() && path.front() == u'-';
    if (remove) path.remove_prefix(1);
    // "[...\Key\]" names the key itself.
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);

    auto parts = SplitKeyPath(path);
    if (!NamesEqual(parts.front(), kLocalMachine)) {
      Problem(number, "key outside HKEY_LOCAL_MACHINE ignored");
      return;
    }
    // The hive name is dropped first, so the depth limit counts only the keys below the root, and
    // an empty list stands for the root.
    parts.erase(parts.begin());
    if (parts.size() > kMaxKeyDepth) {
      Problem(number, "key nested too deeply");
      return;
    }
    // All parts are checked before the builder is touched, so a refused path leaves no half-made
    // branch behind.
    for (auto part : parts) {
      if (part.empty()) {
        Problem(number, "empty key name in path");
        return;
      }
      if (part.size() > kMaxKeyNameLength) {
        Problem(number, "key name longer than 255 characters");
        return;
      }
    }
    if (remove) {
      if (parts.empty()) {
        Problem(number, "cannot delete the whole hive");
        return;
      }
      const std::u16string_view last = parts.back();
      parts.pop_back();
      // Deleting a key whose parent is not there is no error. key_ stays null afterwards, so
      // values listed under a deletion line are dropped without a report.
      if (RegHiveBuilder::Key* parent = builder_.Find(parts)) builder_.RemoveSubkey(*parent, last);
      return;
    }
    RegHiveBuilder::Key* key = &builder_.Root();
    for (auto part : parts) key = &builder_.Subkey(*key, part);
    key_ = key;
  }

  // A quoted string starting at s[0] == '"'; `s` is left after the closing
  // quote. Only \\ and \" are escapes, as the registry editor writes them.
  static QuotedError TakeQuoted(std::u16string_view& s, std::u16string& out) {
    // `s` moves on only when the closing quote is found; on an error it stays at the opening one.
    // The loop starts at 1 to step over that quote.
    out.clear();
    for (std::size_t pos = 1; pos < s.size(); ++pos) {
      const char16_t c = s[pos];
      if (c == u'"') {
        s.remove_prefix(pos + 1);
        return QuotedError::None;
      }
      if (c != u'\\') {
        out.push_back(c);
        continue;
      }
      if (++pos == s.size()) return QuotedError::BackslashAtEnd;
      if (s[pos] != u'\\' && s[pos] != u'"') return QuotedError::UnknownEscape;
      out.push_back(s[pos]);
    }
    return QuotedError::Unterminated;
  }

  // True means the string was good and parsing can go on; otherwise the problem has been reported
  // and the caller just gives up on the line.
  bool ReportQuoted(std::size_t number, QuotedError error, const char* unterminated) {
    switch (error) {
      case QuotedError::None: return true;
      case QuotedError::Unterminated: Problem(number, unterminated); break;
      case QuotedError::BackslashAtEnd: Problem(number, "line ends in a backslash inside quotes"); break;
      case QuotedError::UnknownEscape:
        Problem(number, "unknown escape in quotes (only \\\\ and \\\" are known)");
        break;
    }
    return false;
  }

  void ParseValueLine(LineCursor& lines, std::u16string_view line) {
    const std::size_t number = lines.Number();
    RegValue value;
    // '@' stands for the key's default value, whose name stays empty.
    if (line.front() == u'@') {
      line.remove_prefix(1);
    } else if (!ReportQuoted(number, TakeQuoted(line, value.name), "value name without closing quote")) {
      return;
    }
    line = TrimStart(line);
    if (line.empty() || line.front() != u'=') {
      Problem(number, "value without '='");
      return;
    }
    if (value.name.size() > kMaxValueNameLength) {
      Problem(number, "value name too long");
      return;
    }
    const std::u16string_view data = TrimStart(line.substr(1));
    // Tested after the name and '=', so a malformed line is reported even below a skipped key.
    if (!key_) {
      // A value of a key that was skipped (reported there) or before any key.
      if (!sawKey_) Problem(number, "value outside any key");
      return;
    }
    // A minus in place of the data deletes the value, and only a comment may follow it.
    if (!data.empty() && data.front() == u'-') {
      if (EndsHere(data.substr(1))) {
        builder_.RemoveValue(*key_, value.name);
      } else {
        Problem(number, "value data not understood");
      }
      return;
    }
    // The builder sees a value only once its data has parsed completely; a refused one leaves an
    // earlier value of the same name as it was.
    if (ParseData(lines, data, value)) builder_.SetValue(*key_, std::move(value));
  }

  bool ParseData(LineCursor& lines, std::u16string_view data, RegValue& value) {
    const std::size_t number = lines.Number();
    if (!data.empty() && data.front() == u'"') {
      if (!ReportQuoted(number, TakeQuoted(data, value.text), "text value without closing quote")) return false;
      if (!EndsHere(data)) {
        Problem(number, "text after the closing quote");
        return false;
      }
      // "abc" counts as 8 bytes: three characters and the NUL, two bytes each.
      if ((value.text.size() + 1) * 2 > kMaxValueDataBytes) {  // as UTF-16 with its NUL
        Problem(number, "value data too long");
        return false;
      }
      value.type = kRegSz;
      return true;
    }
    if (StartsWithNoCase(data, u"dword:")) {
      data = TrimStart(data.substr(6));
      // The digits are hexadecimal without a prefix, so "dword:10" is 16.
      const auto n = TakeHex(data, 8);
      if (!n || !EndsHere(data)) {
        Problem(number, "dword value is not 1 to 8 hex digits");
        return false;
      }
      value.type = kRegDword;
      value.number = *n;
      return true;
    }
    // Covers both "hex:" and "hex(type):"; what follows the three letters is told apart in
    // ParseHexData.
    if (StartsWithNoCase(data, u"hex")) return ParseHexData(lines, data.substr(3), value);
    Problem(number, "value data not understood");
    return false;
  }

  bool ParseHexData(LineCursor& lines, std::u16string_view rest, RegValue& value) {
    const std::size_t number = lines.Number();
    // Plain "hex:" means binary. A type in brackets is itself hexadecimal, so "hex(b):" is type
    // 11.
    std::uint32_t type = kRegBinary;
    if (!rest.empty() && rest.front() == u'(') {
      rest.remove_prefix(1);
      const auto t = TakeHex(rest, 8);
      if (!t || rest.empty() || rest.front() != u')') {
        Problem(number, "hex value with a bad type");
        return false;
      }
      type = *t;
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() != u':') {
      Problem(number, "hex value without ':'");
      return false;
    }
    rest.remove_prefix(1);
    std::vector<std::uint8_t> bytes;
    if (!TakeHexBytes(lines, rest, bytes)) return false;
    value.type = type;
    StoreHexData(std::move(bytes), value);
    return true;
  }

  // Comma-separated bytes; a backslash after a comma continues the list on
  // the next line that is neither blank nor a comment. A continuation into
  // anything but hex digits refuses the value and leaves that line to be
  // read on its own.
  bool TakeHexBytes(LineCursor& lines, std::u16string_view s, std::vector<std::uint8_t>& bytes) {
    while (true) {
      s = TrimStart(s);
      // Reached at the start and after each comma, so an empty list and a trailing comma are both
      // accepted: "01,02," gives two bytes.
      if (EndsHere(s)) return true;
      // A backslash counts only where a byte could start. "01,\" followed by a line "02" gives 01
      // 02, while "01\" fails at the comma test below.
      if (s.front() == u'\\') {
        if (!EndsHere(s.substr(1))) {
          Problem(lines.Number(), "text after the continuation backslash");
          return false;
        }
        if (!NextContinuation(lines, s)) return false;
        continue;
      }
      const auto b = TakeHex(s, 2);
      if (!b) {
        // The cursor's current number names the continuation line that holds the bad byte, not the
        // line where the value began.
        Problem(lines.Number(), "hex value with a bad byte");
        return false;
      }
      // Tested before the byte is added, so exactly kMaxValueDataBytes bytes still pass.
      if (bytes.size() >= kMaxValueDataBytes) {
        Problem(lines.Number(), "value data too long");
        return false;
      }
      bytes.push_back(static_cast<std::uint8_t>(*b));
      s = TrimStart(s);
      if (EndsHere(s)) return true;
      if (s.front() != u',') {
        Problem(lines.Number(), "hex value with a bad byte");
        return false;
      }
      s.remove_prefix(1);
    }
  }

  bool NextContinuation(LineCursor& lines, std::u16string_view& s) {
    // Taken before reading on, so a broken continuation is reported at the line that ends in the
    // backslash.
    const std::size_t number = lines.Number();
    std::u16string_view line;
    while (lines.Next(line)) {
      if (line.empty() || line.front() == u';') continue;
      if (HexDigit(line.front()) < 0) {
        // The line may be a key or value of its own, so it goes back to the cursor and Run parses
        // it next; otherwise it would be lost along with the refused value.
        lines.GiveBack();
        Problem(number, "hex value continued into a line that is not hex data");
        return false;
      }
      s = line;
      return true;
    }
    Problem(number, "file ends inside a continued hex value");
    return false;
  }

  void StoreHexData(std::vector<std::uint8_t> bytes, RegValue& value) const {
    // The same hex bytes mean different text in the two versions: ANSI characters in REGEDIT4,
    // UTF-16LE in version 5.
    const bool ansi = version_ == RegFileVersion::Regedit4;
    switch (value.type) {
      case kRegSz:
      case kRegExpandSz:
        value.text = ansi ? AnsiBytesToText(bytes) : Utf16BytesToText(bytes);
        // Only one NUL is removed, so in version 5 the bytes 41,00,00,00 give "A", matching quoted
        // text, which is stored without a terminator. Further NULs stay part of the text.
        if (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();  // the terminator
        return;
      // Kept as UTF-16LE bytes for either version, with the NULs between the strings intact; only
      // ANSI data needs converting.
      case kRegMultiSz: value.bytes = ansi ? Utf16LeBytes(AnsiBytesToText(bytes)) : std::move(bytes); return;
      case kRegDword:
        if (bytes.size() == 4) {
          // The lowest byte comes first: 01,02,00,00 is 513. The top byte is widened to unsigned
          // before the shift, because 0x80 or more shifted by 24 does not fit a signed int.
          value.number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
          return;
        }
        // A dword of any other length has no number to give; its raw bytes are kept and the flag
        // marks them as the data.
        value.dwordInBytes = true;
        value.bytes = std::move(bytes);
        return;
      default: value.bytes = std::move(bytes);
    }
  }

  // REGEDIT4 keeps text data in the ANSI code page; the registry stores it
  // as UTF-16 with its terminator, added where the file left it out.
  static std::u16string AnsiBytesToText(std::vector<std::uint8_t> bytes) {
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  static std::u16string Utf16BytesToText(const std::vector<std::uint8_t>& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Stops before an unpaired last byte, so three bytes give one character.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
  }

  static std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    // Low byte first, the reverse of Utf16BytesToText: U+0141 becomes 41 01.
    for (char16_t c : text) {
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
  }

  // Owned by the caller and filled in during Run, so it must outlive the parser.
  RegFileContent& out_;
  RegHiveBuilder builder_;
  // Points into builder_. Null before the first key line and after a refused or deleting one, and
  // no value is stored while it is null.
  RegHiveBuilder::Key* key_ = nullptr;
  // Set even by a refused key line, so that the values below it are not reported a second time.
  bool sawKey_ = false;
  // Empty until a known header is read; Run parses no further lines while it is.
  std::optional<RegFileVersion> version_;
};

}  // namespace

RegFileContent ParseRegFile(std::string_view bytes) {
  RegFileContent content;
  // Held in a local because the parser works on views into it. Decoding problems enter the list
  // first, ahead of those tied to a line.
  const std::u16string text = DecodeText(bytes, content.problems);
  Parser(content).Run(text);
  return content;
}

}  // namespace zr::platform
