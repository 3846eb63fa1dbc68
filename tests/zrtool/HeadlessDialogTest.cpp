// The headless dialog: the phone-count rule, boxes, questions answered from
// the command line, and the end of an upgrade with its time taken.

#include "HeadlessDialog.h"

#include "platform/messages/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace zr::tool {
namespace {

using namespace std::chrono_literals;
using namespace zr::upgrader;

// Runs a dialog against a manual clock and a temporary file, so that times are exact and the
// printed text can be read back. A test calls Create before it uses dialog_.
class HeadlessDialogTest : public ::testing::Test {
 protected:
  void Create(HeadlessDialog::Answer answer, bool drawProgress = false) {
    HeadlessDialog::Options options;
    options.answer = answer;
    options.out = out_;
    options.drawProgress = drawProgress;
    dialog_ = std::make_unique<HeadlessDialog>(loop_, options);
  }
  // The dialog goes first because it was given out_ to print to. Left to the member destructors,
  // it would outlive the closed file.
  void TearDown() override {
    dialog_.reset();
    std::fclose(out_);
  }
  // Returns the dialog's reply, so messages that answer a question go this way. Post gives no
  // reply, but runs the loop so that the message is handled before the test goes on.
  msg::LRESULT Send(msg::UINT m, msg::WPARAM w, msg::LPARAM l) { return msg::SendMessage(dialog_->Handle(), m, w, l); }
  void Post(msg::UINT m, msg::WPARAM w, msg::LPARAM l) {
    msg::PostMessage(dialog_->Handle(), m, w, l);
    loop_.ProcessPending();
  }
  // Returns everything printed since the test began, not just what is new. The flush is needed
  // before a stream turns from writing to reading, and reading up to the end leaves the position
  // where later output is appended, so a test may print and call this again.
  std::string Printed() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, n);
    return text;
  }

  // The order of these members matters: loop_ is built on clock_ and the dialog on loop_, and
  // destruction runs the other way round.
  msg::ManualClock clock_;
  msg::MessageLoop loop_{clock_};
  std::FILE* out_ = std::tmpfile();
  std::unique_ptr<HeadlessDialog> dialog_;
};

// The rule works on the sum of legacy and found; reply and box are what that sum must bring.
struct CountCase {
  int legacy;
  int found;
  msg::LRESULT reply;
  int box;  // 0: none
};

class PhoneCountRuleTest : public HeadlessDialogTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PhoneCountRuleTest, RepliesNonzeroExactlyForOnePhone) {
  Create(HeadlessDialog::Answer::No);
  // Must come before the search result, whose reply already counts these phones: legacy 1 and
  // found 0 make a total of 1, so the reply is 1 and no box comes.
  dialog_->SetLegacyCount(GetParam().legacy);
  EXPECT_EQ(Send(WM_USER_SEARCH_RESULT, static_cast<msg::WPARAM>(GetParam().found), 0), GetParam().reply);
  EXPECT_EQ(dialog_->SearchTotal(), GetParam().legacy + GetParam().found);
  if (GetParam().box == 0)
    EXPECT_TRUE(dialog_->Boxes().empty());
  else
    EXPECT_EQ(dialog_->Boxes(), std::vector<int>{GetParam().box});
}

// A total of 1 is reached from either side. A total of 0 brings box 57358, while 2 (one of each
// kind) and 3 (all found by the search) both bring box 143.
INSTANTIATE_TEST_SUITE_P(Counts, PhoneCountRuleTest,
                         ::testing::Values(CountCase{0, 1, 1, 0}, CountCase{1, 0, 1, 0}, CountCase{0, 0, 0, 57358},
                                           CountCase{1, 1, 0, 143}, CountCase{0, 3, 0, 143}));

TEST_F(HeadlessDialogTest, SameVersionQuestionIsAnsweredFromTheFlags) {
  Create(HeadlessDialog::Answer::Yes);
  EXPECT_EQ(Send(WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion), kAnswerYes);
  // The first dialog is gone before the second is made; a bare Create would build the new one
  // while the old one still existed. Both print to out_, so the one Printed below holds both
  // answers.
  dialog_.reset();
  Create(HeadlessDialog::Answer::No);
  EXPECT_EQ(Send(WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion), kAnswerNo);
  const std::string printed = Printed();
  EXPECT_NE(printed.find("The same version is already on the ZR-MAX."), std::string::npos) << printed;
  EXPECT_NE(printed.find("yes (--yes)"), std::string::npos);
  EXPECT_NE(printed.find("no (--no)"), std::string::npos);
}

TEST_F(HeadlessDialogTest, ButtonMessagesShowTheirBoxAndTrackTheButtons) {
  Create(HeadlessDialog::Answer::No);
  // A text of 0 means no box: this message switches the buttons off and counts as a button
  // message, but adds nothing to Boxes.
  Post(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  EXPECT_FALSE(dialog_->Enabled());
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, text::kConnectionFailed);
  EXPECT_TRUE(dialog_->Enabled());
  EXPECT_EQ(dialog_->Boxes(), std::vector<int>{147});
  EXPECT_EQ(dialog_->ButtonMessages(), 2u);
  EXPECT_NE(Printed().find("Connection failed."), std::string::npos);
}

TEST_F(HeadlessDialogTest, UpgradeEndReportsCompletionAndTheTimeTaken) {
  Create(HeadlessDialog::Answer::No, true);
  dialog_->MarkRunStart();
  // These 3 seconds lie before the progress setup. They belong to the time taken but not to the
  // transfer rate.
  clock_.Advance(3s);
  Post(WM_USER_PROG_SETUP, 20, UPGRADE_PART);
  clock_.Advance(2s);
  // 4 segments in the 2 seconds since the setup are 2 a second, so the 16 left need 8 seconds. 128
  // KiB/s makes a segment 64 KiB. Measured from the run's start, the rate would be only 51.2
  // KiB/s.
  Post(WM_USER_PROG_PROC, 0, 4);
  std::string printed = Printed();
  EXPECT_NE(printed.find("4/20 segments  128.0 KiB/s  0:08 left"), std::string::npos) << printed;
  clock_.Advance(80s);
  // 3 + 2 + 80 seconds give 85, printed as 1:25. The last progress message said 4, so the 20/20
  // comes from the completion itself.
  Post(WM_USER_END, 0, text::kUpgradeComplete);
  EXPECT_TRUE(dialog_->Completed());
  printed = Printed();
  EXPECT_NE(printed.find("20/20 segments"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Upgrade has been completed!\ntime taken: 1:25\n"), std::string::npos) << printed;
}

// The window's range: six probes per port, numbered from 0, so the last
// probe (11 of two ports) fills the bar.
TEST_F(HeadlessDialogTest, SearchProgressCountsSixProbesPerPort) {
  Create(HeadlessDialog::Answer::No, true);
  Post(WM_USER_PROG_SETUP, 2, CHECK_COM_PORT_PART);
  Post(WM_USER_PROG_PROC, 0, 11);
  const std::string printed = Printed();
  EXPECT_NE(printed.find(" 100%"), std::string::npos) << printed;
  // Segments belong to the upgrade's bar; a port search shows its percentage without them.
  EXPECT_EQ(printed.find("segments"), std::string::npos) << printed;
}

// A run followed to its end: the dialog messages the engine sends on the
// way, and the engine's answer each time the dialog asks whether it is idle.
struct Step {
  msg::UINT message;
  msg::WPARAM w;
  msg::LPARAM l;
};
struct RunCase {
  const char* name;
  RunKind kind;
  std::vector<Step> steps;
  // Its length is checked too: it is how often the dialog must ask, no more and no less.
  std::vector<bool> engineIdle;  // the answers, in the order asked
  RunOutcome outcome;
  std::vector<int> boxes;
};

// GoogleTest finds this through the namespace of RunCase and shows the name in a failure instead
// of the raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class FollowedRunTest : public HeadlessDialogTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(FollowedRunTest, EndsOnlyWhereTheRunEnds) {
  Create(HeadlessDialog::Answer::No);
  std::size_t asked = 0;
  dialog_->FollowRun(GetParam().kind, [&] {
    // The assertion leaves only this callback, so a question too many fails the test without
    // reading past the end of engineIdle, and no report is posted for it.
    ASSERT_LT(asked, GetParam().engineIdle.size()) << "asked the engine once too often";
    HeadlessDialog::PostEngineReport(dialog_->Handle(), GetParam().engineIdle[asked++]);
  });
  for (const Step& step : GetParam().steps) {
    // Once over, the front end stops following: nothing after the end counts.
    if (dialog_->Run().Over()) break;
    // The search result is sent, as in the phone-count test, because its reply matters; the others
    // are posted.
    if (step.message == WM_USER_SEARCH_RESULT)
      Send(step.message, step.w, step.l);
    else
      Post(step.message, step.w, step.l);
  }
  // Send does not run the loop, so whatever is still queued after a last step that was sent is
  // handled here, before the outcome is read.
  loop_.ProcessPending();
  EXPECT_EQ(asked, GetParam().engineIdle.size());
  EXPECT_EQ(dialog_->Run().Outcome(), GetParam().outcome);
  EXPECT_EQ(dialog_->Boxes(), GetParam().boxes);
}

constexpr msg::WPARAM kOn = BTN_ENABLE;
constexpr msg::WPARAM kOff = BTN_DISABLE;

// The engine is asked once per button message, whether it enables or disables and with or without
// a box; WM_USER_END and a search result ask nothing. So the forced run has three answers for its
// four steps, and the device check has none. Case names become part of the test names, which
// allows only letters, digits and underscores, each name once.
INSTANTIATE_TEST_SUITE_P(Runs, FollowedRunTest,
                         ::testing::Values(
                             // Forced over a refused boot check: the box comes, the upgrade goes on.
                             RunCase{"ForcedBootloaderGoesOnToTheEnd",
                                     RunKind::Upgrade,
                                     {{WM_USER_BTN_CTRL, kOff, 0},
                                      {WM_USER_BTN_CTRL, kOn, text::kHardwareUpgradeRequired},
                                      {WM_USER_BTN_CTRL, kOn, 0},
                                      {WM_USER_END, 0, text::kUpgradeComplete}},
                                     {false, false, false},
                                     RunOutcome::Completed,
                                     {171, 149}},
                             // Development mode shows the boot check's box with the buttons disabled.
                             RunCase{
                                 "BoxWithDisabledButtonsGoesOn",
                                 RunKind::Upgrade,
                                 {{WM_USER_BTN_CTRL, kOff, text::kBootLower}, {WM_USER_END, 0, text::kUpgradeComplete}},
                                 {false},
                                 RunOutcome::Completed,
                                 {160, 149}},
                             RunCase{"RefusedWithoutForceEndsAtDisconnect",
                                     RunKind::Upgrade,
                                     {{WM_USER_BTN_CTRL, kOn, text::kLowerVersion}, {WM_USER_BTN_CTRL, kOn, 0}},
                                     {false, true},
                                     RunOutcome::Ended,
                                     {151}},
                             RunCase{"FailureTextEndsTheRun",
                                     RunKind::Upgrade,
                                     {{WM_USER_BTN_CTRL, kOn, text::kConnectionFailed}},
                                     {true},
                                     RunOutcome::Ended,
                                     {147}},
                             // An upgrade's search result comes after Disconnect; it is no end of its own.
                             RunCase{"UpgradeSearchResultWaitsForTheEngine",
                                     RunKind::Upgrade,
                                     {{WM_USER_SEARCH_RESULT, 0, 0}, {WM_USER_BTN_CTRL, kOn, 0}},
                                     {true},
                                     RunOutcome::Ended,
                                     {text::kNotConnected}},
                             RunCase{"DeviceCheckEndsWithItsResult",
                                     RunKind::DeviceCheck,
                                     {{WM_USER_SEARCH_RESULT, 1, 0}},
                                     {},
                                     RunOutcome::Ended,
                                     {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_USER_END follows Disconnect's button message; it still decides.
TEST_F(HeadlessDialogTest, CompletionHandledAfterTheIdleReportStillDecides) {
  Create(HeadlessDialog::Answer::No);
  dialog_->FollowRun(RunKind::Upgrade, [&] { HeadlessDialog::PostEngineReport(dialog_->Handle(), true); });
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  // Makes sure the idle report has already ended the run; without that, the completion below would
  // not be a late one.
  ASSERT_EQ(dialog_->Run().Outcome(), RunOutcome::Ended);
  // Posted without the check for Over that the followed runs make. Ended is thus not final: a
  // completion still queued behind the idle report turns it into Completed.
  Post(WM_USER_END, 0, text::kUpgradeComplete);
  EXPECT_EQ(dialog_->Run().Outcome(), RunOutcome::Completed);
}

struct IdleCase {
  EngineActivity activity;
  bool idle;
};

// The flags print as 0 or 1, for example "upgrade 1 check 0 image 0", in the order in which the
// cases below fill them.
void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << "upgrade " << c.activity.upgradeRequested << " check " << c.activity.deviceCheck << " image "
      << c.activity.imageLoaded;
}

class EngineIdleTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(EngineIdleTest, IdleOnlyWhenNothingGoesOn) { EXPECT_EQ(EngineIdle(GetParam().activity), GetParam().idle); }

// A device check alone makes the engine busy, but a requested upgrade does so only with an image
// loaded. In the last case the request has no image, so it is the check that keeps the engine from
// being idle.
INSTANTIATE_TEST_SUITE_P(States, EngineIdleTest,
                         ::testing::Values(IdleCase{{false, false, false}, true},  // after Disconnect
                                           IdleCase{{true, false, true}, false},   // an upgrade under way
                                           IdleCase{{true, false, false}, true},   // the image check refused the start
                                           IdleCase{{false, true, false}, false},  // a device check under way
                                           IdleCase{{true, true, false}, false}));

}  // namespace
}  // namespace zr::tool
