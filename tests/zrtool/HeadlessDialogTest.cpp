// The headless dialog: the phone-count rule, boxes, questions answered from
// the command line, and the end of an upgrade with its time taken.

#include "HeadlessDialog.h"

#include "platform/messages/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zr::tool {
namespace {

using namespace std::chrono_literals;
using namespace zr::upgrader;

class HeadlessDialogTest : public ::testing::Test {
 protected:
  void Create(HeadlessDialog::Answer answer, bool drawProgress = false) {
    HeadlessDialog::Options options;
    options.answer = answer;
    options.out = out_;
    options.drawProgress = drawProgress;
    dialog_ = std::make_unique<HeadlessDialog>(loop_, options);
  }
  void TearDown() override {
    dialog_.reset();
    std::fclose(out_);
  }
  msg::LRESULT Send(msg::UINT m, msg::WPARAM w, msg::LPARAM l) { return msg::SendMessage(dialog_->Handle(), m, w, l); }
  void Post(msg::UINT m, msg::WPARAM w, msg::LPARAM l) {
    msg::PostMessage(dialog_->Handle(), m, w, l);
    loop_.ProcessPending();
  }
  std::string Printed() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, n);
    return text;
  }

  msg::ManualClock clock_;
  msg::MessageLoop loop_{clock_};
  std::FILE* out_ = std::tmpfile();
  std::unique_ptr<HeadlessDialog> dialog_;
};

struct CountCase {
  int legacy;
  int found;
  msg::LRESULT reply;
  int box;  // 0: none
};

class PhoneCountRuleTest : public HeadlessDialogTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PhoneCountRuleTest, RepliesNonzeroExactlyForOnePhone) {
  Create(HeadlessDialog::Answer::No);
  dialog_->SetLegacyCount(GetParam().legacy);
  EXPECT_EQ(Send(WM_USER_SEARCH_RESULT, static_cast<msg::WPARAM>(GetParam().found), 0), GetParam().reply);
  EXPECT_EQ(dialog_->SearchTotal(), GetParam().legacy + GetParam().found);
  if (GetParam().box == 0)
    EXPECT_TRUE(dialog_->Boxes().empty());
  else
    EXPECT_EQ(dialog_->Boxes(), std::vector<int>{GetParam().box});
}

INSTANTIATE_TEST_SUITE_P(Counts, PhoneCountRuleTest,
                         ::testing::Values(CountCase{0, 1, 1, 0}, CountCase{1, 0, 1, 0}, CountCase{0, 0, 0, 57358},
                                           CountCase{1, 1, 0, 143}, CountCase{0, 3, 0, 143}));

TEST_F(HeadlessDialogTest, SameVersionQuestionIsAnsweredFromTheFlags) {
  Create(HeadlessDialog::Answer::Yes);
  EXPECT_EQ(Send(WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion), kAnswerYes);
  dialog_.reset();
  Create(HeadlessDialog::Answer::No);
  EXPECT_EQ(Send(WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion), kAnswerNo);
  const std::string printed = Printed();
  EXPECT_NE(printed.find("[text 204] The same version is already on the ZR-MAX."), std::string::npos) << printed;
  EXPECT_NE(printed.find("yes (--yes)"), std::string::npos);
  EXPECT_NE(printed.find("no (--no)"), std::string::npos);
}

TEST_F(HeadlessDialogTest, ButtonMessagesShowTheirBoxAndTrackTheButtons) {
  Create(HeadlessDialog::Answer::No);
  Post(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  EXPECT_FALSE(dialog_->Enabled());
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, text::kConnectionFailed);
  EXPECT_TRUE(dialog_->Enabled());
  EXPECT_EQ(dialog_->Boxes(), std::vector<int>{147});
  EXPECT_EQ(dialog_->ButtonMessages(), 2u);
  EXPECT_NE(Printed().find("[text 147] Connection failed."), std::string::npos);
}

TEST_F(HeadlessDialogTest, UpgradeEndReportsCompletionAndTheTimeTaken) {
  Create(HeadlessDialog::Answer::No, true);
  dialog_->MarkRunStart();
  clock_.Advance(3s);
  Post(WM_USER_PROG_SETUP, 20, UPGRADE_PART);
  clock_.Advance(2s);
  Post(WM_USER_PROG_PROC, 0, 4);
  std::string printed = Printed();
  EXPECT_NE(printed.find("4/20 segments  128.0 KiB/s  0:08 left"), std::string::npos) << printed;
  clock_.Advance(80s);
  Post(WM_USER_END, 0, text::kUpgradeComplete);
  EXPECT_TRUE(dialog_->Completed());
  printed = Printed();
  EXPECT_NE(printed.find("20/20 segments"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[text 149] Upgrade has been completed!\ntime taken: 1:25\n"), std::string::npos) << printed;
}

TEST_F(HeadlessDialogTest, SearchProgressCountsSixProbesPerPort) {
  Create(HeadlessDialog::Answer::No, true);
  Post(WM_USER_PROG_SETUP, 2, CHECK_COM_PORT_PART);
  Post(WM_USER_PROG_PROC, 0, 6);
  const std::string printed = Printed();
  EXPECT_NE(printed.find("  50%"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("segments"), std::string::npos) << printed;
}

}  // namespace
}  // namespace zr::tool
