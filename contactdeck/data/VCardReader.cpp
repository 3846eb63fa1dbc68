/*
 * Parses vCard bytes into cards in a single forward pass. LineSource hands out physical lines;
 * CardReader joins them into logical lines, cuts each into a Property and stores the few
 * properties it keeps in the current card. Values stay raw bytes until TextValue decodes and
 * widens them, and only then are they split and unescaped. The line position and the current card
 * are shared by the CardReader methods, and the version read so far decides how later lines are
 * joined. The first failure stops reading, and cards finished before it stay in the result.
 */
#include "contactdeck/data/VCardReader.h"

#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <cstdlib>

namespace zr::contactdeck {
namespace {

constexpr std::uint32_t kCodePageShiftJis = 932;
constexpr std::uint32_t kCodePageLatin1 = 28591;
constexpr std::uint32_t kCodePageWindowsLatin1 = 1252;
constexpr std::uint32_t kCodePageEucJp = 20932;

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string TrimWide(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The physical lines of the file: LF or CR LF ends a line.
class LineSource {
 public:
  // Lines are returned as views into `bytes`, so the caller's buffer must outlive this object and
  // the lines taken from it.
  explicit LineSource(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return pos_ >= bytes_.size(); }
  int LineNumber() const { return lineNumber_; }

  // Call only when AtEnd() is false. After a last line without LF, pos_ is one past the size, and
  // substr would throw. For "A\r\nB" the first call returns "A" and sets pos_ to 3; the second
  // returns "B" and sets it to 5, where the size is 4.
  std::string_view Next() {
    const std::size_t end = std::min(bytes_.find('\n', pos_), bytes_.size());
    std::string_view line = bytes_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // True when the next line continues the current one (it starts with a
  // space or a tab: a folded line).
  bool NextIsFolded() const { return !AtEnd() && IsSpaceOrTab(bytes_[pos_]); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  int lineNumber_ = 0;
};

enum class ValueEncoding { kPlain, kQuotedPrintable, kBase64 };

// What the parameters before the colon say. An encoding that is not known is only noted in
// unknownEncoding, because ReadCard decides whether it matters and knows the line to report.
struct Parameters {
  std::vector<std::string> types;
  int preference = 0;
  ValueEncoding encoding = ValueEncoding::kPlain;
  std::string charset;
  std::string unknownEncoding;
  std::string slot;
};

struct Property {
  std::string name;  // upper-cased, without its group
  Parameters parameters;
  std::string value;  // raw bytes after the colon
};

// Position of the first character `wanted` outside double quotes.
std::size_t FindUnquoted(std::string_view text, char wanted, std::size_t from = 0) {
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && text[i] == wanted) return i;
  }
  return std::string_view::npos;
}

// Returns at least one part, even for empty text, so callers may use front(). Each search restarts
// with the quote state off, which is right because `start` follows a separator found outside
// quotes.
std::vector<std::string_view> SplitUnquoted(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = FindUnquoted(text, separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string_view Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// Gives 1 to 1000. Text that is empty, zero or not a number counts as 1, since the parameter's
// presence already marks a preference. Capping at each digit keeps a long run of digits from
// overflowing int.
int PreferenceValue(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 1;
    value = std::min(value * 10 + (c - '0'), 1000);
  }
  return value == 0 ? 1 : value;
}

// PREF among the types is a flag and not a type. It sets 1 only when no preference is there yet,
// so an explicit PREF=5 wins whether it comes before or after TYPE=PREF.
void AddType(Parameters& parameters, std::string_view type) {
  const std::string upper = Upper(Trim(Unquoted(Trim(type))));
  if (upper.empty()) return;
  if (upper == "PREF") {
    if (parameters.preference == 0) parameters.preference = 1;
    return;
  }
  parameters.types.push_back(upper);
}

void SetEncoding(Parameters& parameters, std::string_view value) {
  const std::string upper = Upper(Trim(Unquoted(value)));
  if (upper == "QUOTED-PRINTABLE" || upper == "Q")
    parameters.encoding = ValueEncoding::kQuotedPrintable;
  else if (upper == "BASE64" || upper == "B")
    parameters.encoding = ValueEncoding::kBase64;
  else if (upper != "8BIT" && upper != "7BIT")
    parameters.unknownEncoding = upper;
}

void AddParameter(Parameters& parameters, std::string_view parameter) {
  const std::size_t equals = parameter.find('=');
  if (equals == std::string_view::npos) {
    // 2.1 writes bare values: TEL;CELL;PREF, ADR;QUOTED-PRINTABLE.
    const std::string upper = Upper(Trim(parameter));
    if (upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT")
      SetEncoding(parameters, upper);
    else
      AddType(parameters, upper);
    return;
  }
  const std::string key = Upper(Trim(parameter.substr(0, equals)));
  const std::string_view value = parameter.substr(equals + 1);
  if (key == "TYPE") {
    // The outer quotes go first, so that TYPE="CELL,HOME" is split at its comma into two types.
    for (const auto type : SplitUnquoted(Unquoted(Trim(value)), ',')) AddType(parameters, type);
  } else if (key == "PREF") {
    parameters.preference = PreferenceValue(Trim(Unquoted(Trim(value))));
  } else if (key == "ENCODING") {
    SetEncoding(parameters, value);
  } else if (key == "CHARSET") {
    parameters.charset = Upper(Trim(Unquoted(Trim(value))));
  } else if (key == "X-CONTACTDECK-SLOT") {
    parameters.slot = Upper(Trim(Unquoted(Trim(value))));
  }
}

// Cuts "group.NAME;param;param:value". False when there is no colon.
bool ParseProperty(std::string_view line, Property& property) {
  // Only a colon outside quotes ends the head, so a quoted parameter may hold one. For
  // item1.TEL;TYPE=CELL:123 the group "item1." is dropped, the name is TEL and the value is 123.
  const std::size_t colon = FindUnquoted(line, ':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = line.substr(0, colon);
  const auto parts = SplitUnquoted(head, ';');
  std::string_view name = Trim(parts.front());
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  property.name = Upper(name);
  property.parameters = {};
  for (std::size_t i = 1; i < parts.size(); ++i) AddParameter(property.parameters, parts[i]);
  property.value.assign(line.substr(colon + 1));
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quoted-printable: =XX is one byte; a '=' not followed by two hex digits
// stays as written.
std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text, so a '=' among the last two characters is copied.
    // "=41=ZZ" becomes "A=ZZ".
    if (text[i] == '=' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Compares exact upper-case names; AddParameter has already upper-cased the charset.
std::optional<std::uint32_t> CodePageOfCharset(const std::string& charset) {
  if (charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII" || charset == "ASCII") return 65001;
  if (charset == "SHIFT_JIS" || charset == "SHIFT-JIS" || charset == "SJIS" || charset == "CP932" ||
      charset == "WINDOWS-31J" || charset == "X-SJIS" || charset == "MS_KANJI")
    return kCodePageShiftJis;
  if (charset == "ISO-8859-1" || charset == "ISO8859-1" || charset == "LATIN1") return kCodePageLatin1;
  if (charset == "WINDOWS-1252" || charset == "CP1252") return kCodePageWindowsLatin1;
  if (charset == "EUC-JP") return kCodePageEucJp;
  return std::nullopt;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Widens byte by byte, which is correct only below 0x80; TextValue calls IsAscii first.
std::optional<std::u16string> AsciiToWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Splits at every ';' not escaped by a backslash (after the text is wide,
// so that a Shift_JIS trail byte 0x5C is not taken for a backslash).
std::vector<std::u16string> SplitComponents(std::u16string_view text, char16_t separator) {
  // Starts with one part, so the result is never empty. Escape pairs are copied with their
  // backslash, which lets a part be split again at another separator before Unescape runs. The
  // backslash and the character after it are taken together, so an escaped separator does not cut.
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      parts.back() += text[i];
      parts.back() += text[++i];
    } else if (text[i] == separator) {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// \\ \, \; \: and \n (or \N, a line feed).
std::u16string Unescape(std::u16string_view text) {
  // A single pass, so an escaped backslash followed by n gives a backslash and an n, not a line
  // feed. An unknown escape and a lone backslash at the end stay as written.
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char16_t next = text[++i];
    if (next == u'n' || next == u'N')
      out += u'\n';
    else if (next == u'\\' || next == u',' || next == u';' || next == u':')
      out += next;
    else {
      out += u'\\';
      out += next;
    }
  }
  return out;
}

std::u16string SpaceJoined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
  std::u16string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Holds the state of one read: Run moves the result out, so an object serves for one call.
// options_ is a reference, and the options must outlive the reader.
class CardReader {
 public:
  CardReader(std::string_view bytes, const VCardReadOptions& options) : lines_(bytes), options_(options) {}

  VCardReadResult Run() {
    while (!lines_.AtEnd() && !result_.error) {
      const std::string_view line = lines_.Next();
      if (Trim(line).empty()) continue;
      if (!IsBegin(line)) {
        // No card is open here, so the error carries the number the next card would have, and no
        // name.
        Fail(VCardProblem::kTextOutsideCard, static_cast<int>(result_.cards.size()) + 1, {}, lines_.LineNumber());
        break;
      }
      ReadCard();
    }
    if (!result_.error && result_.cards.empty()) Fail(VCardProblem::kNoCard, 1, {}, std::max(lines_.LineNumber(), 1));
    return std::move(result_);
  }

 private:
  static bool IsBegin(std::string_view line) { return EqualsNoCase(Trim(line), "BEGIN:VCARD"); }
  static bool IsEnd(std::string_view line) { return EqualsNoCase(Trim(line), "END:VCARD"); }

  void Fail(VCardProblem problem, int cardNumber, std::u16string name, int line, std::string detail = {}) {
    result_.error = VCardError{problem, cardNumber, std::move(name), line, std::move(detail)};
  }
  void FailInCard(VCardProblem problem, int line, std::string detail = {}) {
    // The name comes from the properties read so far, so it may be empty when the failure comes
    // before them.
    Fail(problem, card_.numberInFile, DisplayName(card_), line, std::move(detail));
  }

  // The logical line that starts with `first`: folded lines joined (3.0
  // and 4.0 drop the one space or tab that marks the fold; 2.1 keeps it).
  std::string Unfolded(std::string_view first) {
    std::string line(first);
    // The version is the one known so far, k30 until a VERSION line is read. "FN:Ann" followed by
    // " Lee" gives "FN:AnnLee" in 3.0 and "FN:Ann Lee" in 2.1.
    while (lines_.NextIsFolded()) {
      const std::string_view next = lines_.Next();
      line.append(card_.version == VCardVersion::k21 ? next : next.substr(1));
    }
    return line;
  }

  // 2.1's quoted-printable soft line breaks: a value ending in '=' goes on
  // in the next line.
  void JoinSoftBreaks(std::string& value) {
    // The next line is added raw, with its leading blanks, and may itself end in '='. "=E3=81="
    // followed by "=82" becomes "=E3=81=82". At the end of the file the last '=' stays.
    while (!value.empty() && value.back() == '=' && !lines_.AtEnd()) {
      value.pop_back();
      value.append(lines_.Next());
    }
  }

  // 2.1 writers put base64 data on the lines after the property, ending
  // with a blank line: those lines are part of the skipped value.
  void SkipBase64Lines() {
    while (!lines_.AtEnd()) {
      const std::string_view peek = PeekLine();
      if (Trim(peek).empty()) {
        lines_.Next();
        return;
      }
      // A line such as END:VCARD or TEL:123 has a colon, which is not a base64 character, so it is
      // left for ReadCard. This is why the line is peeked at before it is taken.
      if (!IsBase64Text(peek)) return;
      lines_.Next();
    }
  }

  std::string_view PeekLine() const {
    // Reading from a copy leaves both the position and the line count of lines_ unchanged.
    LineSource copy = lines_;
    return copy.Next();
  }

  static bool IsBase64Text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
             c == '=' || IsSpaceOrTab(c);
    });
  }

  // Run has just taken the BEGIN line. The card joins the result only at its own END:VCARD; every
  // other way out leaves an error set, which also ends the loop in Run.
  void ReadCard() {
    card_ = VCard{};
    card_.numberInFile = static_cast<int>(result_.cards.size()) + 1;
    card_.firstLine = lines_.LineNumber();
    card_.version = VCardVersion::k30;
    int nested = 0;  // 2.1 AGENT may hold a whole card: it is skipped
    while (!lines_.AtEnd()) {
      // Taken before unfolding, which moves the line count on, so that an error names the first
      // physical line of the property.
      const int lineNumber = lines_.LineNumber() + 1;
      const std::string line = Unfolded(lines_.Next());
      if (Trim(line).empty()) continue;
      if (IsEnd(line)) {
        // Closes an inner card while one is open; at zero, this END belongs to the card being
        // read.
        if (nested-- > 0) continue;
        result_.cards.push_back(std::move(card_));
        return;
      }
      if (IsBegin(line) || EqualsNoCase(Trim(line), "AGENT:BEGIN:VCARD")) {
        ++nested;
        continue;
      }
      Property property;
      if (!ParseProperty(line, property)) return FailInCard(VCardProblem::kLineWithoutColon, lineNumber);
      // Must come before the nested check: the continuation lines of a skipped property would
      // otherwise be parsed as properties of their own.
      if (property.parameters.encoding == ValueEncoding::kQuotedPrintable) JoinSoftBreaks(property.value);
      if (nested > 0) continue;
      if (!property.parameters.unknownEncoding.empty())
        return FailInCard(VCardProblem::kUnknownEncoding, lineNumber, property.parameters.unknownEncoding);
      if (property.parameters.encoding == ValueEncoding::kBase64) {
        if (card_.version == VCardVersion::k21) SkipBase64Lines();
        continue;  // photos, sounds, keys: not text
      }
      if (!TakeProperty(property, lineNumber)) return;
    }
    FailInCard(VCardProblem::kCardNotEnded, card_.firstLine);
  }

  // The value as wide text, or nullopt after a failure.
  std::optional<std::u16string> TextValue(const Property& property, int lineNumber) {
    const std::string bytes = property.parameters.encoding == ValueEncoding::kQuotedPrintable
                                  ? DecodeQuotedPrintable(property.value)
                                  : property.value;
    // Checked on the decoded bytes. ASCII text needs no code page, so an unknown charset fails
    // only when the value holds a byte of 0x80 or above.
    if (IsAscii(bytes)) return AsciiToWide(bytes);
    std::optional<std::u16string> wide;
    if (!property.parameters.charset.empty()) {
      const auto codePage = CodePageOfCharset(property.parameters.charset);
      if (!codePage) {
        FailInCard(VCardProblem::kUnknownCharset, lineNumber, property.parameters.charset);
        return std::nullopt;
      }
      wide = platform::TryAnsiToWide(bytes, *codePage);
    } else {
      // UTF-8 is tried before the fallback code page. A charset named in the property takes the
      // branch above and gets no second try.
      wide = platform::TryAnsiToWide(bytes, platform::kCodePageUtf8);
      if (!wide && options_.fallbackCodePage != platform::kCodePageUtf8)
        wide = platform::TryAnsiToWide(bytes, options_.fallbackCodePage);
    }
    if (!wide) {
      FailInCard(VCardProblem::kUnreadableText, lineNumber,
                 property.parameters.charset.empty() ? "UTF-8" : property.parameters.charset);
      return std::nullopt;
    }
    return wide;
  }

  // Returns false only after an error has been set. Names not listed here are ignored before their
  // text is decoded, so unreadable text in a NOTE does not stop the file. A repeated FN, N or ORG
  // replaces the earlier one, while EMAIL and TEL add up.
  bool TakeProperty(const Property& property, int lineNumber) {
    const std::string& name = property.name;
    if (name == "VERSION") return TakeVersion(property, lineNumber);
    if (name != "FN" && name != "N" && name != "EMAIL" && name != "TEL" && name != "ORG") return true;
    const auto text = TextValue(property, lineNumber);
    if (!text) return false;
    if (name == "FN") {
      card_.formattedName = TrimWide(Unescape(*text));
    } else if (name == "N") {
      card_.name.clear();
      // Split at ';', then at ',', and unescape last: "Lee;Ann\, Jr" gives "Lee" and "Ann, Jr".
      // Empty components are stored too, because DisplayName finds the parts by position.
      for (const auto& part : SplitComponents(*text, u';')) {
        std::vector<std::u16string> values;
        for (const auto& value : SplitComponents(part, u',')) values.push_back(TrimWide(Unescape(value)));
        card_.name.push_back(SpaceJoined(values, u" "));
      }
    } else if (name == "ORG") {
      card_.organization = TrimWide(Unescape(SplitComponents(*text, u';').front()));
    } else if (name == "EMAIL") {
      const std::u16string address = TrimWide(Unescape(*text));
      if (!address.empty()) card_.emails.push_back({address, property.parameters.preference});
    } else {
      const std::u16string number = TrimWide(Unescape(*text));
      if (!number.empty())
        card_.numbers.push_back(
            {number, property.parameters.types, property.parameters.preference, property.parameters.slot});
    }
    return true;
  }

  bool TakeVersion(const Property& property, int lineNumber) {
    const std::string_view version = Trim(property.value);
    if (version == "2.1")
      card_.version = VCardVersion::k21;
    else if (version == "3.0")
      card_.version = VCardVersion::k30;
    else if (version == "4.0")
      card_.version = VCardVersion::k40;
    else {
      // The rejected version is cut to 16 bytes to keep the message short.
      FailInCard(VCardProblem::kUnknownVersion, lineNumber, std::string(version.substr(0, 16)));
      return false;
    }
    return true;
  }

  LineSource lines_;
  const VCardReadOptions& options_;
  VCardReadResult result_;
  VCard card_;
};

bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

}  // namespace

bool IsJapaneseText(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return InRange(c, 0x3040, 0x30FF) || InRange(c, 0x3400, 0x4DBF) || InRange(c, 0x4E00, 0x9FFF) ||
           InRange(c, 0xF900, 0xFAFF) || InRange(c, 0xFF66, 0xFF9F);
  });
}

std::u16string DisplayName(const VCard& card) {
  if (!card.formattedName.empty()) return card.formattedName;
  auto part = [&card](std::size_t i) { return i < card.name.size() ? card.name[i] : std::u16string(); };
  enum Part : std::size_t { kFamily, kGiven, kAdditional, kPrefix, kSuffix };
  const std::u16string all = part(kFamily) + part(kGiven) + part(kAdditional);
  std::u16string name;
  // Script decides the order. Japanese parts are joined family name first, and prefix and suffix
  // are left out. Otherwise family "Lee", given "Ann" and prefix "Dr." give "Dr. Ann Lee", with no
  // extra spaces for empty parts.
  if (IsJapaneseText(all))
    name = SpaceJoined({part(kFamily), part(kGiven), part(kAdditional)}, u"");
  else
    name = SpaceJoined({part(kPrefix), part(kGiven), part(kAdditional), part(kFamily), part(kSuffix)}, u" ");
  return name.empty() ? card.organization : name;
}

VCardReadResult ReadVCards(std::string_view bytes, const VCardReadOptions& options) {
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // The mark must go first, or the first line would not equal BEGIN:VCARD and would be reported as
  // text outside a card.
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  return CardReader(bytes, options).Run();
}

}  // namespace zr::contactdeck
