// The AT dialogue from the stack version to "+START": the emergency phone,
// the NV update, the version rules' verdicts, the switch to 460,800 bit/s,
// the phone's reset, the download agent's time-outs, the "AT+UPGRADE"
// repeats, and lines of garbage in every step.
#include "DialoguePhone.h"

namespace zr::upgrader::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs upgrades against a scripted DialoguePhone in virtual time and checks the commands written,
// the log, the posted messages and the end text (146 failed, 147 connection failed, 149 complete).
// A test adjusts its PhoneScript and image_ first, because Start hands the script over and posts
// the start message. Upgrade then runs until nothing is left to do, while Start with RunUntil
// stops in mid-dialogue so that a test can notify the port or move the clock. The case tables use
// fixtures of their own on the same DialogueFixture base.
class DialogueTest : public DialogueFixture {
 protected:
  // Virtual time from the start to the end of the run.
  msg::Duration Elapsed() const { return clock_.Now() - start_; }
  // The start time is read after the base SetUp, so Elapsed leaves out whatever the preparation
  // does to the clock.
  void SetUp() override {
    DialogueFixture::SetUp();
    start_ = clock_.Now();
  }
  msg::TimePoint start_;
};

TEST_F(DialogueTest, NormalPhoneGoesThroughEveryStepToTheDownload) {
  Upgrade(Script());
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  // Phone and image both hold NV 1.03 by default, so no NEW_NVM_VERSION command stands between the
  // NV query and AT+SYSVer.
  EXPECT_EQ(Commands(),
            (std::vector<std::string>{"AT+CEXT=1\r", "at+hwver\r", "at+ggmr\r", "AT+MMI=\"NV_VER_CHECK\"\r",
                                      "AT+SYSVer\r", "AT+MMI=\"USB_DOWNLOAD\"\r", "AT+UPAPP\r", "AT+UPGRADE\r"}));
  // Reopened after the reset at the new speed; the command after the
  // reopening is not logged, the others are.
  EXPECT_EQ(port_.opens.back(), (OpenCall{u"COM5", 460800}));
  EXPECT_TRUE(atLog_.Has("mpu_reset detect, retry [COM5] port open [460800]\n"));
  EXPECT_EQ(atLog_.Count("AT+UPAPP\n"), 0u);
  EXPECT_TRUE(atLog_.Has("AT+UPGRADE\n"));
  EXPECT_TRUE(atLog_.Has("@@BINARY mode change\n"));
  const auto status = Of(WM_USER_STATIC_LOG_CTRL);
  EXPECT_EQ(status.back(), (msg::RecordedMessage{WM_USER_STATIC_LOG_CTRL, 0, text::kUpgradeInProgress}));
  ExpectIdle();
}

TEST_F(DialogueTest, EmergencyPhoneSkipsTheNvAndMmiSteps) {
  PhoneScript script = Script();
  // Sent as the answer to at+ggmr in place of a stack version; nothing else in the script differs
  // from a normal phone.
  script.ggmr = "EMERGENCY";
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_EQ(Writes("AT+MMI=\"NV_VER_CHECK\"\r"), 0u);
  EXPECT_EQ(Writes("AT+SYSVer\r"), 0u);
  EXPECT_EQ(sameVersionQuestions_, 0);
  EXPECT_TRUE(atLog_.Has("Astrova ZR EMERGENCY boot mode\n"));
}

struct NvCase {
  const char* name;
  std::string phoneNv;
  std::string imageNv;
  std::vector<std::string> expected;  // commands between the NV query and "USB_DOWNLOAD"
};

class NvRuleTest : public DialogueFixture, public ::testing::WithParamInterface<NvCase> {};

TEST_P(NvRuleTest, UpdateIsSentOnlyWhenTheVersionsDiffer) {
  PhoneScript script = Script();
  script.nv = GetParam().phoneNv;
  image_.nv = GetParam().imageNv;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  const auto commands = Commands();
  const auto from = std::find(commands.begin(), commands.end(), "AT+MMI=\"NV_VER_CHECK\"\r");
  const auto to = std::find(commands.begin(), commands.end(), "AT+MMI=\"USB_DOWNLOAD\"\r");
  // Needed because from + 1 below would step past the end if the query had never been written.
  ASSERT_NE(from, commands.end());
  EXPECT_EQ(std::vector<std::string>(from + 1, to), GetParam().expected);
}

// A difference counts only when both versions are present: with either side empty the engine goes
// straight on to AT+SYSVer, as it does for equal ones. In Differ the command carries the image's
// 1.03, not the phone's 1.02.
INSTANTIATE_TEST_SUITE_P(
    Versions, NvRuleTest,
    ::testing::Values(NvCase{"Differ", "1.02", "1.03", {"AT+MMI=\"NEW_NVM_VERSION\",1.03\r", "AT+SYSVer\r"}},
                      NvCase{"Equal", "1.03", "1.03", {"AT+SYSVer\r"}},
                      NvCase{"PhoneEmpty", "", "1.03", {"AT+SYSVer\r"}},
                      NvCase{"ImageEmpty", "1.02", "", {"AT+SYSVer\r"}},
                      // An image text that would end the command early is never sent.
                      NvCase{"ImageNotAVersion", "1.02", "1\r\"X", {"AT+SYSVer\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogueTest, NvVersionsAreLogged) {
  PhoneScript script = Script();
  script.nv = "1.02";
  Upgrade(script);
  EXPECT_TRUE(atLog_.Has("binary NV ver 1.03\n"));
  EXPECT_TRUE(atLog_.Has("target NV ver 1.02\n"));
  // The log shows the command without the ",1.03" that is written to the port.
  EXPECT_TRUE(atLog_.Has("AT+MMI=\"NEW_NVM_VERSION\"\r"));
}

TEST_F(DialogueTest, UnparsableSystemVersionIsAskedAgain) {
  PhoneScript script = Script();
  // The line has the prefix of a real answer but no version that parses. The phone sends it before
  // the real answer to every AT+SYSVer, repeats included, so the run completes only if the good
  // line behind it is still read.
  script.noiseBefore["AT+SYSVer\r"] = "\r\nOK+SYSVer:???\r\n";
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_GE(Writes("AT+SYSVer\r"), 2u);
}

TEST_F(DialogueTest, RefusedMmiCheckEndsBeforeTheDownloadMode) {
  // The image's 2.14 is below the phone's 2.15, which is what brings kLowerVersion.
  ASSERT_TRUE(parse_mmi_version("ZRM_v2.14_ML_KQ", VersionSide::Image, image_.mmi));
  Upgrade(Script());
  // The check posts its text; Disconnect(0) enables the buttons without one.
  const auto buttons = Of(WM_USER_BTN_CTRL);
  // Both messages are looked up in the whole list because EndText would return only the later one.
  for (const msg::LPARAM text : {msg::LPARAM{0}, msg::LPARAM{text::kLowerVersion}})
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), msg::RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, text}),
              buttons.end());
  EXPECT_TRUE(atLog_.Has("@@check_mmi_version false\n"));
  EXPECT_EQ(Writes("AT+MMI=\"USB_DOWNLOAD\"\r"), 0u);
  ExpectIdle();
}

TEST_F(DialogueTest, ForceMmiGoesOnDespiteTheRefusal) {
  // The same 2.14 against 2.15 that ends the previous test; only the start option differs.
  ASSERT_TRUE(parse_mmi_version("ZRM_v2.14_ML_KQ", VersionSide::Image, image_.mmi));
  Upgrade(Script(), 115200, kStartOptionForceMmi);
  EXPECT_TRUE(atLog_.Has("@@강제 업그레이드 합니다\n"));
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DialogueTest, At115200TheOkToUsbDownloadSwitchesThePortTo460800) {
  Upgrade(Script(), 115200);
  // One change only: the reopening after the reset passes 460800 as its opening speed and so adds
  // no entry here.
  EXPECT_EQ(port_.baudChanges, (std::vector<std::uint32_t>{460800}));
  EXPECT_TRUE(atLog_.Has("Change Baud rate 115200 -> 460800\r"));
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DialogueTest, At460800TheRateIsKept) {
  // A user-selected port opens at 115,200 first; a found one keeps its rate.
  AddPhone(u"COM5");
  port_.phones.clear();
  // Start is not used because it would select COM5; without a selection the engine has to find the
  // port by its search. The phone must be attached before the start message is posted.
  phone_ = std::make_unique<DialoguePhone>(port_, u"COM5", Script());
  Post(WM_USER_START_UPGRADE);
  RunUntilIdle(std::chrono::hours(1));
  EXPECT_TRUE(port_.baudChanges.empty());
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DialogueTest, UpappIsAcceptedWhileWaitingForTheReopening) {
  PhoneScript script = Script();
  script.upappAtOnce = true;
  // With no reset the port never reports a loss, so the early +UPAPP is the only thing that can
  // move the dialogue on to AT+UPGRADE.
  script.resets = false;
  Upgrade(script);
  EXPECT_EQ(Writes("AT+UPAPP\r"), 0u);
  EXPECT_EQ(Writes("AT+UPGRADE\r"), 1u);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

// ---------------------------------------------------------------- the download agent never comes

struct SilentAgentCase {
  const char* name;
  bool resets;
  bool comesBack;
  bool agentAnswers;
};

class SilentAgentTest : public DialogueFixture, public ::testing::WithParamInterface<SilentAgentCase> {};

// The timer expires 3, 18, 33, 48 and 63 s after USB_DOWNLOAD; the first four expiries log a
// repeat and the fifth ends the run. Repeats are counted in the log rather than in the port's
// writes, because the phone that never comes back leaves no open port to write to. The AT+UPAPP
// that directly follows a reopening is not logged and so is not among the four.
TEST_P(SilentAgentTest, FifthTimerExpiryEndsWith146) {
  PhoneScript script = Script();
  script.resets = GetParam().resets;
  script.comesBack = GetParam().comesBack;
  script.agentAnswers = GetParam().agentAnswers;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  // 3 s after "USB_DOWNLOAD", then every 15 s: four repeats of "AT+UPAPP".
  EXPECT_EQ(atLog_.Count("AT+UPAPP\n"), 4u);
  EXPECT_EQ(Of(WM_USER_BTN_CTRL).back(), (msg::RecordedMessage{WM_USER_BTN_CTRL, BTN_ENABLE, text::kUpgradeFailed}));
  EXPECT_EQ(Of(WM_USER_BTN_CTRL).size(), 2u);  // disabled at the start, enabled once at the end
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
}

// NeverResets needs a silent agent as well: its port stays open, so an answer to a repeated
// AT+UPAPP would let the upgrade go on.
INSTANTIATE_TEST_SUITE_P(Phones, SilentAgentTest,
                         ::testing::Values(SilentAgentCase{"NeverResets", false, true, false},
                                           SilentAgentCase{"PortNeverComesBack", true, false, false},
                                           SilentAgentCase{"AgentSilent", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogueTest, PortThatNeverComesBackIsRetriedUntilTheAgentTimerGivesUp) {
  PhoneScript script = Script();
  script.comesBack = false;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  // 3 s + 4 x 15 s after "USB_DOWNLOAD", not ten openings (14 s) later.
  EXPECT_GE(Elapsed(), seconds(63));
  // Elapsed counts from the start of the test, so the 7 s above the 63 s leave room for the
  // dialogue before USB_DOWNLOAD.
  EXPECT_LT(Elapsed(), seconds(70));
  // One opening at the start and ten reopenings make 11; more than that shows that the retries do
  // not stop at ten.
  EXPECT_GT(port_.OpensOf(u"COM5"), 11u);
  EXPECT_EQ(port_.opens.back().baud, 460800u);
}

TEST_F(DialogueTest, PortComingBackLateStillUpgrades) {
  PhoneScript script = Script();
  script.comesBack = false;
  Start(script);
  // By 20 s the ten openings (14 s) are over but the agent timer's 63 s are not, so the port is
  // found only if the retries go on.
  RunUntilIdle(seconds(20));
  port_.existing.insert(u"COM5");
  RunUntilIdle(std::chrono::hours(1));
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DialogueTest, PortBackAfterAFailedReopeningStaysOpen) {
  PhoneScript script = Script();
  script.comesBack = false;
  script.agentAnswers = false;
  Start(script);
  RunUntil([&] { return phone_->InDownloadMode(); });
  ASSERT_TRUE(atLog_.Has("COM5 , baud[460800] Port Open fail err-code[2]\n"));
  // The port returns and vanishes once more before the retry timer fires.
  port_.existing.insert(u"COM5");
  // This second loss makes the engine reopen at once, now with success, while the retry timer of
  // the failed opening is still pending.
  port_.Notify(COM_WAIT_FAIL, 5);
  // Long enough for the old retry timer to fire. It must leave the open port alone: a further
  // opening would send AT+UPAPP a second time.
  RunUntilIdle(seconds(2));
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(engine_->State().atStep, 10);
  EXPECT_EQ(Writes("AT+UPAPP\r"), 1u);
}

TEST_F(DialogueTest, MoreThanTenResetNotificationsEndWith146) {
  PhoneScript script = Script();
  script.agentAnswers = false;
  Start(script);
  RunUntil([&] { return phone_->InDownloadMode(); });
  // With the one from the reset this makes 11. The first ten each log a reopening and the eleventh
  // ends the run, hence the count of 10 below.
  for (int i = 0; i < 10; ++i) port_.Notify(COM_WAIT_FAIL, 5);  // one came with the reset
  // Handles messages without moving the clock, so the failure comes from the notifications and not
  // from the agent timer.
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  EXPECT_EQ(atLog_.Count("mpu_reset detect, retry [COM5] port open [460800]\n"), 10u);
  RunUntilIdle();
  EXPECT_EQ(Of(WM_USER_SEARCH_RESULT).size(), 0u);  // no late opening starts a search
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
}

TEST_F(DialogueTest, CableLossDuringTheResetIsExpected) {
  PhoneScript script = Script();
  script.resets = false;
  script.agentAnswers = false;
  Start(script);
  RunUntil([&] { return phone_->InDownloadMode(); });
  // The same notification that the phone gives when it hangs up during the download, where it
  // would mean a lost cable.
  port_.Notify(COM_DSR_CHANGE, 0);
  while (loop_.ProcessPending() > 0) {
  }
  EXPECT_EQ(cableWarnings_, 0);
  // The run is still in its dialogue: the lost signal neither ended it nor raised a warning.
  EXPECT_EQ(engine_->State().atStep, 11);
}

// ---------------------------------------------------------------- "AT+UPGRADE"

TEST_F(DialogueTest, ErrorToUpgradeRepeatsItOneSecondLater) {
  PhoneScript script = Script();
  script.upgradeErrors = 2;
  Upgrade(script);
  // Two ERROR answers and then the +START make three commands.
  EXPECT_EQ(Writes("AT+UPGRADE\r"), 3u);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DialogueTest, UpgradeRepeatWaitsOneSecond) {
  PhoneScript script = Script();
  script.upgradeErrors = 1;
  // After its single ERROR the phone stays silent, so no further answer can cause a third command.
  script.starts = false;
  Start(script);
  // RunUntil handles all pending messages before it tests the condition, so the ERROR has been
  // taken in as well and the one-second wait starts at the current virtual time. 999 ms must then
  // bring nothing and the next millisecond the repeat.
  RunUntil([&] { return Writes("AT+UPGRADE\r") > 0; });
  clock_.Advance(milliseconds(999));
  loop_.ProcessPending();
  EXPECT_EQ(Writes("AT+UPGRADE\r"), 1u);
  clock_.Advance(milliseconds(1));
  loop_.ProcessPending();
  EXPECT_EQ(Writes("AT+UPGRADE\r"), 2u);
}

TEST_F(DialogueTest, EndlessErrorsToUpgradeEndWith146) {
  PhoneScript script = Script();
  // A negative count is never decremented by the phone, so each AT+UPGRADE gets an ERROR.
  script.upgradeErrors = -1;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  EXPECT_EQ(Writes("AT+UPGRADE\r"), 11u);  // the first and ten repeats
  ExpectIdle();
}

TEST_F(DialogueTest, AgentThatNeverStartsEndsWith146) {
  PhoneScript script = Script();
  // The phone gives no ERROR either, so nothing prompts a repeat and only a time-out can end the
  // wait.
  script.starts = false;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  EXPECT_TRUE(atLog_.Has("+START not received\n"));
  ExpectIdle();
}

// ---------------------------------------------------------------- garbage

struct GarbageCase {
  const char* name;
  std::vector<std::string> commands;  // the commands whose answer is garbage
  bool instead;                       // garbage instead of the answer (else before it)
  msg::LPARAM endText;
};

// Mixes control and non-ASCII bytes, real answers cut short just before the part that matters, and
// one line of 5000 characters. The truncated ones catch a step that accepts a mere prefix, such as
// +STAR for +START.
std::string GarbageLines() {
  std::string lines = "\x01\x7f\xff garbage \x80\x96\x96\x82\r\n";
  lines += "OK+SYSVer\r\n+HWVER:\r\nNV_VE\r\n+STAR\r\nERRO\r\n";
  lines += std::string(5000, 'G') + "\r\n";
  return lines;
}

class GarbageTest : public DialogueFixture, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(GarbageTest, EndsWithTheRightText) {
  PhoneScript script = Script();
  for (const auto& command : GetParam().commands) {
    // garbageFor replaces the answer and after three times gives silence, so the step has to time
    // out. noiseBefore keeps the real answer behind the garbage, so the step has to read on.
    if (GetParam().instead)
      script.garbageFor[command] = GarbageLines();
    else
      script.noiseBefore[command] = GarbageLines();
  }
  Upgrade(script);
  EXPECT_EQ(EndText(), GetParam().endText);
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_FALSE(port_.IsOpen());
  // The engine is ready for the next upgrade, which succeeds.
  Upgrade(Script());
  // After a failed first run EndText still finds this result, because it prefers WM_USER_END to
  // the button messages left from the failure.
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

// The expected text changes at USB_DOWNLOAD: garbage in a step up to AT+SYSVer ends with
// kConnectionFailed, from USB_DOWNLOAD on with kUpgradeFailed. FirstCommand lists two commands
// because the phone answers both with a plain OK, and either one would let the dialogue go on.
INSTANTIATE_TEST_SUITE_P(
    Steps, GarbageTest,
    ::testing::Values(
        // Silent but for garbage: the Part's time-outs decide.
        GarbageCase{"FirstCommand", {"AT+CEXT=1\r", "AT\r"}, true, text::kConnectionFailed},
        GarbageCase{"HardwareVersion", {"at+hwver\r"}, true, text::kConnectionFailed},
        GarbageCase{"StackVersion", {"at+ggmr\r"}, true, text::kConnectionFailed},
        GarbageCase{"NvQuery", {"AT+MMI=\"NV_VER_CHECK\"\r"}, true, text::kConnectionFailed},
        GarbageCase{"SystemVersion", {"AT+SYSVer\r"}, true, text::kConnectionFailed},
        GarbageCase{"UsbDownload", {"AT+MMI=\"USB_DOWNLOAD\"\r"}, true, text::kUpgradeFailed},
        GarbageCase{"Upapp", {"AT+UPAPP\r"}, true, text::kUpgradeFailed},
        GarbageCase{"Upgrade", {"AT+UPGRADE\r"}, true, text::kUpgradeFailed},
        // Garbage before the answer: ignored where the step waits for a
        // given line, so the upgrade completes.
        GarbageCase{"BeforeNvAnswer", {"AT+MMI=\"NV_VER_CHECK\"\r"}, false, text::kUpgradeComplete},
        GarbageCase{"BeforeSystemVersion", {"AT+SYSVer\r"}, false, text::kUpgradeComplete},
        GarbageCase{"BeforeUsbDownloadOk", {"AT+MMI=\"USB_DOWNLOAD\"\r"}, false, text::kUpgradeComplete},
        GarbageCase{"BeforeUpapp", {"AT+UPAPP\r"}, false, text::kUpgradeComplete},
        GarbageCase{"BeforeStart", {"AT+UPGRADE\r"}, false, text::kUpgradeComplete}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogueTest, SilenceInTheVersionStepsEndsWith147) {
  PhoneScript script = Script();
  // Differs from the image's 1.03, without which the update command would not be sent at all.
  script.nv = "1.02";
  // An entry in garbageFor takes the place of the real answer, so the update never gets its OK.
  script.garbageFor["AT+MMI=\"NEW_NVM_VERSION\",1.03\r"] = "";
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kConnectionFailed);
  EXPECT_TRUE(atLog_.Has("AT dialogue: no answer in step [27]\n"));
  // The engine gives up after 30 s of virtual time; the 2 s up to the upper bound allow for the
  // steps before the silent one.
  EXPECT_GE(Elapsed(), seconds(30));
  EXPECT_LT(Elapsed(), seconds(32));
}

}  // namespace
}  // namespace zr::upgrader::testing
