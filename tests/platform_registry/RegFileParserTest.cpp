#include "platform/registry/RegFileParser.h"
#include "platform/registry/RegFileWriter.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

namespace zr::platform {
namespace {

std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

const RegValue* ValueAt(const RegFileContent& content, std::u16string_view key, std::u16string_view name) {
  RegistryKey k;
  if (OpenKeyInHive(content.hive, key, k) != kErrorSuccess) return nullptr;
  const RegKeyNode* node = content.hive.get();
  for (auto part : SplitKeyPath(key)) node = node->FindSubkey(part);
  return node ? node->FindValue(name) : nullptr;
}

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
  for (const std::string& bytes : {std::string(kSample), std::string("\xEF\xBB\xBF") + kSample,
                                   Utf16File(std::u16string(kSample, kSample + sizeof kSample - 1))}) {
    const RegFileContent content = ParseRegFile(bytes);
    ASSERT_TRUE(content.recognised);
    EXPECT_TRUE(content.problems.empty()) << content.problems.front();
    const auto key = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    ASSERT_NE(ValueAt(content, key, u"\\Device\\VCP0"), nullptr);
    EXPECT_EQ(ValueAt(content, key, u"\\Device\\VCP0")->text, u"COM5");
    EXPECT_EQ(ValueAt(content, key, u"Quote \"q\"")->text, u"a\\b");
    EXPECT_EQ(ValueAt(content, key, u"")->text, u"default");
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
  ASSERT_EQ(a->values.size(), 3u);
  EXPECT_EQ(a->values[0].text, u"4");  // "b" replaced in place
  EXPECT_EQ(a->values[1].name, u"a");
  EXPECT_EQ(a->values[2].name, u"c");
  EXPECT_EQ(content.hive->subkeys.size(), 2u);
}

TEST(RegFileParser, DeletedKeyTakesItsSubtree) {
  const auto content = ParseRegFile(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"x\"=\"1\"\n[-HKEY_LOCAL_MACHINE\\A\\B]\n");
  ASSERT_TRUE(content.problems.empty());
  RegistryKey key;
  EXPECT_EQ(OpenKeyInHive(content.hive, u"A", key), kErrorSuccess);
  EXPECT_EQ(OpenKeyInHive(content.hive, u"A\\B", key), kErrorFileNotFound);
}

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
const std::string kGood = "\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileParserBadInput,
    ::testing::Values(
        BadInput{"empty", "", false, "empty file"},
        BadInput{"no header", "[HKEY_LOCAL_MACHINE\\A]\n", false, "not a registry file"},
        BadInput{"binary junk", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), false, "not a registry file"},
        BadInput{"truncated string", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"name\"=\"unterminat" + kGood, true,
                 "line 3: text value without closing quote"},
        BadInput{"truncated name", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"na" + kGood, true, "value name without closing"},
        BadInput{"truncated key", kHead + "[HKEY_LOCAL_MACHINE\\A" + kGood, true, "closing bracket"},
        BadInput{"bad dword", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:123456789" + kGood, true, "dword"},
        BadInput{"bad hex", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex:01,zz" + kGood, true, "bad byte"},
        BadInput{"unknown data", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=qword:1" + kGood, true, "not understood"},
        BadInput{"value before key", kHead + "\"n\"=\"v\"" + kGood, true, "outside any key"},
        BadInput{"other hive", kHead + "[HKEY_CURRENT_USER\\A]\n\"n\"=\"v\"" + kGood, true, "outside HKEY_LOCAL_MACHINE"},
        BadInput{"long key name", kHead + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]" + kGood, true,
                 "longer than 255"},
        BadInput{"empty key name", kHead + "[HKEY_LOCAL_MACHINE\\A\\\\B]" + kGood, true, "empty key name"},
        BadInput{"too deep", kHead + "[HKEY_LOCAL_MACHINE" + [] {
                   std::string s;
                   for (int i = 0; i < 600; ++i) s += "\\k";
                   return s;
                 }() + "]" + kGood,
                 true, "too deeply"},
        BadInput{"long value name",
                 kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16384, 'n') + "\"=\"v\"" + kGood, true,
                 "value name too long"},
        BadInput{"long value", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"" + std::string(600000, 'v') + "\"" + kGood,
                 true, "too long"},
        BadInput{"stray text", kHead + "hello" + kGood, true, "not understood"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(RegFileParser, OddUtf16ByteCountIsReported) {
  std::string bytes = Utf16File(u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n");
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
  EXPECT_EQ(content.problems.size(), kMaxReportedProblems + 1);
}

TEST(RegFileWriter, RoundTripsInBothEncodings) {
  RegKeyNode hive(u"HKEY_LOCAL_MACHINE");
  RegKeyNode& map = hive.SubkeyAt(u"HARDWARE\\DEVICEMAP\\SERIALCOMM");
  map.SetString(u"\\Device\\VCP0", u"COM5");
  map.SetString(u"quote\"d", u"two\r\nlines");
  map.SetString(u"", u"default \u65e5\u672c");
  map.SetDword(u"Count", 0xDEADBEEF);
  RegValue bin;
  bin.name = u"Bin";
  bin.type = kRegBinary;
  bin.bytes = {0, 1, 0xFE};
  map.SetValue(bin);
  hive.SubkeyAt(u"SYSTEM\\Empty");

  for (auto encoding : {RegFileEncoding::Utf16LE, RegFileEncoding::Utf8}) {
    const auto content = ParseRegFile(FormatRegFile(hive, encoding));
    ASSERT_TRUE(content.problems.empty()) << content.problems.front();
    RegistryKey key;
    ASSERT_EQ(OpenKeyInHive(content.hive, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key), kErrorSuccess);
    for (std::uint32_t i = 0; i < map.values.size(); ++i) {
      RegValue got;
      ASSERT_EQ(key.EnumValue(i, got), kErrorSuccess);
      EXPECT_EQ(got.name, map.values[i].name);
      EXPECT_EQ(got.type, map.values[i].type);
      EXPECT_EQ(got.text, map.values[i].text);
      EXPECT_EQ(got.number, map.values[i].number);
      EXPECT_EQ(got.bytes, map.values[i].bytes);
    }
    EXPECT_EQ(OpenKeyInHive(content.hive, u"SYSTEM\\Empty", key), kErrorSuccess);
  }
}

}  // namespace
}  // namespace zr::platform
