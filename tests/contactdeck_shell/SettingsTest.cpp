/*
 * Checks how CEditorSettings fills itself from its INI file, supplies defaults and saves. The
 * fixture points it at a temporary folder and gathers trace output, and the tests then call
 * InitSettings() on a missing, partial, unreadable or uncreatable file. Whatever happens to the
 * file, the language question has an answer: anything but "en" means Japanese. The last test
 * covers the user data folder on its own, through the real environment variables.
 */
#include "contactdeck/base/EditorSettings.h"
#include "contactdeck/base/Paths.h"
#include "platform/os/DebugOutput.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::ReadBytes;
using testfiles::ScopedEnv;
using testfiles::TempDir;
using testfiles::WriteBytes;

class SettingsTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is fixed before the body runs, which makes the default backup folder
  // predictable: /home/ann/.data plus /ContactDeck. The sink captures this object and appends to
  // trace_, with '|' marking the end of each line.
  SettingsTest() : xdg_("XDG_DATA_HOME", "/home/ann/.data") {
    settings_.SetProgramLocation(dir_.Path(), Path());
    platform::SetDebugOutputSink([this](std::u16string_view line) { trace_ += std::u16string(line) + u"|"; });
  }
  // The sink is global and points into this object, so it must be gone before trace_ is destroyed.
  ~SettingsTest() override { platform::SetDebugOutputSink({}); }
  std::string Path() const { return dir_.File("ContactDeck.ini"); }

  TempDir dir_;
  ScopedEnv xdg_;
  CEditorSettings settings_;
  std::u16string trace_;
};

TEST_F(SettingsTest, MissingFileIsCreatedWithTheFiveDefaultsInTableOrder) {
  settings_.InitSettings();
  const std::string folder = dir_.Path();
  EXPECT_EQ(ReadBytes(Path()),
            "[Properties]\r\n"
            "UpgradeToolDir=" +
                folder +
                "/Astrova ZR-MAX Upgrader\r\n"
                "BackupFolderDir=/home/ann/.data/ContactDeck\r\n"
                "LastAccessDir=" +
                folder +
                "\r\n"
                "Language=ja\r\n"
                "DebugLogFileDir=" +
                folder +
                "/debug.log\r\n"
                "\r\n");
  EXPECT_NE(trace_.find(u"## create INI ==>"), std::u16string::npos);
  EXPECT_EQ(settings_.GetLanguage(), "ja");
  EXPECT_EQ(settings_.GetBackupFolderDir(), "/home/ann/.data/ContactDeck");
  EXPECT_EQ(settings_.GetLastAccessDir(), folder);
}

// Known keys found in the file are updated where they stand and keep their spelling. Known keys
// the file lacks are added at the end of the section with their defaults: here UpgradeToolDir,
// BackupFolderDir and DebugLogFileDir, after LASTACCESSDIR. The unknown key and the other section
// survive.
TEST_F(SettingsTest, ReadsKeysInAnyOrderAndCaseAndSaveKeepsTheRest) {
  WriteBytes(Path(),
             "; mine\r\n\r\n[properties]\r\n# note\r\nlanguage=en\r\nMine=1\r\nLASTACCESSDIR=/data/csv\r\n"
             "[Other]\r\nx=y\r\n");
  settings_.InitSettings();
  EXPECT_FALSE(settings_.IsJapanese());
  EXPECT_EQ(settings_.GetLastAccessDir(), "/data/csv");
  EXPECT_EQ(settings_.GetUpgradeToolDir(), dir_.Path() + "/Astrova ZR-MAX Upgrader");  // default

  settings_.SetLanguage("ja");
  ASSERT_TRUE(settings_.SaveSettings());
  EXPECT_EQ(ReadBytes(Path()),
            "; mine\r\n\r\n[properties]\r\n; note\r\nlanguage=ja\r\nMine=1\r\n"
            "LASTACCESSDIR=/data/csv\r\n"
            "UpgradeToolDir=" +
                dir_.Path() +
                "/Astrova ZR-MAX Upgrader\r\n"
                "BackupFolderDir=/home/ann/.data/ContactDeck\r\n"
                "DebugLogFileDir=" +
                dir_.Path() +
                "/debug.log\r\n\r\n"
                "[Other]\r\nx=y\r\n\r\n");
}

TEST_F(SettingsTest, FileStartingWithByteOrderMarkLeavesSettingsEmptyAndUntouched) {
  const std::string bytes = "\xEF\xBB\xBF[Properties]\r\nLanguage=en\r\n";
  WriteBytes(Path(), bytes);
  ::testing::internal::CaptureStdout();
  settings_.InitSettings();
  EXPECT_FALSE(settings_.SaveSettings());
  // The message appears twice because saving loads the file again before writing. When that load
  // fails nothing is written, so a file the parser cannot read is not replaced by empty settings.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failing on char -17\nFailing on char -17\n");
  EXPECT_TRUE(settings_.IsJapanese());
  EXPECT_EQ(settings_.GetBackupFolderDir(), "");
  EXPECT_EQ(ReadBytes(Path()), bytes);
}

// The folder "gone" is not created for a program location set this way, so the INI file cannot be
// written. The settings then stay empty instead of taking the defaults, and saving reports false.
TEST_F(SettingsTest, UnwritableProgramFolderLeavesSettingsEmpty) {
  settings_.SetProgramLocation(dir_.File("gone"), dir_.File("gone/ContactDeck.ini"));
  settings_.InitSettings();
  EXPECT_FALSE(testfiles::Exists(dir_.File("gone/ContactDeck.ini")));
  EXPECT_TRUE(settings_.IsJapanese());
  EXPECT_EQ(settings_.GetLastAccessDir(), "");
  EXPECT_FALSE(settings_.SaveSettings());
}

// The comparison is exact, with no case folding or trimming: "EN" and "en " both select Japanese.
TEST_F(SettingsTest, OnlyExactlyEnSelectsEnglish) {
  const struct {
    const char* value;
    bool japanese;
  } cases[] = {{"en", false}, {"EN", true}, {"english", true}, {"en ", true}, {"ja", true}, {"", true}};
  for (const auto& c : cases) {
    settings_.SetLanguage(c.value);
    EXPECT_EQ(settings_.IsJapanese(), c.japanese) << c.value;
  }
}

// The INI parser keeps the space before '=', so the file defines the key "Language " and not
// "Language". The lookup misses it and the default "ja" applies.
TEST_F(SettingsTest, SpacesAroundEqualsDoNotSetTheLanguage) {
  WriteBytes(Path(), "[Properties]\r\nLanguage = en\r\n");
  settings_.InitSettings();
  EXPECT_TRUE(settings_.IsJapanese());
  EXPECT_EQ(settings_.GetLanguage(), "ja");
}

TEST(UserDataFolderTest, PersistentFolderOfTheUser) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/ann/data", "/home/ann", "/srv/ann/data/ContactDeck"},
      {nullptr, "/home/ann", "/home/ann/.local/share/ContactDeck"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/ContactDeck"},  // must be absolute
  };
  for (const auto& c : cases) {
    // Both variables are set anew in each pass and last only until its end, so no row sees the
    // values of the one before.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultUserDataFolder(), c.expected);
  }
}

}  // namespace
}  // namespace zr::contactdeck
