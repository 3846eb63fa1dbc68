// `zrtool ports` and `zrtool check` on a machine's sysfs tree with the
// phone's adapter among other USB serial devices, the phones simulated on
// pseudo-terminals under the tty names.

#include "tests/support/DeskMachine.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/NormalPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zr::testing::ProgramResult;

class ZrtoolSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override { zr::testing::BuildDeskMachine(sysfs_); }
  void TearDown() override {
    for (auto& transport : transports_) transport->Stop();
  }

  void Serve(const std::string& tty, std::unique_ptr<zr::sim::PhoneBehaviour> software) {
    auto transport =
        std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), tty, 0, 0}, software.get());
    std::string error;
    ASSERT_TRUE(transport->Start(error)) << error;
    software_.push_back(std::move(software));
    transports_.push_back(std::move(transport));
  }
  void ServeZrMax(const std::string& tty) { Serve(tty, zr::sim::MakeNormalPhone({})); }

  // The program with this machine's sysfs tree and device folder (paths
  // from mkdtemp: no blanks to quote).
  ProgramResult Zrtool(const std::string& args) {
    const std::string command = "env -u ZR_REGISTRY ZR_SYSFS_ROOT=" + sysfs_.root.string() +
                                " ZR_DEVICE_DIR=" + dir_.path() + " HOME=" + dir_.path() +
                                " XDG_CONFIG_HOME=" + dir_.path() + "/config timeout 120 " ZRTOOL_PATH " " + args +
                                " 2>&1";
    return zr::testing::RunShellCommand(command);
  }

  zr::testing::SysfsTree sysfs_;
  zr::testing::TempDeviceDir dir_;
  std::vector<std::unique_ptr<zr::sim::PhoneBehaviour>> software_;
  std::vector<std::unique_ptr<zr::sim::PtyTransport>> transports_;
};

TEST_F(ZrtoolSysfsTest, PortsListsOnlyTheAdapterAndOneLegacyPhone) {
  Serve("ttyACM1", zr::sim::MakeLegacyPhone());
  Serve("ttyACM2", zr::sim::MakeLegacyPhone());
  const ProgramResult result = Zrtool("ports");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("candidate ports: 1\n  ttyUSB0  ("), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("legacy phones: 1\n"), std::string::npos) << result.out;
}

// Devices on the other FTDI ports that answer like a phone are never asked.
TEST_F(ZrtoolSysfsTest, CheckSeesOnlyThePhoneOnTheAdapter) {
  for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"}) ServeZrMax(tty);
  const ProgramResult result = Zrtool("check");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("found 1 phone: ttyUSB0 at"), std::string::npos) << result.out;
}

TEST_F(ZrtoolSysfsTest, CheckCountsALegacyPhoneWithTwoInterfacesOnce) {
  Serve("ttyACM1", zr::sim::MakeLegacyPhone());
  Serve("ttyACM2", zr::sim::MakeLegacyPhone());
  const ProgramResult result = Zrtool("check");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("found 1 phone: an older ZR phone"), std::string::npos) << result.out;
}

}  // namespace
