// The per-user profile, kept in a temporary folder.
#include "upgrader/engine/ProfileSettings.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zr::upgrader {
namespace {

// Checks the stored port, baud rate and development flag against the real file that QSettings
// writes. SetUp points the user scope of the native format at a folder made for the running test,
// so the user's own profile is neither read nor changed, and TearDown removes the folder.
class ProfileSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and test name keep tests that run at the same time out of each other's
    // folders.
    folder_ =
        std::filesystem::temp_directory_path() / ("zr-profile-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // Must come before a test creates its settings object, because QSettings does not apply a new
    // path to existing objects.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder_.string()));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path ProfileFile() const { return folder_ / "DVRA" / (std::string(kProfileApplication) + ".conf"); }

  std::filesystem::path folder_;
};

TEST_F(ProfileSettingsTest, SavesPortAndBaudRateUnderComport) {
  ProfileSettings settings;
  EXPECT_FALSE(settings.Port().has_value());
  settings.SavePort(u"COM7", 460800);
  EXPECT_EQ(settings.Port(), std::u16string(u"COM7"));
  EXPECT_EQ(settings.BaudRate(), 460800);
  ASSERT_TRUE(std::filesystem::exists(ProfileFile()));
  std::ifstream file(ProfileFile());
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("[COMPORT]"), std::string::npos);
  EXPECT_NE(content.find("PORT=COM7"), std::string::npos);
  EXPECT_NE(content.find("BAUDRATE=460800"), std::string::npos);
  // A later save overwrites.
  settings.SavePort(u"COM12", 115200);
  // New objects are used for reading, so the values cannot come from members of the one that saved
  // them.
  EXPECT_EQ(ProfileSettings().Port(), std::u16string(u"COM12"));
  EXPECT_EQ(ProfileSettings().BaudRate(), 115200);
}

TEST_F(ProfileSettingsTest, DevelopmentModeDefaultsToOffAndSurvivesGarbage) {
  ProfileSettings settings;
  EXPECT_EQ(settings.DevelopmentMode(), 0);
  // An ofstream creates the file but not its folder.
  std::filesystem::create_directories(ProfileFile().parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. Text that is no number gives 0 for the mode and no value for the rate.
  std::ofstream(ProfileFile()) << "[DEVELOPMENT]\nDEV=banana\n[COMPORT]\nBAUDRATE=fast\n";
  EXPECT_EQ(ProfileSettings().DevelopmentMode(), 0);
  EXPECT_FALSE(ProfileSettings().BaudRate().has_value());
  std::ofstream(ProfileFile()) << "[DEVELOPMENT]\nDEV=1\n";
  EXPECT_EQ(ProfileSettings().DevelopmentMode(), 1);
}

}  // namespace
}  // namespace zr::upgrader
