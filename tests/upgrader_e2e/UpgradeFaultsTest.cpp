// Injected faults, end to end: each first upgrade ends as it should
// (recovered, or with the right text), the engine is idle afterwards, and
// once the phone has been switched off and on a second upgrade succeeds.

#include "tests/upgrader_e2e/EndToEndFixture.h"

namespace zr::e2e {
namespace {

using sim::ZrMaxPhone;
using sim::ZrMaxPhoneOptions;

// One injected fault per case: how the first upgrade ends. Faults that only
// a time-out resolves let virtual time run faster once the phone is where
// the fault bites.
struct FaultCase {
  const char* name;
  std::function<void(ZrMaxPhoneOptions&)> inject;
  bool completes;
  std::vector<int> texts;
  std::string logged;  // a log line that shows the fault was seen
  std::function<bool(ZrMaxPhone&)> accelerateWhen;
  int rate = 1;
  int cableLostWarnings = 0;
};

bool InDownloadMode(ZrMaxPhone& phone) { return phone.DownloadResets() > 0; }
bool AskedForTheSystemVersion(ZrMaxPhone& phone) {
  const auto lines = phone.NormalLines();
  return std::find(lines.begin(), lines.end(), "AT+SYSVer") != lines.end();
}

class Faults : public EndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndAsExpectedAndTheNextUpgradeSucceeds) {
  const FaultCase& fault = GetParam();
  RigOptions options;
  options.chosenBaud = 115200;  // the port search is covered elsewhere
  fault.inject(options.phone);
  Start(options);
  auto& phone = rig_->Phone();
  const auto first = rig_->Upgrade(
      0, fault.accelerateWhen ? std::function<bool()>([&] { return fault.accelerateWhen(phone); }) : nullptr,
      fault.rate);
  ASSERT_TRUE(first.ended) << Log();
  EXPECT_EQ(first.completed, fault.completes) << Log();
  EXPECT_EQ(first.texts, fault.texts) << Log();
  EXPECT_EQ(first.cableLostWarnings, fault.cableLostWarnings);
  if (!fault.logged.empty()) {
    EXPECT_NE(Log().find(fault.logged), std::string::npos) << Log();
  }
  if (fault.completes) ExpectStackOnlyInFlash();
  EXPECT_TRUE(rig_->EngineIdle());

  // The user switches the phone off and on, as text 146 asks, and tries again.
  ASSERT_TRUE(rig_->RestartPhone());
  const auto second = rig_->Upgrade();
  EXPECT_TRUE(second.completed) << Log();
  EXPECT_TRUE(second.texts.empty());
  ExpectStackOnlyInFlash();
  EXPECT_TRUE(rig_->EngineIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Download, Faults,
    ::testing::Values(
        FaultCase{"DroppedWriteResponse",
                  [](auto& o) { o.agent.faults.dropResponse = 3; },
                  true,
                  {},
                  "reTransmission count = [1]",
                  InDownloadMode,
                  20,
                  0},
        FaultCase{"CorruptResponseCrc",
                  [](auto& o) { o.agent.faults.corruptCrcResponse = 2; },
                  true,
                  {},
                  "reTransmission count = [1]",
                  nullptr,
                  1,
                  0},
        FaultCase{"SegmentErrorResendsTheSegment",
                  [](auto& o) { o.agent.faults.segErrorSegment = 2; },
                  true,
                  {},
                  "RC_SEG_ERROR received !!!",
                  nullptr,
                  1,
                  0},
        FaultCase{"CommandRequestFrame",
                  [](auto& o) { o.agent.faults.commandRequestAt = 2; },
                  true,
                  {},
                  "PACKET_CMD_REQ received !!!",
                  nullptr,
                  1,
                  0},
        FaultCase{"OtherSetupMode",
                  [](auto& o) { o.agent.faults.otherSetupMode = true; },
                  false,
                  {},
                  "setup response",
                  nullptr,
                  1,
                  0},
        FaultCase{"PhoneStopsAnswering",
                  [](auto& o) { o.agent.faults.stopAnsweringAt = 3; },
                  false,
                  {146},
                  "reTransmission count Full",
                  InDownloadMode,
                  50,
                  0},
        FaultCase{"PortNeverComesBackAfterTheReset",
                  [](auto& o) { o.neverBackAfterReset = true; },
                  false,
                  {146},
                  "",
                  InDownloadMode,
                  50,
                  0},
        FaultCase{"HangUpMidDownload",
                  [](auto& o) { o.agent.faults.hangUpAt = 3; },
                  false,
                  {},
                  "Connection Cable is deleted",
                  nullptr,
                  1,
                  1},
        FaultCase{"PhoneFallsSilentInTheVersionSteps",
                  [](auto& o) { o.muteFrom = "AT+SYSVer"; },
                  false,
                  {147},
                  "AT dialogue: no answer in step [25]",
                  AskedForTheSystemVersion,
                  50,
                  0},
        FaultCase{
            "UpgradeCommandAnsweredError", [](auto& o) { o.agent.upgradeErrors = 2; }, true, {}, "", nullptr, 1, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zr::e2e
