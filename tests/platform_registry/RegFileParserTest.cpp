/*
 * Feeds registry export texts to the parser and checks the hive it builds and the problems it
 * reports. Most checks rest on one rule: a bad line is reported or refused while the lines after
 * it still count. Helpers build the input bytes and look values up in the result, and two tables
 * cover damaged files and the fine points of hand-edited ones. The last test goes the other way,
 * formatting a hive with the writer and parsing it back.
 */
#include "platform/codepage/CodePage.h"
#include "platform/registry/RegFileParser.h"
#include "platform/registry/RegFileWriter.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <optional>

namespace zr::platform {
namespace {

// Writes the FF FE byte order mark and then each unit low byte first, so 'A' becomes 41 00. Units
// are not interpreted, so surrogate pairs pass through as they are.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The result points into the content's hive, so the content must outlive it. A missing key and a
// missing value both give null, so a check for null alone does not tell them apart.
const RegValue* ValueAt(const RegFileContent& content, std::u16string_view key, std::u16string_view name) {
  RegistryKey k;
  // The walk below uses each node without checking it, so the whole path has to be known to exist
  // first.
  if (OpenKeyInHive(content.hive, key, k) != kErrorSuccess) return nullptr;
  const RegKeyNode* node = content.hive.get();
  for (auto part : SplitKeyPath(key)) node = node->FindSubkey(part);
  return node ? node->FindValue(name) : nullptr;
}

// The C++ escapes come on top of the file's own: the first name is \\Device\\VCP0 in the file and
// \Device\VCP0 once parsed. "Bin" runs over two lines, and the bytes of "Expand" are UTF-16LE for
// "AB" with its terminator.
constexpr char kSample[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; exported by hand\r\n"
    "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"
    "\"\\\\Device\\\\VCP0\"=\"COM5\"\r\n"
    "\"Quote \\\"q\\\"\"=\"a\\\\b\"\r\n"
    "@=\"default\"\r\n"
    "\"Count\"=dword:0000001f\r\n"
    "\"Bin\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Expand\"=hex(2):41,00,42,00,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Other]\r\n"
    "\"Gone\"=\"x\"\r\n"
    "\"Gone\"=-\r\n"
    "\"Kept\"=\"y\"\r\n";

TEST(RegFileParser, ReadsEveryValueKindInUtf8AndUtf16) {
  // The same text is given as plain bytes, with a UTF-8 mark and as UTF-16. Widening it char by
  // char works only because the sample is pure ASCII, and the -1 drops the literal's closing NUL.
  for (const std::string& bytes : {std::string(kSample), std::string("\xEF\xBB\xBF") + kSample,
                                   Utf16File(std::u16string(kSample, kSample + sizeof kSample - 1))}) {
    const RegFileContent content = ParseRegFile(bytes);
    ASSERT_TRUE(content.recognised);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(content.problems.empty()) << content.problems.front();
    const auto key = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    ASSERT_NE(ValueAt(content, key, u"\\Device\\VCP0"), nullptr);
    EXPECT_EQ(ValueAt(content, key, u"\\Device\\VCP0")->text, u"COM5");
    EXPECT_EQ(ValueAt(content, key, u"Quote \"q\"")->text, u"a\\b");
    // The "@" line sets the value whose name is empty.
    EXPECT_EQ(ValueAt(content, key, u"")->text, u"default");
    // The file says "Count": value names are found whatever their case.
    EXPECT_EQ(ValueAt(content, key, u"count")->number, 0x1Fu);
    EXPECT_EQ(ValueAt(content, key, u"Bin")->bytes, (std::vector<std::uint8_t>{1, 2, 3, 0xFF}));
    EXPECT_EQ(ValueAt(content, key, u"Expand")->text, u"AB");
    EXPECT_EQ(ValueAt(content, u"SYSTEM\\Other", u"Gone"), nullptr);
    EXPECT_NE(ValueAt(content, u"SYSTEM\\Other", u"Kept"), nullptr);
  }
}

TEST(RegFileParser, ValuesKeepFileOrderAndKeysMergeWhenRepeated) {
  const auto content = ParseRegFile(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=\"1\"\n\"a\"=\"2\"\n[HKEY_LOCAL_MACHINE\\B]\n"
      "[HKEY_LOCAL_MACHINE\\a]\n\"c\"=\"3\"\n\"B\"=\"4\"\n");
  ASSERT_TRUE(content.problems.empty());
  const RegKeyNode* a = content.hive->FindSubkey(u"A");
  ASSERT_NE(a, nullptr);
  // "b", "a" and "c" are added in turn, the last through the repeated key "a", and then "B"
  // matches "b" and overwrites slot 0. That leaves three values, not four.
  ASSERT_EQ(a->values.size(), 3u);
  EXPECT_EQ(a->values[0].text, u"4");  // "b" replaced in place
  EXPECT_EQ(a->values[1].name, u"a");
  EXPECT_EQ(a->values[2].name, u"c");
  EXPECT_EQ(content.hive->subkeys.size(), 2u);
}

TEST(RegFileParser, DeletedKeyTakesItsSubtree) {
  // The minus in the key line removes B together with C below it, while the parent A stays.
  const auto content =
      ParseRegFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"x\"=\"1\"\n[-HKEY_LOCAL_MACHINE\\A\\B]\n");
  ASSERT_TRUE(content.problems.empty());
  RegistryKey key;
  EXPECT_EQ(OpenKeyInHive(content.hive, u"A", key), kErrorSuccess);
  EXPECT_EQ(OpenKeyInHive(content.hive, u"A\\B", key), kErrorFileNotFound);
}

// When `recognised` is false the header was refused, and the test looks only at the reported
// problem.
struct BadInput {
  const char* what;
  std::string bytes;
  bool recognised;
  const char* problem;  // part of the first problem
};

class RegFileParserBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(RegFileParserBadInput, ReportsTheLineAndKeepsTheRest) {
  const BadInput& c = GetParam();
  const RegFileContent content = ParseRegFile(c.bytes);
  EXPECT_EQ(content.recognised, c.recognised);
  ASSERT_FALSE(content.problems.empty());
  // Only a part of the message is compared, so the rest of its wording can change without breaking
  // the rows.
  EXPECT_NE(content.problems.front().find(c.problem), std::string::npos) << content.problems.front();
  if (c.recognised) {
    // The good value after the bad line still counts.
    RegistryKey key;
    std::u16string text;
    ASSERT_EQ(OpenKeyInHive(content.hive, u"Good", key), kErrorSuccess);
    EXPECT_EQ(key.QueryString(u"ok", text), kErrorSuccess);
  }
}

const std::string kHead = "Windows Registry Editor Version 5.00\n";
// The leading newline ends the damaged line that comes before it. Without it the key line would
// become part of the damage and the recovery check would mean nothing.
const std::string kGood = "\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileParserBadInput,
    ::testing::Values(
        BadInput{"empty", "", false, "empty file"},
        BadInput{"no header", "[HKEY_LOCAL_MACHINE\\A]\n", false, "not a registry file"},
        BadInput{"binary junk",
                 std::string("\x7f"
                             "ELF\x02\x01\x01\0\0\0",
                             10),
                 false, "not a registry file"},
        BadInput{"truncated string", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"name\"=\"unterminat" + kGood, true,
                 "line 3: text value without closing quote"},
        BadInput{"truncated name", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"na" + kGood, true, "value name without closing"},
        BadInput{"truncated key", kHead + "[HKEY_LOCAL_MACHINE\\A" + kGood, true, "closing bracket"},
        BadInput{"bad dword", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:123456789" + kGood, true, "dword"},
        BadInput{"bad hex", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex:01,zz" + kGood, true, "bad byte"},
        BadInput{"unknown data", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=qword:1" + kGood, true, "not understood"},
        BadInput{"value before key", kHead + "\"n\"=\"v\"" + kGood, true, "outside any key"},
        BadInput{"other hive", kHead + "[HKEY_CURRENT_USER\\A]\n\"n\"=\"v\"" + kGood, true,
                 "outside HKEY_LOCAL_MACHINE"},
        BadInput{"long key name", kHead + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]" + kGood, true,
                 "longer than 255"},
        BadInput{"empty key name", kHead + "[HKEY_LOCAL_MACHINE\\A\\\\B]" + kGood, true, "empty key name"},
        BadInput{"too deep",
                 kHead + "[HKEY_LOCAL_MACHINE" +
                     [] {
                       // Makes 600 levels with one-letter names, so that the depth is refused and
                       // not the length of a name.
                       std::string s;
                       for (int i = 0; i < 600; ++i) s += "\\k";
                       return s;
                     }() +
                     "]" + kGood,
                 true, "too deeply"},
        BadInput{"long value name",
                 kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16384, 'n') + "\"=\"v\"" + kGood, true,
                 "value name too long"},
        BadInput{"long value", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"" + std::string(600000, 'v') + "\"" + kGood,
                 true, "too long"},
        BadInput{"stray text", kHead + "hello" + kGood, true, "not understood"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "no header" becomes
      // "no_header". Rows must still differ after this replacement. The cast is needed because
      // isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// How the registry editor imports hand-edited files. Every row puts (or
// fails to put) the value "v" into a key, followed by the value "next"="ok"
// in the same key, which must survive whatever went wrong before it.
struct ImportRule {
  const char* what;
  std::string file;
  std::u16string key;                // holds "v" and "next"
  std::u16string name;               // the value looked at
  std::optional<RegValue> expected;  // std::nullopt: the value must not exist
};

// Leaves number, bytes and the flag at their defaults, so the comparison also shows that the
// parser did not fill them.
RegValue Text(std::uint32_t type, std::u16string text) {
  RegValue v;
  v.type = type;
  v.text = std::move(text);
  return v;
}
RegValue Number(std::uint32_t n) {
  RegValue v;
  v.type = kRegDword;
  v.number = n;
  return v;
}
// A DWORD given as hex keeps its raw bytes and sets dwordInBytes, unlike Number, whose value lies
// in `number`. So hex(4):01,02 is expected as the bytes {1, 2}, not as 0x0201.
RegValue Data(std::uint32_t type, std::vector<std::uint8_t> bytes) {
  RegValue v;
  v.type = type;
  v.bytes = std::move(bytes);
  v.dwordInBytes = type == kRegDword;
  return v;
}

// Puts the body into key T and then adds "next". A body that opens another key moves "next" there,
// so such rows must end in the key they name. Under this header the bytes of hex strings are ANSI:
// hex(1):41,00,42,00 is "A", NUL, "B".
std::string V4(const std::string& body) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n" + body + "\r\n\"next\"=\"ok\"\r\n";
}
// Same layout as V4, but hex strings are UTF-16LE here, so the text "A", NUL, "B" needs
// 41,00,00,00,42,00,00,00.
std::string V5(const std::string& body) {
  return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n" + body + "\r\n\"next\"=\"ok\"\r\n";
}

// GoogleTest finds this by argument type and prints the row's label in its output instead of the
// raw bytes of the struct.
void PrintTo(const ImportRule& rule, std::ostream* os) { *os << rule.what; }

class RegFileParserImportRules : public ::testing::TestWithParam<ImportRule> {
 protected:
  // REGEDIT4 files are in the ANSI code page; these rows are written in 1252.
  void SetUp() override { SetAnsiCodePageOverride(1252); }
  // Runs after each row so that 1252 does not carry over into later tests.
  void TearDown() override { SetAnsiCodePageOverride(0); }
};

TEST_P(RegFileParserImportRules, ImportsAsTheRegistryEditorDoes) {
  const ImportRule& c = GetParam();
  const RegFileContent content = ParseRegFile(c.file);
  ASSERT_TRUE(content.recognised);
  // Looked up before the value itself, since a refused value must not take the following line with
  // it. This holds for rows that expect a value and rows that expect none.
  const RegValue* next = ValueAt(content, c.key, u"next");
  ASSERT_NE(next, nullptr) << "the line after the case was lost";
  EXPECT_EQ(next->text, u"ok");
  const RegValue* got = ValueAt(content, c.key, c.name);
  // A refused value must be absent altogether, not stored empty or cut short.
  if (!c.expected) {
    EXPECT_EQ(got, nullptr) << "the value should have been refused";
    return;
  }
  // Every field is compared, so a value with the right text but a wrong type or stray bytes still
  // fails.
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->type, c.expected->type);
  EXPECT_EQ(got->text, c.expected->text);
  EXPECT_EQ(got->number, c.expected->number);
  EXPECT_EQ(got->bytes, c.expected->bytes);
  EXPECT_EQ(got->dwordInBytes, c.expected->dwordInBytes);
}

// REGEDIT4 multi strings are widened: 41,00,e9,00,00 becomes 41 00 00 00 E9 00 00 00 00 00, and a
// text ending without a NUL gains one. For hex(1) and hex(2) only the closing NUL is dropped, so
// 41,00,42,00 keeps the NUL in the middle. A backslash continues hex data past blank and comment
// lines, but if a value or key line comes next, the hex value is refused and that line is read as
// usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileParserImportRules,
    ::testing::Values(
        // REGEDIT4 text is in the ANSI code page.
        ImportRule{"ansi key name",
                   "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf\xe9]\r\n\"v\"=\"1\"\r\n\"next\"=\"ok\"\r\n", u"Caf\u00e9",
                   u"v", Text(kRegSz, u"1")},
        ImportRule{"ansi value name", V4("\"Caf\xe9\"=\"1\""), u"T", u"Caf\u00e9", Text(kRegSz, u"1")},
        ImportRule{"ansi string", V4("\"v\"=\"Caf\xe9\""), u"T", u"v", Text(kRegSz, u"Caf\u00e9")},
        ImportRule{"ansi multi string", V4("\"v\"=hex(7):41,00,e9,00,00"), u"T", u"v",
                   Data(kRegMultiSz, {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0})},
        ImportRule{"ansi multi string without terminator", V4("\"v\"=hex(7):41,00,42"), u"T", u"v",
                   Data(kRegMultiSz, {0x41, 0, 0, 0, 0x42, 0, 0, 0})},
        // hex(4) is a DWORD of whatever length; hex(1) keeps embedded NULs.
        ImportRule{"empty dword", V5("\"v\"=hex(4):"), u"T", u"v", Data(kRegDword, {})},
        ImportRule{"eight byte dword", V5("\"v\"=hex(4):01,02,03,04,05,06,07,08"), u"T", u"v",
                   Data(kRegDword, {1, 2, 3, 4, 5, 6, 7, 8})},
        ImportRule{"two byte dword", V4("\"v\"=hex(4):01,02"), u"T", u"v", Data(kRegDword, {1, 2})},
        ImportRule{"string with a NUL", V5("\"v\"=hex(1):41,00,00,00,42,00,00,00"), u"T", u"v",
                   Text(kRegSz, std::u16string(u"A\0B", 3))},
        ImportRule{"ansi string with a NUL", V4("\"v\"=hex(1):41,00,42,00"), u"T", u"v",
                   Text(kRegSz, std::u16string(u"A\0B", 3))},
        // Continuation lines.
        ImportRule{"comment after the backslash", V5("\"v\"=hex:01,02,\\ ; more\r\n  03"), u"T", u"v",
                   Data(kRegBinary, {1, 2, 3})},
        ImportRule{"comment line inside", V5("\"v\"=hex:01,\\\r\n; between\r\n  02"), u"T", u"v",
                   Data(kRegBinary, {1, 2})},
        ImportRule{"blank lines inside", V5("\"v\"=hex:01,\\\r\n\r\n\r\n  02"), u"T", u"v", Data(kRegBinary, {1, 2})},
        ImportRule{"all of them", V4("\"v\"=hex(2):41,\\;a\r\n\r\n  ;b\r\n  42,\\\r\n  43,00"), u"T", u"v",
                   Text(kRegExpandSz, u"ABC")},
        ImportRule{"lone backslash line", V5("\"v\"=hex:01,\\\r\n\\"), u"T", u"v", std::nullopt},
        ImportRule{"continued into a value line", V5("\"v\"=hex:01,\\"), u"T", u"v", std::nullopt},
        ImportRule{
            "continued into a key line",
            "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\"v\"=hex:01,\\\r\n[HKEY_LOCAL_MACHINE\\U]\r\n\"next\"=\"ok\"\r\n",
            u"U", u"v", std::nullopt},
        ImportRule{"file ends after the backslash",
                   "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\"next\"=\"ok\"\r\n\"v\"=hex:01,02,\\\r\n", u"T", u"v",
                   std::nullopt},
        ImportRule{"backslash-newline in a name", V5("\"v\\\r\nw\"=\"1\""), u"T", u"vw", std::nullopt},
        ImportRule{"backslash-newline in a string", V5("\"v\"=\"a\\\r\nb\""), u"T", u"v", std::nullopt},
        ImportRule{"backslash-newline in a dword", V5("\"v\"=dword:0000\\\r\n0001"), u"T", u"v", std::nullopt},
        // Comments after values.
        ImportRule{"comment after a string", V5("\"v\"=\"x\";comment"), u"T", u"v", Text(kRegSz, u"x")},
        ImportRule{"spaced comment after a string", V4("\"v\"=\"x\" ; comment"), u"T", u"v", Text(kRegSz, u"x")},
        ImportRule{"comment after a dword", V5("\"v\"=dword:1234;5678"), u"T", u"v", Number(0x1234)},
        ImportRule{"spaced comment after a dword", V5("\"v\"=dword:00001234 ;x"), u"T", u"v", Number(0x1234)},
        ImportRule{"comment after hex", V5("\"v\"=hex:01,02 ;comment"), u"T", u"v", Data(kRegBinary, {1, 2})},
        ImportRule{"comment after a deletion", V5("\"v\"=\"x\"\r\n\"v\"=- ;comment"), u"T", u"v", std::nullopt},
        // Key lines.
        ImportRule{"key with a trailing backslash",
                   V5("[HKEY_LOCAL_MACHINE\\T\\Sub\\]\r\n\"v\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\T\\Sub]"), u"T\\Sub", u"v",
                   Text(kRegSz, u"1")},
        ImportRule{"key with trailing backslashes",
                   V4("[HKEY_LOCAL_MACHINE\\T\\Sub\\\\\\]\r\n\"v\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\T\\Sub]"), u"T\\Sub",
                   u"v", Text(kRegSz, u"1")},
        ImportRule{"deleted key with a trailing backslash",
                   V5("[HKEY_LOCAL_MACHINE\\T\\Sub]\r\n\"v\"=\"1\"\r\n[-HKEY_LOCAL_MACHINE\\T\\Sub\\]\r\n"
                      "[HKEY_LOCAL_MACHINE\\T\\Sub]"),
                   u"T\\Sub", u"v", std::nullopt},
        // Escapes: only \\ and \" are known.
        ImportRule{"NUL escape in a string", V5("\"v\"=\"a\\0b\""), u"T", u"v", std::nullopt},
        ImportRule{"NUL escape in a name", V4("\"v\\0\"=\"1\""), u"T", u"v\\0", std::nullopt},
        ImportRule{"unknown escape", V5("\"v\"=\"C:\\Windows\""), u"T", u"v", std::nullopt}),
    [](const auto& info) {
      // As above, "backslash-newline in a name" becomes "backslash_newline_in_a_name", so rows
      // that differ only in punctuation would clash.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(RegFileParser, OddUtf16ByteCountIsReported) {
  std::string bytes = Utf16File(u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n");
  // One byte after complete two-byte units leaves half a character at the end. The lines before it
  // still count, so the file is recognised all the same.
  bytes.push_back('x');
  const auto content = ParseRegFile(bytes);
  EXPECT_TRUE(content.recognised);
  ASSERT_FALSE(content.problems.empty());
  EXPECT_NE(content.problems.front().find("middle of a character"), std::string::npos);
}

TEST(RegFileParser, ProblemListIsBounded) {
  std::string bytes = kHead;
  for (int i = 0; i < 1000; ++i) bytes += "junk\n";
  const auto content = ParseRegFile(bytes);
  // A thousand bad lines leave one entry more than the constant, so code that reserves room for
  // the list must allow for that extra one.
  EXPECT_EQ(content.problems.size(), kMaxReportedProblems + 1);
}

TEST(RegFileWriter, RoundTripsInBothEncodings) {
  RegKeyNode hive(u"HKEY_LOCAL_MACHINE");
  // `map` is still used after another key is added to the hive below, so adding keys must not move
  // existing nodes.
  RegKeyNode& map = hive.SubkeyAt(u"HARDWARE\\DEVICEMAP\\SERIALCOMM");
  map.SetString(u"\\Device\\VCP0", u"COM5");
  // The parser refuses a quoted text that runs over a line end, so the writer has to put this
  // value in some other form. The quote in the name needs an escape.
  map.SetString(u"quote\"d", u"two\r\nlines");
  // The default value with characters outside ASCII, which the two encodings store as different
  // bytes.
  map.SetString(u"", u"default \u65e5\u672c");
  map.SetDword(u"Count", 0xDEADBEEF);
  RegValue bin;
  bin.name = u"Bin";
  bin.type = kRegBinary;
  bin.bytes = {0, 1, 0xFE};
  map.SetValue(bin);
  // The length of 4 keeps the NUL in the middle and the one at the end. Both belong to the text,
  // so the last must not be lost as a terminator.
  map.SetString(u"nul", std::u16string(u"A\0B\0", 4));
  RegValue odd;
  odd.name = u"Odd";
  odd.type = kRegDword;
  // Eight bytes don't fit in `number`, so the flag marks the data as held in `bytes`, and the
  // round trip has to keep both.
  odd.dwordInBytes = true;
  odd.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  map.SetValue(odd);
  // A key without values must be written too, or it would vanish on the way back.
  hive.SubkeyAt(u"SYSTEM\\Empty");

  for (auto encoding : {RegFileEncoding::Utf16LE, RegFileEncoding::Utf8}) {
    const auto content = ParseRegFile(FormatRegFile(hive, encoding));
    ASSERT_TRUE(content.problems.empty()) << content.problems.front();
    RegistryKey key;
    ASSERT_EQ(OpenKeyInHive(content.hive, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key), kErrorSuccess);
    // Reading by index checks the order of the values along with their content.
    for (std::uint32_t i = 0; i < map.values.size(); ++i) {
      RegValue got;
      ASSERT_EQ(key.EnumValue(i, got), kErrorSuccess);
      EXPECT_EQ(got.name, map.values[i].name);
      EXPECT_EQ(got.type, map.values[i].type);
      EXPECT_EQ(got.text, map.values[i].text);
      EXPECT_EQ(got.number, map.values[i].number);
      EXPECT_EQ(got.bytes, map.values[i].bytes);
      EXPECT_EQ(got.dwordInBytes, map.values[i].dwordInBytes);
    }
    std::uint32_t number = 0;
    // The value exists and has the DWORD type, but its eight bytes are not one number, so the
    // query reports invalid data instead of cutting them down.
    EXPECT_EQ(key.QueryDword(u"Odd", number), kErrorInvalidData);
    EXPECT_EQ(OpenKeyInHive(content.hive, u"SYSTEM\\Empty", key), kErrorSuccess);
  }
}

}  // namespace
}  // namespace zr::platform
