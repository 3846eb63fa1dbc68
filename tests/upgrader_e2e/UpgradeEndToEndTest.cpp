// Whole upgrades over a pseudo-terminal: the image arrives byte-exact in
// the phone's flash, and the engine is idle afterwards.

#include "tests/upgrader_e2e/EndToEndFixture.h"

namespace zr::e2e {
namespace {

// Upgrades a simulated phone through the rig and judges the run by what the phone then holds: its
// flash, its NV version and its counters. Start must come before Upgrade, since it creates the rig
// and chooses the image.
TEST_F(EndToEnd, StackOnlyDownloadArrivesByteExactAndTheNvIsUpdated) {
  Start({});  // with the port search
  const auto result = rig_->Upgrade();
  ASSERT_TRUE(result.ended) << Log();
  EXPECT_TRUE(result.completed) << Log();
  EXPECT_TRUE(result.texts.empty());
  ExpectStackOnlyInFlash();
  EXPECT_EQ(rig_->Phone().NvVersion(), "0105");
  EXPECT_EQ(rig_->Phone().DownloadResets(), 1);
  EXPECT_TRUE(rig_->EngineIdle());
}

TEST_F(EndToEnd, WholeImageDownloadArrivesByteExact) {
  RigOptions options;
  options.chosenBaud = 460800;
  options.phone.bootString = "SA0A1234567 V0.9.0";  // older boot software: the bootloader goes too
  Start(options);
  const auto result = rig_->Upgrade();
  ASSERT_TRUE(result.ended) << Log();
  EXPECT_TRUE(result.completed) << Log();
  // Compares the whole flash, bootloader area included, where ExpectStackOnlyInFlash wants that
  // area erased.
  EXPECT_TRUE(rig_->Phone().Flash() == rig_->Image());
  EXPECT_TRUE(rig_->EngineIdle());
}

TEST_F(EndToEnd, EmergencyPhoneIsAskedNeitherNvNorSystemVersion) {
  RigOptions options;
  options.chosenBaud = 115200;
  options.phone.emergency = true;
  Start(options);
  const auto result = rig_->Upgrade();
  ASSERT_TRUE(result.ended) << Log();
  EXPECT_TRUE(result.completed) << Log();
  ExpectStackOnlyInFlash();
  for (const auto& line : rig_->Phone().NormalLines()) {
    EXPECT_EQ(line.find("NV_VER_CHECK"), std::string::npos);
    EXPECT_EQ(line.find("AT+SYSVer"), std::string::npos);
  }
  // A normal phone ends at 0105 in the first test; here the version stays at 0104, so without the
  // query there is no update either.
  EXPECT_EQ(rig_->Phone().NvVersion(), "0104");
}

TEST_F(EndToEnd, SecondUpgradeOfTheSamePhoneSucceeds) {
  RigOptions options;
  options.chosenBaud = 115200;
  Start(options);
  ASSERT_TRUE(rig_->Upgrade().completed) << Log();
  // The second run opens with AT commands again, which need the phone's normal software back after
  // the download.
  ASSERT_TRUE(rig_->WaitForNormalSoftware());
  const auto second = rig_->Upgrade();
  EXPECT_TRUE(second.completed) << Log();
  EXPECT_EQ(rig_->Phone().FinishedDownloads(), 2);
  ExpectStackOnlyInFlash();
}

}  // namespace
}  // namespace zr::e2e
