// Disconnect, the serial notifications, the debug controls, port choice and
// the log of the engine window.
#include "EngineFixture.h"

namespace zr::upgrader::testing {
namespace {

using msg::RecordedMessage;

// Runs the engine against a fake port, image, settings store and log, and reads back what the
// dialog was told. A test posts a window message, calls the engine or raises a port notification,
// drains the loop and then looks at dialog_, port_, atLog_ and the engine's State(). Draining with
// ProcessPending handles only what is ready and leaves armed timers armed, while RunUntilIdle also
// lets them expire in virtual time. StartConnecting supplies the half-open run that the disconnect
// and notification tests end in different ways. The last tests feed malformed version answers
// through both the port search and the boot check.
class EngineRunTest : public EngineFixture {
 protected:
  // Starts an upgrade on a user-selected port whose phone stays silent, and
  // stops right after the port opened (AT step 0, IDT_CONNECT_RESPONSE armed).
  void StartConnecting() {
    // The port exists and opens, but its phone answers nothing, so the dialogue waits at its first
    // command until a test hands in bytes with port_.Receive.
    AddPhone(u"COM5");
    port_.phones[u"COM5"].silent = true;
    // A port chosen by the user is opened directly. Without this call START would begin with a
    // search over the candidate ports.
    engine_->SelectPort(u"COM5", 115200);
    Post(WM_USER_START_UPGRADE);
    // RunUntilIdle would be wrong here: it would let the response timer expire and carry the run
    // through its reopenings to the final failure.
    while (loop_.ProcessPending() > 0) {
    }
    ASSERT_TRUE(port_.IsOpen());
    // Drops what START itself told the dialog, so that a test can compare the whole message list
    // with what it caused.
    dialog_.Clear();
  }
};

TEST_F(EngineRunTest, ConstructionLogsTheStartLineAndKeepsTheLogHidden) {
  // An assertion, because front() on an empty log would be undefined behaviour.
  ASSERT_FALSE(atLog_.lines.empty());
  EXPECT_EQ(atLog_.lines.front().text,
            "InitalizationInitalizationInitalizationInitalizationInitalizationInitalization.\r\n");
  EXPECT_EQ(atLog_.lines.front().colour, kColourRed);
  EXPECT_FALSE(atLog_.visible);
}

// With -1 the run is torn down as usual, port closed and timers killed, but no button message goes
// out. The log line is written all the same, with the argument in brackets.
TEST_F(EngineRunTest, DisconnectMinusOneTellsTheDialogNothing) {
  StartConnecting();
  engine_->Disconnect(-1);
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_TRUE(dialog_.Messages().empty());
  EXPECT_FALSE(port_.IsOpen());
  // StartConnecting left the connect timer armed, so an empty result here shows that Disconnect
  // killed it.
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_TRUE(atLog_.Has("COM5 Port Closed\n"));
  EXPECT_TRUE(atLog_.Has("Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur[-1]\n"));
}

TEST_F(EngineRunTest, DisconnectZeroEnablesTheButtonsWithoutABox) {
  StartConnecting();
  // Leaves only the lines of this Disconnect, so that the kills collected below cannot come from
  // the connecting phase.
  atLog_.lines.clear();
  engine_->Disconnect(0);
  EXPECT_EQ(dialog_.Messages(), (std::vector<RecordedMessage>{{WM_USER_BTN_CTRL, BTN_ENABLE, 0}}));
  // Every timer is killed, in order, each logged in the timer colour.
  std::vector<std::string> kills;
  for (const auto& line : atLog_.lines)
    if (line.text.ends_with(" timer kill\n")) {
      kills.push_back(line.text);
      EXPECT_EQ(line.colour, kColourTimer);
    }
  // The whole list is compared, which fixes both order and number. Seven kills are logged although
  // only the connect timer was armed, so a kill is logged whether or not its timer was running.
  EXPECT_EQ(kills, (std::vector<std::string>{"IDT_BOOT_LOADER_TIMER_TEMP timer kill\n",
                                             "IDT_CONNECT_RESPONSE timer kill\n", "IDT_WAIT_COM_RESTORE timer kill\n",
                                             "IDT_SETUP_RESPONSE timer kill\n", "IDT_WRITE_RESPONSE timer kill\n",
                                             "IDT_PORT_SEARCH timer kill\n", "IDT_FINISH_RESPONSE timer kill\n"}));
  const EngineState state = engine_->State();
  EXPECT_EQ(state.phase, Phase::CheckComPort);
  EXPECT_EQ(state.atStep, 0);
  // The request and the user's choice end with the run, while the port name stays. A later START
  // therefore must not take the kept name for a choice.
  EXPECT_FALSE(state.upgradeRequested);
  EXPECT_FALSE(state.userSelectedPort);
  EXPECT_EQ(state.portName, u"COM5");  // kept
  EXPECT_GE(image_.releases, 1);
}

// A close that fails must not cut Disconnect short. If the enable message were skipped, the window
// would keep the buttons that START disabled.
TEST_F(EngineRunTest, FailedCloseIsLoggedAndTheRunStillEnds) {
  StartConnecting();
  port_.closeFails = true;
  engine_->Disconnect(0);
  EXPECT_TRUE(atLog_.Has("[COM5] close fail"));
  EXPECT_EQ(atLog_.Find("[COM5] close fail")->colour, kColourRed);
  EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, 0}));
}

// phoneFound is the result of a device check, not part of a run's state, so neither form of
// Disconnect may clear it.
TEST_F(EngineRunTest, PhoneFoundFlagSurvivesDisconnect) {
  AddPhone(u"COM5");
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  ASSERT_TRUE(engine_->State().phoneFound);
  engine_->Disconnect(0);
  engine_->Disconnect(-1);
  EXPECT_TRUE(engine_->State().phoneFound);
}

struct RunCase {
  msg::UINT message;
  msg::LPARAM bits;
  RunRequest run;
};

// The run under way is one request: START's bits become its options, a
// device check carries none of an earlier upgrade's, and Disconnect ends it.
TEST_F(EngineRunTest, EachStartKeepsItsOwnRequestUntilDisconnect) {
  // clang-format off
  const std::vector<RunCase> cases = {
      {WM_USER_START_UPGRADE, kStartOptionForceBootloader | kStartOptionForceMmi, {RunKind::Upgrade, true, true, nullptr}},
      {WM_USER_DEVICE_CHECK, 0, {RunKind::DeviceCheck, false, false, nullptr}},
      {WM_USER_START_UPGRADE, kStartOptionForceMmi, {RunKind::Upgrade, false, true, nullptr}},
      {WM_USER_START_UPGRADE, 0, {RunKind::Upgrade, false, false, nullptr}},
  };
  // clang-format on
  image_.loadResult = false;  // an upgrade stops at its image, with its request kept
  AddPort(u"COM5");           // a silent port: the device check is still probing
  for (const auto& c : cases) {
    Post(c.message, 0, c.bits);
    while (loop_.ProcessPending() > 0) {
    }
    EXPECT_EQ(engine_->State().run, std::optional<RunRequest>(c.run)) << c.bits;
    if (c.run.kind == RunKind::Upgrade) {
      EXPECT_EQ(StartBitsOf(c.run), c.bits);
    }
    engine_->Disconnect(-1);
    EXPECT_EQ(engine_->State().run, std::nullopt) << c.bits;
  }
}

// The window reads and checks the image once and hands it over with the
// run's options: the engine takes it up and reads no file of its own.
TEST_F(EngineRunTest, AHandedOverImageIsTakenUpWithoutASecondRead) {
  AddPort(u"COM5");
  RunRequest request;
  request.forceBootloader = true;
  request.image = std::make_shared<const PreparedImage>();
  engine_->StartUpgrade(request);
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(image_.takenUp, 1);
  EXPECT_EQ(image_.loads, 0);
  ASSERT_TRUE(engine_->State().run.has_value());
  EXPECT_TRUE(engine_->State().run->forceBootloader);
  // The image source holds the image for the run; the request keeps the options.
  EXPECT_EQ(engine_->State().run->image, nullptr);
  EXPECT_EQ(Of(WM_USER_BTN_CTRL), (std::vector<RecordedMessage>{{WM_USER_BTN_CTRL, BTN_DISABLE, 0}}));
}

TEST_F(EngineRunTest, NextUpgradeAfterDisconnectSearchesAgain) {
  StartConnecting();
  engine_->Disconnect(0);
  port_.opens.clear();
  // The search list is filled only now, because the first run went straight to the selected port.
  candidates_ = {u"COM5"};
  Post(WM_USER_START_UPGRADE);
  while (loop_.ProcessPending() > 0) {
  }
  // A run on a user-selected port announces UPGRADE_PART. Seeing the search part instead proves
  // that Disconnect dropped the choice.
  EXPECT_EQ(Of(WM_USER_PROG_SETUP).back().lParam, CHECK_COM_PORT_PART);
}

TEST_F(EngineRunTest, CableLostEndsTheRunWithTheWarning) {
  StartConnecting();
  port_.Notify(COM_DSR_CHANGE, 0x20);  // DSR on: ignored
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(cableWarnings_, 0);
  // With the DSR bit clear the cable counts as gone: the user is warned once, the port is
  // suspended and the run ends as with Disconnect(0).
  port_.Notify(COM_DSR_CHANGE, 0);
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(cableWarnings_, 1);
  EXPECT_TRUE(port_.suspended);
  EXPECT_TRUE(atLog_.Has("Connection Cable is deleted\r\n"));
  // Comparing the full list also shows that the run was ended once, since a second ending would
  // add another enable message.
  EXPECT_EQ(Of(WM_USER_BTN_CTRL), (std::vector<RecordedMessage>{{WM_USER_BTN_CTRL, BTN_ENABLE, 0}}));
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_EQ(engine_->State().curConnectRetry, 0);
}

TEST_F(EngineRunTest, CableLostDuringThePortSearchEndsItToo) {
  AddPort(u"COM3");
  AddPort(u"COM4");
  Post(WM_USER_DEVICE_CHECK);
  while (loop_.ProcessPending() > 0) {
  }
  port_.Notify(COM_DSR_CHANGE, 0);
  // Lets any surviving search timer expire. Two ports without a phone normally take 12 openings (2
  // ports, 6 probes each), so the single opening expected below shows that the search really
  // stopped.
  RunUntilIdle();
  EXPECT_EQ(cableWarnings_, 1);
  EXPECT_EQ(port_.opens.size(), 1u);
  EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, 0}));
}

// Unlike a lost DSR, a failed wait at this step changes nothing: the port stays open and the
// dialog is not told.
TEST_F(EngineRunTest, WaitFailureOutsideTheResetStepsIsIgnored) {
  StartConnecting();
  port_.Notify(COM_WAIT_FAIL, 5);
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_TRUE(dialog_.Messages().empty());
}

TEST_F(EngineRunTest, ErrorToTheFirstCommandRepeatsPlainAt) {
  StartConnecting();
  // The step stays at 0 after the repeat, so the next answer is still judged as the answer to the
  // first command.
  port_.Receive("ERROR\r\n");
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(port_.writes.back(), "AT\r");
  EXPECT_EQ(engine_->State().atStep, 0);
  // Empty lines are dropped before they are logged.
  const std::size_t logged = atLog_.lines.size();
  // Two line ends with no text before either of them, so the number of logged lines must not move.
  port_.Receive("\r\n\n");
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(atLog_.lines.size(), logged);
}

TEST_F(EngineRunTest, LogLinesCarryTheirKindsAndColours) {
  StartConnecting();
  port_.Receive("OK\r\n");
  while (loop_.ProcessPending() > 0) {
  }
  const LoggedLine* tx = atLog_.Find("AT+CEXT=1\n");
  // Find gives a null pointer when no line matches, so each result is asserted before its fields
  // are read.
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->kind, LogKind::Transmitted);
  EXPECT_EQ(tx->colour, kColourTransmit);
  const LoggedLine* rx = atLog_.Find("OK\r\n");
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(rx->kind, LogKind::Received);
  EXPECT_EQ(rx->colour, kColourBlue);
  // The log shows a different command from the one written: "at+ver" is logged while the port
  // receives "at+hwver". A search of the log for the real command would find nothing.
  const LoggedLine* hw = atLog_.Find("at+ver\r\n");
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(port_.writes.back(), "at+hwver\r");
  EXPECT_EQ(atLog_.Find("COM5 , baud[115200] Port Open Success\n")->kind, LogKind::Information);
  EXPECT_EQ(settings_.saved.back(), (std::pair<std::u16string, std::int32_t>{u"COM5", 115200}));
}

// The path and size are logged before the image is judged, and a refusal stops the run before a
// port is opened. The only button message is the disable: the engine adds no enable of its own
// here, because that comes with the image check's box, which this fake does not show.
TEST_F(EngineRunTest, StartUpgradeLogsTheImageAndStopsWhenItIsRefused) {
  image_.loadResult = false;
  AddPort(u"COM5");
  Post(WM_USER_START_UPGRADE, 0, kStartOptionForceBootloader | kStartOptionForceMmi);
  RunUntilIdle();
  EXPECT_TRUE(atLog_.Has("file path : /tmp/image.stf\n"));
  EXPECT_TRUE(atLog_.Has("file size : 1310720 byte\n"));
  EXPECT_TRUE(port_.opens.empty());
  EXPECT_EQ(Of(WM_USER_BTN_CTRL), (std::vector<RecordedMessage>{{WM_USER_BTN_CTRL, BTN_DISABLE, 0}}));
  EXPECT_EQ(Of(WM_USER_STATIC_LOG_CTRL), (std::vector<RecordedMessage>{{WM_USER_STATIC_LOG_CTRL, 0, 139}}));
  // Both bits travel in the lParam of START and are kept even though the run never got going. The
  // rule tests in VersionRulesTest.cpp use this to set the options without an upgrade.
  EXPECT_TRUE(engine_->State().forceBootloader);
  EXPECT_TRUE(engine_->State().forceMmi);
  EXPECT_EQ(port_.resets, 1);
}

// The image check's box re-enables the buttons with a sent message; the
// disable at START must reach the dialog before it, or the window keeps its
// buttons disabled after the refusal.
TEST_F(EngineRunTest, ButtonsDisabledAtStartAreEnabledAgainByTheRefusal) {
  image_.loadResult = false;
  // Makes the fake image show a box, so that the enable message with text 168 is produced during
  // loading.
  image_.refusalText = 168;
  AddPort(u"COM5");
  Post(WM_USER_START_UPGRADE, 0, 0);
  RunUntilIdle();
  // The order inside the vector is the point of the test: disable first, then the enable that
  // carries the text.
  EXPECT_EQ(Of(WM_USER_BTN_CTRL),
            (std::vector<RecordedMessage>{{WM_USER_BTN_CTRL, BTN_DISABLE, 0}, {WM_USER_BTN_CTRL, BTN_ENABLE, 168}}));
}

// ---------------------------------------------------------------- debug controls

TEST_F(EngineRunTest, AtLogShowsOnlyInDevelopmentModeButAlwaysHides) {
  // Development mode has not been switched on yet, so the request to show is ignored.
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
  RunUntilIdle();
  EXPECT_FALSE(atLog_.visible);
  Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
  RunUntilIdle();
  EXPECT_TRUE(atLog_.visible);
  Post(WM_USER_DEV_MODE, 0, kDevModeOff);
  // The same request was ignored at the start of the test. Here it must work without development
  // mode, because the window is up and hiding is not restricted.
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
  RunUntilIdle();
  EXPECT_FALSE(atLog_.visible);
}

// The window stays up through the end of a run and a device check; its
// flag must follow it, so that one request hides it (not a second one).
TEST_F(EngineRunTest, AShownAtLogStaysKnownAcrossDisconnectAndDeviceCheck) {
  Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
  RunUntilIdle();
  ASSERT_TRUE(atLog_.visible);
  engine_->Disconnect(0);
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  // The engine's flag and the fake window are checked separately, since the fault guarded against
  // is the two drifting apart.
  EXPECT_TRUE(engine_->State().atLogVisible);
  EXPECT_TRUE(atLog_.visible);
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogShowHide);
  RunUntilIdle();
  EXPECT_FALSE(atLog_.visible);
  EXPECT_FALSE(engine_->State().atLogVisible);
}

TEST_F(EngineRunTest, DumpFlagTogglesOnlyInDevelopmentMode) {
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogToggleDump);
  RunUntilIdle();
  EXPECT_FALSE(engine_->State().dumpFlag);
  Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogToggleDump);
  RunUntilIdle();
  EXPECT_TRUE(engine_->State().dumpFlag);
  // The same request flips the flag back, so it is a toggle and not a setter.
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogToggleDump);
  RunUntilIdle();
  EXPECT_FALSE(engine_->State().dumpFlag);
}

// Choosing a port does not need development mode, and switching the mode on keeps the choice.
// Switching it off drops the choice, and with it the direct opening.
TEST_F(EngineRunTest, DevelopmentModeOffForgetsTheUserSelectedPort) {
  engine_->SelectPort(u"COM5", 460800);
  Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  RunUntilIdle();
  EXPECT_TRUE(engine_->State().developmentMode);
  EXPECT_TRUE(engine_->State().userSelectedPort);
  Post(WM_USER_DEV_MODE, 0, kDevModeOff);
  RunUntilIdle();
  EXPECT_FALSE(engine_->State().developmentMode);
  EXPECT_FALSE(engine_->State().userSelectedPort);
}

TEST_F(EngineRunTest, PortSetupTellsTheDialogTheChoice) {
  // The dialog returns both values as text, and the engine has to turn "460800" into a number
  // before it reports it.
  portChoice_ = PortChoice{u"COM12", u"460800"};
  Post(WM_USER_PORT_SETUP);
  RunUntilIdle();
  EXPECT_EQ(selectedPort_, u"COM12");
  EXPECT_EQ(selectedBaud_, 460800);
  EXPECT_TRUE(engine_->State().userSelectedPort);
  EXPECT_TRUE(atLog_.Has("[COM12]port, [460800]baud rate selected\n"));
  // Already chosen: the dialog is not shown again.
  portChoice_ = PortChoice{u"COM1", u"115200"};
  Post(WM_USER_PORT_SETUP);
  RunUntilIdle();
  EXPECT_EQ(engine_->State().portName, u"COM12");
}

TEST_F(EngineRunTest, CancelledPortSetupClearsTheFlag) {
  // An empty choice stands for a cancelled dialog. The flag stays false and no selection message
  // is sent.
  portChoice_.reset();
  Post(WM_USER_PORT_SETUP);
  RunUntilIdle();
  EXPECT_FALSE(engine_->State().userSelectedPort);
  EXPECT_TRUE(Of(WM_USER_PORT_SELECTED).empty());
}

TEST_F(EngineRunTest, DestructionShutsThePortDown) {
  // The fake port belongs to the fixture and outlives the engine, so its state can still be read
  // afterwards.
  engine_.reset();
  EXPECT_TRUE(port_.shutDown);
}

// ---------------------------------------------------------------- bad hardware-version answers

struct BadAnswer {
  const char* name;
  std::string bytes;
  bool looksLikePhone;  // starts "SA": the port counts as the phone's
  int bootText;         // what the boot check shows against a valid image
};

class BadHardwareVersionTest : public EngineFixture, public ::testing::WithParamInterface<BadAnswer> {};

// An answer that starts with "SA" counts as a phone even when the rest is unusable, as in the
// Overlong and NulBytes cases. Whatever the bytes, the search must finish with the port closed and
// no timer left.
TEST_P(BadHardwareVersionTest, SearchEndsWithTheRightCount) {
  AddPhone(u"COM5", Answering(GetParam().bytes));
  Post(WM_USER_DEVICE_CHECK);
  RunUntilIdle();
  EXPECT_EQ(SearchResult(), GetParam().looksLikePhone ? 1u : 0u);
  EXPECT_EQ(engine_->State().phoneFound, GetParam().looksLikePhone);
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_FALSE(port_.IsOpen());
}

TEST_P(BadHardwareVersionTest, BootCheckRefusesWithItsText) {
  // The same answer in the upgrade's dialogue ends it in the boot check.
  image_.boot.valid = true;
  engine_->Phone().boot = bsp_info_s{};
  const std::string answer = GetParam().bytes;
  const std::size_t tag = answer.find("+HWVER:");
  // Skips the seven characters of the tag and the space after it. The limit matters because substr
  // throws when its start lies past the end of the string. An answer without the tag is parsed
  // whole.
  const std::string text = tag == std::string::npos ? answer : answer.substr(std::min(answer.size(), tag + 8));
  (void)parse_bsp_ver(text, VersionSide::Phone, false, engine_->Phone().boot);  // the checks judge the record
  engine_->Phone().stack.emergency = true;                                      // skip the MMI and stack checks
  EXPECT_FALSE(engine_->RunVersionChecks());
  RunUntilIdle();
  const auto texts = Of(WM_USER_BTN_CTRL);
  // Two messages are expected, the refusal text and the plain enable from Disconnect, and
  // searching for each leaves their order open.
  EXPECT_NE(std::find(texts.begin(), texts.end(), RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, GetParam().bootText}),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, 0}),
            texts.end());  // Disconnect(0)
}

std::string Garbage() {
  std::string bytes = "+HWVER: ";
  // 73 is odd, so the first 256 steps give each byte value once, NUL, CR and LF included. The
  // sequence starts 11, 84, 157, so the text after the tag cannot begin with "SA".
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 73 + 11) & 0xFF);
  return bytes + "\r\n";
}

// NulBytes passes its length because the string would otherwise end at the first NUL: 10
// characters up to "SA", 3 NULs and 2 line-end characters make 15. Overlong is the one case that
// parses far enough to be compared with the image, hence its different text.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadHardwareVersionTest,
    ::testing::Values(BadAnswer{"Empty", "+HWVER: \r\n", false, text::kBootUnknownPhone},
                      BadAnswer{"EmptyNoSpace", "+HWVER:\r\n", false, text::kBootUnknownPhone},
                      BadAnswer{"Error", "ERROR\r\n", false, text::kBootUnknownPhone},
                      BadAnswer{"Overlong", "+HWVER: SA0A1234567 V" + std::string(5000, '9') + "\r\n", true,
                                text::kBaseMismatch},
                      BadAnswer{"OverlongNoTag", std::string(20000, 'x') + "\r\n", false, text::kBootUnknownPhone},
                      BadAnswer{"Garbage", Garbage(), false, text::kBootUnknownPhone},
                      BadAnswer{"NulBytes", std::string("+HWVER: SA\0\0\0\r\n", 15), true, text::kBootUnknownPhone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::upgrader::testing
