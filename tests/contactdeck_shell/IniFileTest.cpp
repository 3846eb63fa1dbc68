/*
 * Checks how CIniFile reads, changes and writes back INI text. Input comes either from a file in
 * the fixture's temporary folder or from a string stream, and results are compared as looked-up
 * values or as exact bytes. Exact bytes matter because a save rewrites a file that may hold a
 * user's own sections and comments. The failure cases share one parameterised test, which also
 * checks what the parser prints to standard output.
 */
#include "contactdeck/base/IniFile.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zr::contactdeck {
namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

class IniFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("ContactDeck.ini"); }
  TempDir dir_;
};

// Both calls name the section in different letter case, yet no second section appears: "language"
// overwrites the value and the file keeps its spelling "Language". The new key goes to the end of
// its section. A blank line closes each section on output, even where the input had none.
TEST_F(IniFileTest, RewriteKeepsOtherSectionsKeysAndComments) {
  WriteBytes(Path(),
             "; top comment\r\n# second\r\n\r\n[Other]\r\nalpha = 1\r\nBeta=2 ; trailing\r\n"
             "[Properties]\r\n# inside\r\nLanguage=en\r\nExtra=yes\r\n");
  CIniFile ini(Path());
  ASSERT_TRUE(ini.Load());
  EXPECT_TRUE(ini.SetValue("PROPERTIES", "language", "ja", true));
  EXPECT_TRUE(ini.SetValue("Properties", "New", "v", true));
  ASSERT_TRUE(ini.Save());
  // Comments come back as ';' lines right after their section line; the key
  // written with a space keeps it, the value loses its comment and spaces.
  EXPECT_EQ(ReadBytes(Path()),
            "; top comment\r\n; second\r\n\r\n[Other]\r\nalpha =1\r\nBeta=2\r\n\r\n"
            "[Properties]\r\n; inside\r\nLanguage=ja\r\nExtra=yes\r\nNew=v\r\n\r\n");
}

TEST_F(IniFileTest, LookupsIgnoreLetterCaseAndKeepKeysUntrimmed) {
  std::istringstream in("[Properties]\nLanguage = en\nEmpty=\nPath=C:\\a#b\n[x\nnot a key\n");
  CIniFile ini(Path());
  ASSERT_TRUE(ini.Load(in));
  EXPECT_EQ(ini.GetValue("properties", "LANGUAGE", "none"), "none");  // the key is "Language "
  EXPECT_EQ(ini.GetValue("properties", "LANGUAGE ", "none"), "en");
  EXPECT_EQ(ini.GetValue("Properties", "Empty", "none"), "");
  EXPECT_EQ(ini.GetValue("Properties", "Path", "none"), "C:\\a");  // cut at '#'
  EXPECT_EQ(ini.GetValue("Missing", "Empty", "none"), "none");
  EXPECT_EQ(ini.SectionCount(), 1u);  // "[x" without ']' is ignored
}

// Without the create flag a missing key is refused and false comes back. The last call finds "S"
// and "k" through "s" and "K", and the names keep the spelling they were created with. ToText()
// gives bare line feeds, unlike the CR LF in a saved file.
TEST_F(IniFileTest, SetValueWithoutCreateOnlyOverwrites) {
  CIniFile ini(Path());
  EXPECT_FALSE(ini.SetValue("S", "k", "v", false));
  EXPECT_TRUE(ini.SetValue("S", "k", "v", true));
  EXPECT_TRUE(ini.SetValue("s", "K", "w", false));
  EXPECT_EQ(ini.GetValue("S", "k", ""), "w");
  EXPECT_EQ(ini.ToText(), "[S]\nk=w\n\n");
}

struct FailingLoadCase {
  const char* name;
  std::string bytes;
  std::string diagnostic;
};

class IniFileLoadFailureTest : public IniFileTest, public ::testing::WithParamInterface<FailingLoadCase> {};

TEST_P(IniFileLoadFailureTest, LoadIsFalse) {
  WriteBytes(Path(), GetParam().bytes);
  CIniFile ini(Path());
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ini.Load());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().diagnostic);
}

// The numbers in the diagnostics are the first byte of the refused line as a signed char: 0xEF is
// 239, and 239 - 256 = -17, while a tab is 9. The last two cases print nothing and fail because
// the input yields no section.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileLoadFailureTest,
    ::testing::Values(FailingLoadCase{"ByteOrderMark", "\xEF\xBB\xBF[Properties]\r\nLanguage=en\r\n",
                                      "Failing on char -17\n"},
                      FailingLoadCase{"TabFirst", "[Properties]\r\n\tLanguage=en\r\n", "Failing on char 9\n"},
                      FailingLoadCase{"OnlyComments", "; nothing\r\nkey without equals\r\n", ""},
                      FailingLoadCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(IniFileTest, MissingFileDoesNotLoad) {
  CIniFile ini(dir_.File("absent.ini"));
  EXPECT_FALSE(ini.Load());
}

TEST_F(IniFileTest, BinaryAndHugeInputNeverCrash) {
  std::string binary;
  // 37 is odd, so stepping by it modulo 256 visits all 256 byte values before repeating; 4096
  // bytes hold that cycle 16 times, including zero bytes and line feeds.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  CIniFile first(Path());
  std::istringstream in1(binary);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(first.Load(in1));
  ::testing::internal::GetCapturedStdout();

  std::string huge = "[S]\n";
  // The value is 3 MiB on one line. Reading stops at 1048576 bytes of the line, and "k=" takes two
  // of them, so 1048574 bytes of value remain and the load still succeeds.
  huge += "k=" + std::string(3 << 20, 'v') + "\n";
  CIniFile second(Path());
  std::istringstream in2(huge);
  EXPECT_TRUE(second.Load(in2));
  EXPECT_EQ(second.GetValue("S", "k", "").size(), (1u << 20) - 2);  // the line limit
}

}  // namespace
}  // namespace zr::contactdeck
