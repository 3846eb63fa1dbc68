// Port search and connection loop of the engine, driven message by message
// in virtual time.
#include "EngineFixture.h"

namespace zr::upgrader::testing {
namespace {

using msg::RecordedMessage;

class PortSearchTest : public EngineFixture {};

TEST_F(PortSearchTest, TwoPortsWithoutPhoneMakeTwelveProbesAlternatingSpeeds) {
  AddPort(u"COM3");
  AddPort(u"COM4");
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();

  ASSERT_EQ(port_.opens.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(port_.opens[i].port, i % 2 == 0 ? u"COM3" : u"COM4") << i;
    EXPECT_EQ(port_.opens[i].baud, (i / 2) % 2 == 0 ? 115200u : 460800u) << i;
  }
  // Each probe posts its position when it starts and again when it ends.
  const auto positions = ProgressPositions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 12);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(SearchResult(), 0u);
  // A device check that found nothing leaves the buttons to the dialog.
  EXPECT_TRUE(Of(WM_USER_BTN_CTRL).empty());
  EXPECT_EQ(Of(WM_USER_PROG_SETUP), (std::vector<RecordedMessage>{{WM_USER_PROG_SETUP, 2, CHECK_COM_PORT_PART}}));
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_EQ(port_.aborts, 12);  // every probe timed out
  EXPECT_TRUE(atLog_.Has("IDT_PORT_SEARCH timer expire\n"));
  EXPECT_TRUE(atLog_.Has("orblink_count = [0]\n"));
}

TEST_F(PortSearchTest, UpgradeWithoutPhoneEnablesButtonsAndReportsNone) {
  AddPort(u"COM3");
  AddPort(u"COM4");
  Post(WM_USER_START_UPGRADE);
  RunUntilIdle();
  EXPECT_EQ(port_.opens.size(), 12u);
  EXPECT_EQ(SearchResult(), 0u);
  const auto buttons = Of(WM_USER_BTN_CTRL);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0], (RecordedMessage{WM_USER_BTN_CTRL, BTN_DISABLE, 0}));
  EXPECT_EQ(buttons[1], (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, 0}));
  // The upgrade probe shows the probing status text each time.
  EXPECT_EQ(Of(WM_USER_STATIC_LOG_CTRL).back().lParam, text::kInitInProgressProbe);
}

TEST_F(PortSearchTest, NoCandidatePortEndsAtOnce) {
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_TRUE(port_.opens.empty());
  EXPECT_EQ(SearchResult(), 0u);
}

TEST_F(PortSearchTest, PhoneOnlyAtHighSpeedOnSecondOfThreePorts) {
  AddPort(u"COM3");
  AddPhone(u"COM5", AtSpeeds({460800}));
  AddPort(u"COM7");
  Post(WM_USER_START_UPGRADE);
  RunUntilIdle();

  // 18 probes, then the upgrade connects to the phone at the found speed.
  ASSERT_GE(port_.opens.size(), 19u);
  EXPECT_EQ(port_.opens[18], (OpenCall{u"COM5", 460800}));
  EXPECT_EQ(Of(WM_USER_SEARCH_RESULT).size(), 0u);  // the upgrade does not ask
  EXPECT_TRUE(atLog_.Has("port search complete\n"));
  EXPECT_EQ(engine_->State().baudRate, 460800);
  EXPECT_EQ(engine_->State().portName, u"COM5");
  // Probe answers: "AT" at 460,800 (never "AT+CEXT=1"), then the hardware version.
  EXPECT_TRUE(atLog_.Has("Baud rate Searching complete, Baud[460800]\n"));
  EXPECT_EQ(settings_.saved.back(), (std::pair<std::u16string, std::int32_t>{u"COM5", 460800}));
}

TEST_F(PortSearchTest, PhoneAtBothSpeedsKeepsTheLastSuccessfulSpeed) {
  AddPhone(u"COM5");
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(SearchResult(), 1u);
  const EngineState state = engine_->State();
  EXPECT_EQ(state.baudRate, 460800);
  EXPECT_EQ(state.portName, u"COM5");
  EXPECT_TRUE(state.phoneFound);
  EXPECT_FALSE(state.deviceCheck);  // the dialog accepted the result
  EXPECT_EQ(port_.opens.size(), 6u);
  EXPECT_FALSE(port_.IsOpen());
  // Probes at 115,200 start with "AT+CEXT=1", the others with "AT".
  EXPECT_EQ(port_.writes[0], "AT+CEXT=1\r");
  EXPECT_EQ(port_.writes[1], "at+hwver\r");
  EXPECT_EQ(port_.writes[2], "AT\r");
  EXPECT_TRUE(atLog_.Has("AT_PARSING__HWVER_OK - WM_USER_PROG_PROC 2 occur[6]\n"));
}

TEST_F(PortSearchTest, SeveralPhonesAreCountedByDeviceCheckAndUpgrade) {
  for (const LPARAM upgrade : {0, 1}) {
    SCOPED_TRACE(upgrade);
    dialog_.Clear();
    port_.opens.clear();
    candidates_.clear();
    AddPhone(u"COM5");
    AddPort(u"COM6");
    AddPhone(u"COM8");
    Post(upgrade ? WM_USER_START_UPGRADE : WM_USER_DEVICE_CHECK);
    RunUntilIdle();
    EXPECT_EQ(SearchResult(), 2u);
    EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, 0}));
    EXPECT_EQ(port_.opens.size(), 18u);  // nobody connects afterwards
    EXPECT_TRUE(atLog_.Has("orblink_count = [2]\n"));
    EXPECT_FALSE(engine_->State().phoneFound);
  }
}

TEST_F(PortSearchTest, PortThatCannotBeOpenedCountsAsAProbe) {
  candidates_.push_back(u"COM9");  // listed but gone
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(port_.opens.size(), 6u);
  EXPECT_EQ(ProgressPositions().back(), 6);
  EXPECT_TRUE(atLog_.Has("COM9 , baud[115200] Port Open fail err-code[2]\n"));
  EXPECT_TRUE(atLog_.Has("WM_PORT_OPEN_CONTROL - WM_USER_PROG_PROC 1 occur[1]\n"));
  EXPECT_EQ(SearchResult(), 0u);
}

TEST_F(PortSearchTest, OpeningThatCannotStartCountsAsAFailedOpening) {
  AddPhone(u"COM5");
  port_.openCannotStart = true;
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(port_.opens.size(), 6u);
  EXPECT_TRUE(atLog_.Has("COM5 , baud[115200] Port Open fail err-code[8]\n"));
  EXPECT_EQ(SearchResult(), 0u);
}

TEST_F(PortSearchTest, DeclinedDeviceCheckDoesNotSpoilTheNextOne) {
  AddPhone(u"COM5");
  searchReply_ = 0;
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(SearchResult(), 1u);
  EXPECT_TRUE(engine_->State().deviceCheck);  // left as the search ended

  dialog_.Clear();
  port_.opens.clear();
  searchReply_ = 1;
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(port_.opens.size(), 6u);
  EXPECT_EQ(SearchResult(), 1u);
  EXPECT_EQ(ProgressPositions().front(), 0);
}

// ---------------------------------------------------------------- connection loop

TEST_F(PortSearchTest, UserSelectedPortOpensFirstAtLowSpeed) {
  AddPort(u"COM5");  // no phone: every opening times out
  engine_->SelectPort(u"COM5", 460800);
  EXPECT_TRUE(atLog_.Has("user select [COM5]port, [460800]baud rate \n"));
  Post(WM_USER_START_UPGRADE);
  RunUntilIdle();
  ASSERT_EQ(port_.opens.size(), 10u);
  for (std::size_t i = 0; i < port_.opens.size(); ++i)
    EXPECT_EQ(port_.opens[i], (OpenCall{u"COM5", i % 2 == 0 ? 115200u : 460800u})) << i;
  EXPECT_EQ(Of(WM_USER_PROG_SETUP).front(), (RecordedMessage{WM_USER_PROG_SETUP, 20, UPGRADE_PART}));
}

TEST_F(PortSearchTest, TenthFailedOpeningGivesText147AndResetsTheCounter) {
  for (const bool portMissing : {false, true}) {
    SCOPED_TRACE(portMissing);
    dialog_.Clear();
    port_.opens.clear();
    if (!portMissing) AddPort(u"COM5");
    engine_->SelectPort(u"COM5", 115200);
    Post(WM_USER_START_UPGRADE);
    const msg::TimePoint start = clock_.Now();
    RunUntilIdle();
    EXPECT_EQ(port_.opens.size(), 10u);
    EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, text::kConnectionFailed}));
    EXPECT_EQ(engine_->State().reconnectCount, 0);
    EXPECT_FALSE(engine_->State().userSelectedPort);  // forgotten by Disconnect
    EXPECT_TRUE(atLog_.Has("AT reTranmit Counter overflow\n"));
    // Ten openings, each given 1,000 ms to answer and followed by 400 ms.
    EXPECT_EQ(clock_.Now() - start, std::chrono::milliseconds(10 * 1400));
    EXPECT_FALSE(loop_.NextTimerDue().has_value());
    candidates_.clear();
    port_.existing.clear();
  }
}

TEST_F(PortSearchTest, FoundPhoneIsConnectedAtTheRateItAnsweredAt) {
  AddPhone(u"COM5", AtSpeeds({115200}));
  Post(WM_USER_START_UPGRADE);
  RunUntilIdle();
  ASSERT_GE(port_.opens.size(), 7u);
  EXPECT_EQ(port_.opens[6], (OpenCall{u"COM5", 115200}));
  EXPECT_TRUE(atLog_.Has("IDT_CONNECT_RESPONSE timer set\n"));
  // The dialogue goes on past the hardware version; this phone answers no
  // more, so the connection loop gives up in the end.
  EXPECT_NE(std::find(port_.writes.begin(), port_.writes.end(), "at+ggmr\r"), port_.writes.end());
  EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, text::kConnectionFailed}));
  EXPECT_FALSE(port_.IsOpen());
}

}  // namespace
}  // namespace zr::upgrader::testing
