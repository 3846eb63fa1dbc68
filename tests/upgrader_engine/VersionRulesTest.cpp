// The version rules as functions, and through the engine with the force
// flags, development mode and the same-version question.
#include "EngineFixture.h"

#include "upgrader/engine/VersionRules.h"

namespace zr::upgrader::testing {
namespace {

using msg::RecordedMessage;

// Collects what the version rules report, so that they can be judged without a dialog: log lines,
// texts to show and the number of same-version questions, which it answers with a preset reply.
// The tables for MMI, stack and boot call the rule functions directly with this reporter. The
// engine table further down runs the same rules through RunVersionChecks, where force flags and
// development mode decide whether a refusal ends the run.
class RecordingReporter : public RuleReporter {
 public:
  std::vector<std::pair<std::string, COLORREF>> logs;
  // The button state and the text number, in the order in which the rule asked for them.
  std::vector<std::pair<WPARAM, int>> texts;
  int questions = 0;
  msg::LRESULT reply = kAnswerYes;

  void Log(const LogLine& line) override { logs.emplace_back(line.text, line.colour); }
  void ShowText(WPARAM w, int text) override { texts.emplace_back(w, text); }
  msg::LRESULT AskSameVersion() override {
    ++questions;
    return reply;
  }
  // Compares whole lines, so an expected text must include its line end where the rule writes one.
  bool Logged(const std::string& text) const {
    return std::any_of(logs.begin(), logs.end(), [&](auto& l) { return l.first == text; });
  }
};

// Edition and region have defaults that match on both sides, so a case that names only three
// numbers differs in version alone.
mmi_info_s Mmi(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t edition = 1,
               std::int32_t region = 2) {
  mmi_info_s m;
  m.valid = true;
  m.major = major;
  m.minor = minor;
  m.patch = patch;
  m.edition = edition;
  m.region = region;
  return m;
}

stack_info_s Stack(std::int32_t major, std::int32_t minor, std::int32_t patch) {
  stack_info_s s;
  s.valid = true;
  s.major = major;
  s.minor = minor;
  s.patch = patch;
  return s;
}

// The defaults describe one matching phone, and a case changes just the field it is about. The
// hardware text must have at least seven characters.
bsp_info_s Boot(std::int32_t major, const char* hardware = "1234567", char family = 'S', char standard = 'A',
                char type = '0') {
  bsp_info_s b;
  b.valid = true;
  b.family = static_cast<std::uint8_t>(family);
  b.standard = static_cast<std::uint8_t>(standard);
  b.boot_type = static_cast<std::uint8_t>(type);
  b.variant = 'A';
  // Copies the seven characters without a terminator, since the record holds a fixed-length code.
  for (int i = 0; i < 7; ++i) b.hardware[i] = static_cast<std::uint8_t>(hardware[i]);
  b.major = major;
  return b;
}

// ---------------------------------------------------------------- MMI

struct MmiCase {
  const char* name;
  mmi_info_s image, phone;
  bool development;
  msg::LRESULT reply;
  bool accepted;
  int text;  // 0: none
  // Whether the same-version question must have been put to the user.
  bool asked;
  const char* logLine;  // a line that must be logged, or nullptr
};

class MmiCheckTest : public ::testing::TestWithParam<MmiCase> {};

TEST_P(MmiCheckTest, DecidesAsTheTableSays) {
  const MmiCase& c = GetParam();
  RecordingReporter reporter;
  reporter.reply = c.reply;
  EXPECT_EQ(CheckMmiVersion(c.image, c.phone, c.development, reporter), c.accepted);
  // A text of 0 stands for no box, and then the reporter must not have received one.
  if (c.text)
    EXPECT_EQ(reporter.texts, (std::vector<std::pair<WPARAM, int>>{{BTN_ENABLE, c.text}}));
  else
    EXPECT_TRUE(reporter.texts.empty());
  EXPECT_EQ(reporter.questions, c.asked ? 1 : 0);
  if (c.logLine) {
    EXPECT_TRUE(reporter.Logged(c.logLine)) << c.logLine;
  }
}

// Edition and region are compared as well as the version: a newer image for another region is
// still refused with 152. The numbers are weighed from major to patch, so 3.0.0 beats 2.9.9. They
// are compared unsigned, which makes a major of -1 into 4294967295 and therefore newer than 1.
// Only equal versions raise the question, and the user's answer then decides.
INSTANTIATE_TEST_SUITE_P(
    Table, MmiCheckTest,
    ::testing::Values(
        MmiCase{"ImageUnknown", mmi_info_s{}, Mmi(2, 0, 9), false, kAnswerYes, false, 152, false, nullptr},
        MmiCase{"PhoneUnknown", Mmi(2, 0, 9), mmi_info_s{}, false, kAnswerYes, false, 152, false, nullptr},
        MmiCase{"OtherRegion", Mmi(2, 1, 0, 1, 2), Mmi(2, 0, 9, 1, 0), false, kAnswerYes, false, 152, false, nullptr},
        MmiCase{"OtherEdition", Mmi(2, 1, 0, 1), Mmi(2, 0, 9, 2), false, kAnswerYes, false, 152, false, nullptr},
        MmiCase{"Newer", Mmi(2, 1, 0), Mmi(2, 0, 9), false, kAnswerYes, true, 0, false, "binary mmi ver [2][1][0]\n"},
        MmiCase{"Older", Mmi(2, 0, 9), Mmi(2, 1, 0), false, kAnswerYes, false, 151, false,
                "MMI version is lower than Binary version. Downgrade is not allowed\n"},
        MmiCase{"OlderInDevelopment", Mmi(2, 0, 9), Mmi(2, 1, 0), true, kAnswerYes, true, 0, false,
                "Development mode enable. force down-grade"},
        MmiCase{"SameYes", Mmi(2, 1, 0), Mmi(2, 1, 0), false, kAnswerYes, true, 0, true,
                "동일 버전, 사용자가 업그레이드 계속 요구"},
        MmiCase{"SameNo", Mmi(2, 1, 0), Mmi(2, 1, 0), false, kAnswerNo, false, 0, true,
                "동일 버전 사용자가 업그레이드 안하도록 요구"},
        MmiCase{"PatchDecidesLast", Mmi(3, 0, 0), Mmi(2, 9, 9), false, kAnswerYes, true, 0, false, nullptr},
        MmiCase{"ComparedUnsigned", Mmi(-1, 0, 0), Mmi(1, 0, 0), false, kAnswerYes, true, 0, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- stack

struct StackCase {
  const char* name;
  stack_info_s image, phone;
  bool development;
  bool accepted;
  // Returned in the verdict and not shown by the rule, which leaves the caller to decide about a
  // box.
  int refusalText;
  const char* logLine;
};

class StackCheckTest : public ::testing::TestWithParam<StackCase> {};

// This differs from the MMI check, which shows its text itself. The reporter's list of texts must
// therefore stay empty, even for a refusal.
TEST_P(StackCheckTest, DecidesAndLogsButShowsNothing) {
  const StackCase& c = GetParam();
  RecordingReporter reporter;
  const StackVerdict verdict = CheckStackVersion(c.image, c.phone, c.development, reporter);
  EXPECT_EQ(verdict.accepted, c.accepted);
  EXPECT_EQ(verdict.refusalText, c.refusalText);
  EXPECT_TRUE(reporter.texts.empty());
  if (c.logLine) {
    EXPECT_TRUE(reporter.Logged(c.logLine)) << c.logLine;
  }
}

// The version numbers are left at their defaults, because in emergency mode they are not compared.
stack_info_s Emergency() {
  stack_info_s s;
  s.valid = true;
  s.emergency = true;
  return s;
}

// Emergency mode is accepted even with an unknown image, so it is decided before the other
// conditions. An equal version passes without a question, unlike in the MMI check. The three
// unknown cases share text 152 and can be told apart only by their log lines.
INSTANTIATE_TEST_SUITE_P(
    Table, StackCheckTest,
    ::testing::Values(
        StackCase{"Emergency", stack_info_s{}, Emergency(), false, true, 0, "Astrova ZR EMERGENCY boot mode\n"},
        StackCase{"Newer", Stack(3, 1, 7), Stack(3, 1, 6), false, true, 0, "target stack ver [3][1][6]\n"},
        StackCase{"Same", Stack(3, 1, 7), Stack(3, 1, 7), false, true, 0, "binary stack ver [3][1][7]\n"},
        StackCase{"Older", Stack(3, 1, 6), Stack(3, 1, 7), false, false, 151,
                  "S/W version is lower than Binary version. Downgrade is not allowed\n"},
        StackCase{"OlderInDevelopment", Stack(3, 1, 6), Stack(3, 1, 7), true, true, 0,
                  "Development mode enable. force down-grade"},
        StackCase{"BothUnknown", stack_info_s{}, stack_info_s{}, false, false, 152,
                  "Astrova ZR stack version and Binary stack version is unknown. Can't Upgrade\n"},
        StackCase{"ImageUnknown", stack_info_s{}, Stack(3, 1, 7), false, false, 152,
                  "Binary stack version is unknown. Can't Upgrade. Check Binary image\n"},
        StackCase{"PhoneUnknown", Stack(3, 1, 7), stack_info_s{}, false, false, 152,
                  "Astrova ZR stack version is unknown. Can't Upgrade. contact DVRA\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- boot

constexpr std::uint64_t kImageSize = 1310720;

struct BootCase {
  const char* name;
  bsp_info_s image, phone;
  bool development;
  bool accepted;
  int text;
  DownloadPlan plan;  // when accepted
  const char* logLine;
};

class BootCheckTest : public ::testing::TestWithParam<BootCase> {};

// Development mode does not help an older bootloader here: 1 against 2 is refused with 160 in both
// modes, while the MMI and stack checks let a downgrade through. With hardware codes 1234567 and
// 12X45Z7, positions 2 and 5 differ, and the log line names the first of them, H/W[2].
TEST_P(BootCheckTest, DecidesAsTheTableSays) {
  const BootCase& c = GetParam();
  RecordingReporter reporter;
  DownloadPlan plan;
  EXPECT_EQ(CheckBootVersion(c.image, c.phone, c.development, kImageSize, plan, reporter), c.accepted);
  // The text number is the same in both modes, but the value sent with it is 0 in development mode
  // and 1 otherwise.
  if (c.text)
    EXPECT_EQ(reporter.texts, (std::vector<std::pair<WPARAM, int>>{{c.development ? 0u : 1u, c.text}}));
  else
    EXPECT_TRUE(reporter.texts.empty());
  // The plan is compared only after acceptance, so a refused case says nothing about its contents.
  if (c.accepted) {
    EXPECT_EQ(plan, c.plan);
  }
  if (c.logLine) {
    EXPECT_TRUE(reporter.Logged(c.logLine)) << c.logLine;
  }
}

// Offset, length, bootloader flag and number of 65536-byte blocks: 1310720 / 65536 = 20.
const DownloadPlan kWhole{0, kImageSize, 1, 20};
// Starts behind the bootloader area: 1310720 - 262144 (0x40000) = 1048576 bytes, which makes 16
// blocks.
const DownloadPlan kStackOnly{0x40000, 1048576, 0, 16};

// One case per row reads best in these tables.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, BootCheckTest,
    ::testing::Values(
        BootCase{"Family", Boot(1), Boot(1, "1234567", 'T'), false, false, 156, {},
                 "Astrova_ZR Base Miss match, check BINARY\n"},
        BootCase{"Standard", Boot(1), Boot(1, "1234567", 'S', '9'), false, false, 157, {},
                 "Astrova_ZR standard information Miss match, check BINARY\n"},
        BootCase{"Type", Boot(1), Boot(1, "1234567", 'S', 'A', 'N'), false, false, 158, {},
                 "Astrova_ZR type Miss match, check BINARY\n"},
        BootCase{"TypeInDevelopment", Boot(1), Boot(1, "1234567", 'S', 'A', 'N'), true, false, 158, {}, nullptr},
        BootCase{"FirstHardwareCodeLogged", Boot(1, "1234567"), Boot(1, "12X45Z7"), false, false, 171, {},
                 "Astrova_ZR H/W[2] is miss-match. H/W upgrade is required \n"},
        BootCase{"Newer", Boot(2), Boot(1), false, true, 0, kWhole, "Bootloader 영역까지 전부 전송합니다 [20]\n"},
        BootCase{"Older", Boot(1), Boot(2), false, false, 160, {},
                 "Astrova_ZR Bootloader version is higher than BINARY version. Downgrade is not allowed\n"},
        BootCase{"OlderInDevelopment", Boot(1), Boot(2), true, false, 160, {}, "Binary[BootVer]=1\tTarget[BootVer]=2\n"},
        BootCase{"Same", Boot(1), Boot(1), false, true, 0, kStackOnly, "Stack 영역만 전송합니다 [16]\n"},
        BootCase{"BothUnknown", bsp_info_s{}, bsp_info_s{}, false, false, 162, {}, nullptr},
        BootCase{"ImageUnknown", bsp_info_s{}, Boot(1), false, false, 163, {}, nullptr},
        BootCase{"PhoneUnknown", Boot(1), bsp_info_s{}, false, false, 164, {},
                 "Astrova_ZR-MAX Bootloader version is unknown. Can't Upgrade. Reboot and reconnect Astrova ZR-MAX "
                 "and try again\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(BootCheck, SameBootloaderOnAnImageWithoutStackAreaIsRefused) {
  RecordingReporter reporter;
  DownloadPlan plan;
  // Equal bootloaders mean that only the part behind the bootloader area is sent. This image ends
  // exactly where that area ends, so nothing would be left to send and the check refuses it.
  EXPECT_FALSE(CheckBootVersion(Boot(1), Boot(1), false, kBootloaderAreaSize, plan, reporter));
  EXPECT_EQ(reporter.texts, (std::vector<std::pair<WPARAM, int>>{{1, text::kWrongFirmware}}));
}

TEST(BootCheck, ForceBootloaderSendsTheWholeImage) {
  RecordingReporter reporter;
  // 131073 is two blocks of 65536 plus one byte. The part block counts as a whole one, so the plan
  // has 3.
  EXPECT_EQ(ForceBootloaderPlan(131073, reporter), (DownloadPlan{0, 131073, 1, 3}));
  EXPECT_TRUE(reporter.Logged("Bootloader 강제 업그레이드\n"));
  EXPECT_TRUE(reporter.Logged("Bootloader 영역까지 전부 전송합니다 [3]\n"));
}

// ---------------------------------------------------------------- NV

TEST(NvRule, UpdatesOnlyWhenBothKnownAndDifferent) {
  struct Case {
    const char* image;
    const char* phone;
    NvAction action;
  };
  // An update needs both versions to be known. If either side has none, the action is Missing,
  // whichever side it is.
  for (const Case& c : {Case{"1.03", "1.02", NvAction::Update}, Case{"1.03", "1.03", NvAction::Same},
                        Case{"", "1.02", NvAction::Missing}, Case{"1.03", "", NvAction::Missing}}) {
    RecordingReporter reporter;
    EXPECT_EQ(ApplyNvRule(c.image, c.phone, reporter), c.action) << c.image << " " << c.phone;
  }
  RecordingReporter reporter;
  (void)ApplyNvRule("1.03", "1.02", reporter);  // the action is judged above; here the log
  EXPECT_TRUE(reporter.Logged("binary NV ver 1.03\n"));
  EXPECT_TRUE(reporter.Logged("target NV ver 1.02\n"));
  EXPECT_EQ(NvUpdateCommand("1.03"), "AT+MMI=\"NEW_NVM_VERSION\",1.03\r");
  // The version is cut to four characters, so 200 nines become 9999 and the command keeps a
  // bounded length. The usual form, such as 1.03, just fits.
  EXPECT_EQ(NvUpdateCommand(std::string(200, '9')), "AT+MMI=\"NEW_NVM_VERSION\",9999\r");
}

// ---------------------------------------------------------------- through the engine

struct EngineCase {
  const char* name;
  mmi_info_s imageMmi, phoneMmi;
  bsp_info_s imageBoot, phoneBoot;
  stack_info_s phoneStack;
  // Option bits as START carries them in its lParam, here the two force flags.
  LPARAM options;
  bool development;
  msg::LRESULT reply;
  bool goesOn;
  std::vector<int> texts;  // boxes asked for, in order (0 = Disconnect's own)
  DownloadPlan plan;       // when it goes on
};

class EngineRulesTest : public EngineFixture, public ::testing::WithParamInterface<EngineCase> {};

// RunVersionChecks is called directly, without a dialogue with a phone: the option bits come from
// a START that fails at the image, and the phone's records are filled in by hand. A force flag
// overrides the outcome but not the box, so MmiUnknownForced shows 152 and still goes on. The MMI
// flag also lets an older stack pass, and the bootloader flag replaces the plan with the whole
// image.
TEST_P(EngineRulesTest, EndsOrGoesOnAsTheDecisionTableSays) {
  const EngineCase& c = GetParam();
  image_.mmi = c.imageMmi;
  image_.boot = c.imageBoot;
  // Fixed for the whole table, so the stack result depends only on the phone's version in each
  // case.
  image_.stack = Stack(3, 1, 7);
  image_.loadResult = false;  // START only to set the option bits
  Post(WM_USER_START_UPGRADE, 0, c.options);
  if (c.development) Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  RunUntilIdle();
  // Removes the messages of the START above, whose disabled buttons would otherwise be counted
  // among the texts.
  dialog_.Clear();
  // These records normally come from the phone's answers. They are written after the loop is idle,
  // so the START has been dealt with completely.
  engine_->Phone().mmi = c.phoneMmi;
  engine_->Phone().boot = c.phoneBoot;
  engine_->Phone().stack = c.phoneStack;
  sameVersionReply_ = c.reply;

  EXPECT_EQ(engine_->RunVersionChecks(), c.goesOn);
  // Delivers the messages that the checks posted, which must arrive before the texts are
  // collected.
  RunUntilIdle();
  std::vector<int> texts;
  for (const auto& m : Of(WM_USER_BTN_CTRL)) texts.push_back(static_cast<int>(m.lParam));
  // Both lists are sorted, so the test judges which texts were sent and how often, but not their
  // order.
  std::sort(texts.begin(), texts.end());
  std::vector<int> expected = c.texts;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
  // A run that has ended leaves no plan worth comparing.
  if (c.goesOn) {
    EXPECT_EQ(engine_->Download(), c.plan);
  }
}

// One patch level below the image's 3.1.7, so the stack check accepts it and a case can be about
// something else.
const stack_info_s kPhoneStack = Stack(3, 1, 6);

// One case per row reads best in these tables.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, EngineRulesTest,
    ::testing::Values(
        EngineCase{"AllNewer", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(2), Boot(1), kPhoneStack, 0, false, kAnswerYes, true,
                   {}, kWhole},
        EngineCase{"SameBoot", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), Boot(1), kPhoneStack, 0, false, kAnswerYes, true,
                   {}, kStackOnly},
        EngineCase{"MmiUnknownEnds", mmi_info_s{}, Mmi(2, 0, 9), Boot(1), Boot(1), kPhoneStack, 0, false, kAnswerYes,
                   false, {152, 0}, {}},
        EngineCase{"MmiUnknownForced", mmi_info_s{}, Mmi(2, 0, 9), Boot(1), Boot(1), kPhoneStack,
                   kStartOptionForceMmi, false, kAnswerYes, true, {152}, kStackOnly},
        EngineCase{"MmiOlderEnds", Mmi(2, 0, 9), Mmi(2, 1, 0), Boot(1), Boot(1), kPhoneStack, 0, false, kAnswerYes,
                   false, {151, 0}, {}},
        EngineCase{"MmiOlderInDevelopment", Mmi(2, 0, 9), Mmi(2, 1, 0), Boot(1), Boot(1), kPhoneStack, 0, true,
                   kAnswerYes, true, {}, kStackOnly},
        EngineCase{"SameMmiYes", Mmi(2, 1, 0), Mmi(2, 1, 0), Boot(1), Boot(1), kPhoneStack, 0, false, kAnswerYes, true,
                   {}, kStackOnly},
        EngineCase{"SameMmiNoEndsWithoutBox", Mmi(2, 1, 0), Mmi(2, 1, 0), Boot(1), Boot(1), kPhoneStack, 0, false,
                   kAnswerNo, false, {0}, {}},
        EngineCase{"SameMmiNoForced", Mmi(2, 1, 0), Mmi(2, 1, 0), Boot(1), Boot(1), kPhoneStack, kStartOptionForceMmi,
                   false, kAnswerNo, true, {}, kStackOnly},
        EngineCase{"StackOlderEnds", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), Boot(1), Stack(3, 2, 0), 0, false,
                   kAnswerYes, false, {151, 0}, {}},
        EngineCase{"StackOlderDowngradeAllowed", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), Boot(1), Stack(3, 2, 0),
                   kStartOptionForceMmi, false, kAnswerYes, true, {}, kStackOnly},
        EngineCase{"EmergencySkipsMmi", mmi_info_s{}, mmi_info_s{}, Boot(1), Boot(1), Emergency(), 0, false,
                   kAnswerYes, true, {}, kStackOnly},
        EngineCase{"HardwareDiffersEnds", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1, "1234567"), Boot(1, "1234568"),
                   kPhoneStack, 0, false, kAnswerYes, false, {171, 0}, {}},
        EngineCase{"HardwareDiffersForced", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1, "1234567"), Boot(1, "1234568"),
                   kPhoneStack, kStartOptionForceBootloader, false, kAnswerYes, true, {171}, kWhole},
        EngineCase{"BootOlderEnds", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), Boot(2), kPhoneStack, 0, false, kAnswerYes,
                   false, {160, 0}, {}},
        EngineCase{"PhoneBootUnknownEnds", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), bsp_info_s{}, kPhoneStack, 0, false,
                   kAnswerYes, false, {164, 0}, {}},
        EngineCase{"ForceBootloaderOnAcceptedCheck", Mmi(2, 1, 0), Mmi(2, 0, 9), Boot(1), Boot(1), kPhoneStack,
                   kStartOptionForceBootloader, false, kAnswerYes, true, {}, kWhole}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EngineRulesTest, SameVersionQuestionReachesTheDialog) {
  image_.mmi = Mmi(2, 1, 0);
  image_.boot = Boot(1);
  image_.stack = Stack(3, 1, 7);
  // The same version as the image's, which is what makes the engine put the question.
  engine_->Phone().mmi = Mmi(2, 1, 0);
  engine_->Phone().boot = Boot(1);
  engine_->Phone().stack = kPhoneStack;
  sameVersionReply_ = kAnswerNo;
  EXPECT_FALSE(engine_->RunVersionChecks());
  // Exactly one question reaches the dialog, with 204 in its lParam. The answer No makes the MMI
  // check fail, and without a force flag the checks as a whole return false.
  EXPECT_EQ(Of(WM_USER_ASK_SAME_VERSION), (std::vector<RecordedMessage>{{WM_USER_ASK_SAME_VERSION, 0, 204}}));
  EXPECT_TRUE(atLog_.Has("@@check_mmi_version false\n"));
}

}  // namespace
}  // namespace zr::upgrader::testing
