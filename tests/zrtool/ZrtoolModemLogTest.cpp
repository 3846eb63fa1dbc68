// `zrtool modem --log` against the simulated editor phone: the AT log window
// opens on a desktop (offscreen here); without any display the program says
// so and stops before it asks the phone anything.

#include "tests/support/ShellCommand.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using zr::testing::ProgramResult;

class ZrtoolModemLog : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_ = std::make_unique<zr::sim::EditorPhone>(zr::sim::EditorPhoneOptions{}, zr::sim::AddressBook::Sample());
    transport_ = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), "COM5", 115200, 0},
                                                         phone_.get());
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
  }
  void TearDown() override { transport_->Stop(); }

  // The program with `environment` in front (paths from mkdtemp: no blanks
  // to quote). Qt's own lasting allocations are not our leaks.
  ProgramResult Zrtool(const std::string& environment, const std::string& args) {
    const std::string command = "env " + environment + " ZR_DEVICE_DIR=" + dir_.path() +
                                " LSAN_OPTIONS=suppressions=" ZR_LSAN_SUPPRESSIONS " timeout 120 " ZRTOOL_PATH
                                " modem --port COM5 " +
                                args + " 2>&1";
    return zr::testing::RunShellCommand(command);
  }

  zr::testing::TempDeviceDir dir_;
  std::unique_ptr<zr::sim::EditorPhone> phone_;
  std::unique_ptr<zr::sim::PtyTransport> transport_;
};

TEST_F(ZrtoolModemLog, WindowNeedsADesktopAndIsCheckedBeforeThePhone) {
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const struct {
    std::string environment;
    std::string args;
    int exitCode;
    std::string says;
    bool phoneAsked;  // a command reached the phone
  } cases[] = {
      {noDisplay, "--log ab-down", 2, "needs a desktop", false},
      {noDisplay, "ab-down", 0, "EXECUTION_AT_MMI_AB_DOWN", true},
      {"-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen", "--log ab-down gp-down", 0,
       "EXECUTION_AT_MMI_GP_DOWN", true},
  };
  for (const auto& c : cases) {
    const std::size_t heardBefore = phone_->ReceivedLines().size();
    const ProgramResult result = Zrtool(c.environment, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args << "\n" << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.args << "\n" << result.out;
    EXPECT_EQ(phone_->ReceivedLines().size() > heardBefore, c.phoneAsked) << c.args;
  }
}

}  // namespace
