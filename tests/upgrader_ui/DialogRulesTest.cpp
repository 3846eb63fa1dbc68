// The main dialog's rules without a window: progress ranges, the phone
// count, titles, boxes, START's bits, the key sequence and the settings'
// checks.

#include <gtest/gtest.h>

#include <vector>

#include "upgrader/ui/DevKeySequence.h"
#include "upgrader/ui/DialogRules.h"
#include "upgrader/ui/DialogSettings.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::upgrader {
namespace {

// w and l are the two message parameters handed to ProgressRangeFor: the count, then the part it
// belongs to. The other fields are the expected result; maximum has 64 bits, as the rule's own
// result is compared with it.
struct RangeCase {
  WPARAM w;
  LPARAM l;
  std::int64_t maximum;
  bool wide;
  bool running;
};

// For the search the last position is 6 * w - 1, so 3 ports give 17 and 6000 give 35999; the
// download uses w itself. The wide flag changes between 0x7FFF and 0x8000, judged on the resulting
// maximum: 6000 ports are already wide.
TEST(ProgressRangeFor, SearchCountsSixProbesAPortAndTheDownloadItsSegments) {
  // clang-format off
  const std::vector<RangeCase> cases = {
      {3, CHECK_COM_PORT_PART, 17, false, false},
      {1, CHECK_COM_PORT_PART, 5, false, false},
      {0, CHECK_COM_PORT_PART, 0, false, false},  // no candidate port: empty, not turned around
      {0, UPGRADE_PART, 0, false, true},
      {6000, CHECK_COM_PORT_PART, 35999, true, false},
      {40000, UPGRADE_PART, 40000, true, true},
      {0x7FFF, UPGRADE_PART, 0x7FFF, false, true},
      {0x8000, UPGRADE_PART, 0x8000, true, true},
      {17, 555, 17, false, true},  // anything but 101 is the download's range
  };
  // clang-format on
  for (const auto& c : cases) {
    const ProgressRange range = ProgressRangeFor(c.w, c.l);
    EXPECT_EQ(range.minimum, 0) << c.w << "/" << c.l;
    EXPECT_EQ(range.maximum, c.maximum) << c.w << "/" << c.l;
    EXPECT_EQ(range.wide, c.wide) << c.w << "/" << c.l;
    EXPECT_EQ(range.upgradeRunning, c.running) << c.w << "/" << c.l;
  }
}

// One port (0..5) and one segment (0..1) are the smallest ranges that still count as filled.
// Against the search range 0..17, -4 is raised to 0 and 18 is lowered to 17, while in an empty
// range even 5 becomes 0.
TEST(ProgressRangeFor, NoCountGivesAnEmptyRangeAndPositionsStayInside) {
  EXPECT_TRUE(ProgressRangeFor(0, CHECK_COM_PORT_PART).Empty());
  EXPECT_TRUE(ProgressRangeFor(0, UPGRADE_PART).Empty());
  EXPECT_FALSE(ProgressRangeFor(1, CHECK_COM_PORT_PART).Empty());
  EXPECT_FALSE(ProgressRangeFor(1, UPGRADE_PART).Empty());
  const ProgressRange search = ProgressRangeFor(3, CHECK_COM_PORT_PART);
  EXPECT_EQ(ClampToRange(search, -4), 0);
  EXPECT_EQ(ClampToRange(search, 9), 9);
  EXPECT_EQ(ClampToRange(search, 18), 17);
  EXPECT_EQ(ClampToRange(ProgressRangeFor(0, CHECK_COM_PORT_PART), 5), 0);
}

// found and legacy are the two separate phone counts; reply is the number the message's sender
// gets back with the chosen action.
struct CountCase {
  int found;
  int legacy;
  bool continuation;
  PhoneCountAction action;
  msg::LRESULT reply;
};

// The sum of both counts decides: 1+1 is refused just like 2+0. Continuation matters only when the
// sum is one, where it picks Continue or ContinueLegacy by the kind of phone instead of
// EnableButtons. The reply is 1 for that single phone and 0 otherwise.
TEST(PhoneCountRule, OnePhoneInAllGoesOnAndAnyOtherCountSaysWhy) {
  // clang-format off
  const std::vector<CountCase> cases = {
      {1, 0, false, PhoneCountAction::EnableButtons, 1},
      {1, 0, true, PhoneCountAction::Continue, 1},
      {0, 1, true, PhoneCountAction::ContinueLegacy, 1},
      {0, 1, false, PhoneCountAction::EnableButtons, 1},
      {2, 0, false, PhoneCountAction::MultiplePhones, 0},
      {1, 1, true, PhoneCountAction::MultiplePhones, 0},
      {2, 3, false, PhoneCountAction::MultiplePhones, 0},
      {0, 0, true, PhoneCountAction::NoPhone, 0},
      {0, 0, false, PhoneCountAction::NoPhone, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    const PhoneCountDecision decision = PhoneCountRule(c.found, c.legacy, c.continuation);
    EXPECT_EQ(decision.action, c.action) << c.found << "+" << c.legacy << " " << c.continuation;
    EXPECT_EQ(decision.reply, c.reply) << c.found << "+" << c.legacy << " " << c.continuation;
  }
}

struct ControlsCase {
  WindowMode mode;
  bool development;
  bool startRefused;
  WindowControls expected;
};

// Columns of `expected`: OPEN, START, EXIT, path, forced bootloader, engine
// Port Setup, dialog Port Setup, development controls shown.
TEST(ControlsFor, EachModeLeavesExitAndAtRestOpenAndStart) {
  // clang-format off
  const std::vector<ControlsCase> cases = {
      {WindowMode::Starting, false, false, {false, false, true, false, false, false, false, false}},
      {WindowMode::Starting, true, false, {false, false, true, false, false, false, false, true}},
      {WindowMode::Idle, false, false, {true, true, true, true, true, true, false, false}},
      {WindowMode::Idle, true, false, {true, true, true, true, true, true, true, true}},
      {WindowMode::ImageReady, false, false, {true, true, true, true, true, true, false, false}},
      {WindowMode::ImageReady, false, true, {true, false, true, true, true, true, false, false}},  // legacy check refused
      {WindowMode::Checking, true, false, {false, false, true, true, true, true, true, true}},
      {WindowMode::Searching, true, false, {false, false, true, false, false, false, false, true}},
      {WindowMode::Upgrading, false, false, {false, false, true, false, false, false, false, false}},
      {WindowMode::LegacyRunning, false, false, {false, false, true, false, false, false, false, false}},
      {WindowMode::LegacyEnding, true, false, {false, false, true, false, false, false, false, true}},
      {WindowMode::Closing, false, false, {false, false, true, false, false, false, false, false}},
      {WindowMode::Ended, false, false, {false, false, true, false, false, false, false, false}},
  };
  // clang-format on
  for (const auto& c : cases) {
    WindowState state;
    state.mode = c.mode;
    state.development = c.development;
    state.startRefused = c.startRefused;
    EXPECT_EQ(ControlsFor(state), c.expected)
        << static_cast<int>(c.mode) << " " << c.development << " " << c.startRefused;
  }
}

struct ExitCase {
  WindowMode mode;
  LegacyRunStage legacy;
  ExitAction action;
};

TEST(ExitActionFor, RunsAskWritingRefusesClosingIgnores) {
  using enum LegacyRunStage;
  // clang-format off
  const std::vector<ExitCase> cases = {
      {WindowMode::Starting, Idle, ExitAction::Close},
      {WindowMode::Idle, Idle, ExitAction::Close},
      {WindowMode::ImageReady, Idle, ExitAction::Close},
      {WindowMode::Checking, Idle, ExitAction::Close},
      {WindowMode::Searching, Idle, ExitAction::Ask},
      {WindowMode::Upgrading, Idle, ExitAction::RefuseDownload},  // "+START" to the finish response
      {WindowMode::LegacyRunning, Idle, ExitAction::Ask},          // the cable warning, before the worker
      {WindowMode::LegacyRunning, PhoneWait, ExitAction::AskBootloaderWait},
      {WindowMode::LegacyRunning, FlashWork, ExitAction::RefuseFlashWork},
      {WindowMode::LegacyRunning, Finishing, ExitAction::Ask},
      {WindowMode::LegacyEnding, Idle, ExitAction::Ask},
      {WindowMode::LegacyEnding, PhoneWait, ExitAction::AskBootloaderWait},
      {WindowMode::Closing, Idle, ExitAction::Ignore},
      {WindowMode::Ended, FlashWork, ExitAction::Ignore},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(ExitActionFor(c.mode, c.legacy), c.action)
        << static_cast<int>(c.mode) << " " << static_cast<int>(c.legacy);
}

TEST(BootloaderWaitExitQuestion, SaysThePhoneStaysInItsBootloaderAndDefaultsToNo) {
  const BoxRequest question = BootloaderWaitExitQuestion();
  EXPECT_NE(question.text.find(u"stays in its bootloader until the upgrade is run again"), std::u16string::npos);
  EXPECT_NE(question.text.find(UpgraderText(text::kAskExit)), std::u16string::npos);
  EXPECT_EQ(question.buttons, BoxButtons::YesNo);
  EXPECT_EQ(question.defaultAnswer, BoxAnswer::No);
}

TEST(EndingOfLegacyRun, EveryEndOfTheOlderPhonesRunSaysWhatHappened) {
  struct Case {
    LegacyRunEnd end;
    std::optional<RunEnding> ending;
  };
  // clang-format off
  const Case cases[] = {
      {LegacyRunEnd::Completed, RunEnding::Completed},
      {LegacyRunEnd::NoImage, RunEnding::Refused},
      {LegacyRunEnd::Incompatible, RunEnding::Refused},
      {LegacyRunEnd::NoPhone, RunEnding::Failed},
      {LegacyRunEnd::EraseFailed, RunEnding::Failed},
      {LegacyRunEnd::BootCheckFailed, RunEnding::Failed},
      {LegacyRunEnd::NvNotErased, RunEnding::Failed},
      {LegacyRunEnd::PortFailed, RunEnding::CableLost},
      {LegacyRunEnd::Cancelled, std::nullopt},  // "Ready to Start" stays true
      {LegacyRunEnd::Stopped, std::nullopt},    // the program ends
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(EndingOfLegacyRun(c.end), c.ending) << LegacyRunEndName(c.end);
}

struct EndingCase {
  int text;
  std::optional<RunEnding> ending;
};

TEST(EndingOfButtons, BreaksFailAndChecksRefuse) {
  // clang-format off
  const std::vector<EndingCase> cases = {
      {0, std::nullopt},  // the search result's or the cable's box says why
      {149, RunEnding::Completed},
      {146, RunEnding::Failed},
      {147, RunEnding::Failed},
      {57356, RunEnding::Failed},
      {57357, RunEnding::Failed},
      {151, RunEnding::Refused},
      {137, RunEnding::Refused},
      {171, RunEnding::Refused},
      {57361, RunEnding::Refused},
      {4242, RunEnding::Refused},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(EndingOfButtons(c.text), c.ending) << c.text;
  EXPECT_EQ(EndingStatus(RunEnding::Completed), u"Upgrade has been completed!");
  EXPECT_EQ(EndingStatus(RunEnding::CableLost), kStatusCableLost);
}

// The titles are compared whole, so spacing, wording and the version suffix are all fixed here.
// The rate is written as plain digits without grouping.
TEST(DialogTitle, VersionSuffixAndPortForm) {
  EXPECT_EQ(TitleWithVersion(kPlainTitle), u"Astrova ZR-MAX Upgrader (v1.0)");
  EXPECT_EQ(TitleWithVersion(kDevelopmentTitle), u"DEVELPEMENT mode enable - v (v1.0)");
  EXPECT_EQ(PortTitle(u"COM7", 460800), u"COM7 ( 460800bps ) - v(v1.0)");
  EXPECT_EQ(PortTitle(u"ttyUSB0", 115200), u"ttyUSB0 ( 115200bps ) - v(v1.0)");
}

// shown is the text number whose wording must appear. It differs from number where the row spells
// out the fallback to 168.
struct BoxCase {
  int number;
  BoxIcon icon;
  int shown;
};

// Icon and text are chosen independently: the number alone picks the icon, and a number without a
// text, such as 4242 or -1, still gets a box, with text 168.
TEST(ButtonControlBox, InformationForTheTwoGoodTextsErrorForTheRest) {
  // clang-format off
  const std::vector<BoxCase> cases = {
      {149, BoxIcon::Information, 149},
      {150, BoxIcon::Information, 150},  // not in the table: text 168, still an information icon
      {137, BoxIcon::Error, 137},
      {146, BoxIcon::Error, 146},
      {57358, BoxIcon::Error, 57358},
      {4242, BoxIcon::Error, 168},
      {-1, BoxIcon::Error, 168},
  };
  // clang-format on
  for (const auto& c : cases) {
    const BoxRequest box = ButtonControlBox(c.number);
    EXPECT_EQ(box.icon, c.icon) << c.number;
    EXPECT_EQ(box.text, TextOrUnknown(c.shown)) << c.number;
    EXPECT_EQ(box.caption, u"Astrova ZR-MAX Upgrader") << c.number;
    EXPECT_EQ(box.buttons, BoxButtons::Ok) << c.number;
  }
}

// A number without a text (9999) falls back to text 168 for the question too. The warnings take
// their caption from text 177, not from the literal caption used by the button boxes.
TEST(DialogBoxes, QuestionAndWarnings) {
  const BoxRequest question = SameVersionQuestion(204);
  EXPECT_EQ(question.icon, BoxIcon::Question);
  EXPECT_EQ(question.buttons, BoxButtons::YesNo);
  EXPECT_EQ(question.text, UpgraderText(204));
  EXPECT_EQ(SameVersionQuestion(9999).text, UpgraderText(168));
  for (int number : {57359, 143, 57358}) {
    const BoxRequest warning = DialogWarning(number);
    EXPECT_EQ(warning.icon, BoxIcon::Warning) << number;
    EXPECT_EQ(warning.caption, UpgraderText(177)) << number;
    EXPECT_EQ(warning.text, UpgraderText(number)) << number;
  }
}

// The two options are independent bits that add up: 4 for the first argument, 1 for the second, 5
// for both.
TEST(StartOptionBits, BootloaderIsBitTwoDowngradeBitZero) {
  EXPECT_EQ(StartOptionBits(false, false), 0);
  EXPECT_EQ(StartOptionBits(true, false), 4);
  EXPECT_EQ(StartOptionBits(false, true), 1);
  EXPECT_EQ(StartOptionBits(true, true), 5);
}

using Key = DevKeySequence::Key;
using Outcome = DevKeySequence::Outcome;

// For Expire the key and outcome are not read, because the loop below moves on before it compares
// them.
struct Step {
  enum { Press, Expire } what;
  Key key;
  Outcome outcome;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

// A key out of turn is ignored without losing progress: first, third, second, third, fourth still
// toggles. Pressing the first key again starts over, so the third is then refused until the second
// has come. An expired timer and a completed toggle both forget the progress.
TEST(DevKeySequence, FourKeysInOrderWithinTheTimerToggle) {
  const Step first{Step::Press, Key::First, Outcome::ArmTimer};
  const Step second{Step::Press, Key::Second, Outcome::ArmTimer};
  const Step third{Step::Press, Key::Third, Outcome::ArmTimer};
  const Step fourth{Step::Press, Key::Fourth, Outcome::Toggle};
  const Step expire{Step::Expire, Key::First, Outcome::Ignored};
  const auto ignored = [](Key key) { return Step{Step::Press, key, Outcome::Ignored}; };
  // clang-format off
  const std::vector<SequenceCase> cases = {
      {"in order", {first, second, third, fourth}},
      {"twice", {first, second, third, fourth, first, second, third, fourth}},
      {"second key first", {ignored(Key::Second), ignored(Key::Third), ignored(Key::Fourth)}},
      {"third before second", {first, ignored(Key::Third), second, third, fourth}},
      {"too slow", {first, second, expire, ignored(Key::Third), ignored(Key::Fourth)}},
      {"restarted", {first, second, first, ignored(Key::Third), second, third, fourth}},
      {"fourth early", {first, second, ignored(Key::Fourth), third, fourth}},
      {"forgotten after toggling", {first, second, third, fourth, ignored(Key::Fourth)}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new object for each case, so that keys accepted in one row cannot count towards the next.
    DevKeySequence sequence;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // No real time passes here: the expiry is played by calling OnTimer directly, which keeps
      // the test independent of the machine's speed.
      if (step.what == Step::Expire) {
        sequence.OnTimer();
        continue;
      }
      EXPECT_EQ(sequence.OnKey(step.key), step.outcome) << c.name << ", step " << i;
    }
  }
}

// Lower-case input is accepted and comes back in upper case, in the order given.
TEST(ParseDevelopmentKeys, FourDistinctLettersFreeOfTheEditBoxesKeys) {
  const auto keys = ParseDevelopmentKeys("lpgr");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(*keys, (std::array<char, 4>{'L', 'P', 'G', 'R'}));
  // The refused strings cover a wrong length, a repeated letter, a digit, a space and reserved
  // letters. The \xC3\xA9 entry is four bytes long, so a length check alone would let it through;
  // its last two bytes are not letters.
  for (const char* bad : {"", "LPG", "LPGRS", "LPGD", "TPGR", "LPGL", "LP1R", "LP R", "LP\xC3\xA9",
                          // Ctrl+U empties a line edit, Ctrl+A, Ctrl+K, Ctrl+E ... edit it too
                          "UPGR", "APGR", "LKGR", "LPER", "LPGH", "LPGZ", "LPGY", "LPGW", "LPGV", "LPGX", "LPGC"})
    EXPECT_FALSE(ParseDevelopmentKeys(bad).has_value()) << bad;
}

// The default letters go back through the parser that checks configured ones, so a default that
// the parser would refuse fails here. The default web page is empty, and an empty address does not
// count as one to open.
TEST(DialogSettings, DefaultKeysAreAcceptedAndNoWebPageIsGuessed) {
  const DialogSettings defaults;
  const std::string letters(defaults.developmentKeys.begin(), defaults.developmentKeys.end());
  EXPECT_TRUE(ParseDevelopmentKeys(letters).has_value()) << letters;
  EXPECT_TRUE(defaults.webPage.empty());
  EXPECT_FALSE(IsWebAddress(defaults.webPage));
}

TEST(IsWebAddress, OnlyHttpAndHttpsWithAHost) {
  for (const char* good : {"https://www.astrova.com/", "http://example.org/upgrade?x=1", "HTTPS://Example.org"})
    EXPECT_TRUE(IsWebAddress(good)) << good;
  for (const char* bad : {"", "file:///usr/bin/xterm", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.org",
                          "https://", "xterm -e sh", "smb://server/share", "http:///path-only"})
    EXPECT_FALSE(IsWebAddress(bad)) << bad;
}

}  // namespace
}  // namespace zr::upgrader
