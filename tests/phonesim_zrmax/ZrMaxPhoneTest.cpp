// The whole phone's dialogue, driven in-process through a recording line.

#include "tools/phonesim/ZrMaxPhone.h"

#include <gtest/gtest.h>

#include <random>

#include "upgrader/protocol/DownloadRequests.h"

namespace zr::sim {
namespace {

using namespace zr::upgrader;
using namespace std::chrono_literals;

// A line that records what the phone does on it; delayed tasks wait until
// the test runs them.
class RecordingLine : public PortIo {
 public:
  // Bytes pile up across calls, so an answer sent in several pieces is compared as one string.
  void Send(std::string_view bytes) override { sent.append(bytes); }
  void HangUp(Millis comeBackAfter) override { hangUps.push_back(comeBackAfter); }
  void SetPhoneBaud(std::uint32_t) override {}
  std::uint32_t PhoneBaud() const override { return 0; }
  std::uint32_t HostBaud() const override { return hostBaud; }
  void After(Millis delay, std::function<void()> task) override { tasks.emplace_back(delay, std::move(task)); }

  // Hands over what was sent since the last Take() and leaves the buffer empty for the next
  // answer.
  std::string Take() { return std::exchange(sent, {}); }
  void RunTasks() {
    // The list is emptied before the tasks run. A task that calls After() then adds to a fresh
    // list: it waits for the next RunTasks() and cannot disturb the loop below.
    auto due = std::exchange(tasks, {});
    for (auto& [delay, task] : due) task();
  }

  std::string sent;
  // The whole history of hang-ups, each with its come-back time. Nothing clears it, so later steps
  // of a test look at back().
  std::vector<Millis> hangUps;
  std::vector<std::pair<Millis, std::function<void()>>> tasks;
  std::uint32_t hostBaud = 115200;
};

class ZrMaxPhoneTest : public ::testing::Test {
 protected:
  // Connects the phone at once, so a test can send commands right after Make(). Options have to be
  // set before the call.
  void Make(ZrMaxPhoneOptions options = {}) {
    phone_ = std::make_unique<ZrMaxPhone>(std::move(options));
    phone_->OnConnected(line_);
  }
  // Drops whatever was sent earlier, so the result is the answer to this command alone. It holds
  // only what the phone sends before OnReceived() returns; work put off through After() has to be
  // run with RunTasks().
  std::string Ask(const std::string& command) {
    line_.Take();
    phone_->OnReceived(line_, command + "\r");
    return line_.Take();
  }
  // Passes binary frames on as they are, with no "\r" added. Unlike Ask() it leaves line_.sent
  // alone, so the response can be read from there afterwards.
  void Feed(const std::vector<std::uint8_t>& bytes) {
    phone_->OnReceived(line_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }
  // The port comes back after the reset the phone asked for.
  void ComeBack() {
    // Runs the delayed hang-up first, because connecting again makes sense only after one. The
    // recorded come-back time is checked by the tests but not waited for. If the assertion fails,
    // only this helper returns, and the calling test goes on.
    line_.RunTasks();
    ASSERT_FALSE(line_.hangUps.empty());
    phone_->OnConnected(line_);
  }

  // Declared before phone_, so the phone is destroyed first and the line outlives it. Tasks still
  // waiting then are dropped without running.
  RecordingLine line_;
  std::unique_ptr<ZrMaxPhone> phone_;
};

struct AnswerCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters and digits.
  const char* name;
  bool emergency;
  std::string command;
  std::string answer;
};

class ZrMaxPhoneAnswers : public ZrMaxPhoneTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ZrMaxPhoneAnswers, AnswersTheUpgradersCommands) {
  ZrMaxPhoneOptions options;
  options.emergency = GetParam().emergency;
  Make(options);
  EXPECT_EQ(Ask(GetParam().command), GetParam().answer);
}

// Answers differ in shape: some values are followed by a separate "OK" line, while the NV and
// SYSVer texts are a single line with none. "AT+SYSVerX" shows that a known command with extra
// characters is not accepted. "AT+UPAPP" is an error here because the phone runs its normal
// software; in download mode it is answered.
INSTANTIATE_TEST_SUITE_P(
    Dialogue, ZrMaxPhoneAnswers,
    ::testing::Values(AnswerCase{"Cext", false, "AT+CEXT=1", "\r\nOK\r\n"}, AnswerCase{"At", false, "AT", "\r\nOK\r\n"},
                      AnswerCase{"Hwver", false, "at+hwver", "\r\n+HWVER: SA0A1234567 V1.2.3\r\n\r\nOK\r\n"},
                      AnswerCase{"StackWithBuildDate", false, "at+ggmr",
                                 "\r\nZR_SAT_QTA_NORMAL_V3.1.5 Jan 15 2025 09:30:00\r\n\r\nOK\r\n"},
                      AnswerCase{"EmergencyStack", true, "at+ggmr", "\r\nEMERGENCY\r\n\r\nOK\r\n"},
                      AnswerCase{"NvIsOneLine", false, "AT+MMI=\"NV_VER_CHECK\"", "\r\nNV_VER0104\r\n"},
                      AnswerCase{"SysVerIsOneLine", false, "AT+SYSVer", "\r\nOK+SYSVer:ZRM_v2.14_ML_KQ\r\n"},
                      AnswerCase{"EmergencyHasNoNv", true, "AT+MMI=\"NV_VER_CHECK\"", "\r\nERROR\r\n"},
                      AnswerCase{"EmergencyHasNoSysVer", true, "AT+SYSVer", "\r\nERROR\r\n"},
                      AnswerCase{"LongerCommand", false, "AT+SYSVerX", "\r\nERROR\r\n"},
                      AnswerCase{"UnknownCommand", false, "AT+MMI=\"OTHER\"", "\r\nERROR\r\n"},
                      AnswerCase{"DownloadAgentNotRunning", false, "AT+UPAPP", "\r\nERROR\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ZrMaxPhoneTest, NvUpdateChangesTheNvText) {
  Make();
  EXPECT_EQ(Ask("AT+MMI=\"NEW_NVM_VERSION\",0105"), "\r\nOK\r\n");
  EXPECT_EQ(phone_->NvVersion(), "0105");
  EXPECT_EQ(Ask("AT+MMI=\"NV_VER_CHECK\""), "\r\nNV_VER0105\r\n");
  // A value that is not four characters changes nothing.
  EXPECT_EQ(Ask("AT+MMI=\"NEW_NVM_VERSION\",1.0"), "\r\nERROR\r\n");
  // "1.0" has three characters and this value has none. Both are refused, and the 0105 stored
  // before stays.
  EXPECT_EQ(Ask("AT+MMI=\"NEW_NVM_VERSION\","), "\r\nERROR\r\n");
  EXPECT_EQ(phone_->NvVersion(), "0105");
}

TEST_F(ZrMaxPhoneTest, SilentAtAnotherSpeed) {
  ZrMaxPhoneOptions options;
  // The line starts at 115200, which is not in this list, so the phone gives no answer at all, not
  // even "ERROR".
  options.speeds = {460800};
  Make(options);
  EXPECT_EQ(Ask("AT"), "");
  // There is no new OnConnected() here: the phone must look at the host's speed when bytes arrive,
  // not only when the port opens.
  line_.hostBaud = 460800;
  EXPECT_EQ(Ask("AT"), "\r\nOK\r\n");
}

TEST_F(ZrMaxPhoneTest, FallsSilentFromTheMutedCommandUntilItRestarts) {
  ZrMaxPhoneOptions options;
  options.muteFrom = "AT+SYSVer";
  Make(options);
  EXPECT_EQ(Ask("AT+MMI=\"NV_VER_CHECK\""), "\r\nNV_VER0104\r\n");
  EXPECT_EQ(Ask("AT+SYSVer"), "");
  // Plain "AT" is not the muted command, yet it gets nothing either: the silence covers whatever
  // follows.
  EXPECT_EQ(Ask("AT"), "");
  phone_->PowerCycle(line_, 0ms);
  ComeBack();
  EXPECT_EQ(Ask("AT"), "\r\nOK\r\n");
  EXPECT_EQ(Ask("AT+SYSVer"), "\r\nOK+SYSVer:ZRM_v2.14_ML_KQ\r\n");  // only the first time
}

TEST_F(ZrMaxPhoneTest, ResetsIntoDownloadModeAndStartsTheAgent) {
  ZrMaxPhoneOptions options;
  options.resetDelay = 700ms;
  Make(options);
  EXPECT_EQ(Ask("AT+MMI=\"USB_DOWNLOAD\""), "\r\nOK\r\n");
  // The mode changes as soon as the command is answered, before the port has gone.
  EXPECT_EQ(phone_->CurrentMode(), ZrMaxPhone::Mode::Resetting);
  EXPECT_EQ(Ask("AT"), "");  // restarting: nobody listens
  // The port goes a moment after the "OK", so that the host can read it.
  EXPECT_TRUE(line_.hangUps.empty());
  ASSERT_EQ(line_.tasks.size(), 1u);
  EXPECT_EQ(line_.tasks[0].first, options.resetLag);
  line_.RunTasks();
  EXPECT_EQ(line_.hangUps, std::vector<Millis>{700ms});
  // The hang-up task has already run, so this only connects again.
  ComeBack();
  EXPECT_EQ(phone_->CurrentMode(), ZrMaxPhone::Mode::Download);
  EXPECT_EQ(phone_->DownloadResets(), 1);
  // The download agent's answers have no leading "\r\n", unlike those of the normal software.
  EXPECT_EQ(Ask("AT+UPAPP"), "+UPAPP\r\n");
  EXPECT_EQ(Ask("AT+UPGRADE"), "+START\r\n");
  EXPECT_EQ(phone_->DownloadLines(), (std::vector<std::string>{"AT+UPAPP", "AT+UPGRADE"}));
}

TEST_F(ZrMaxPhoneTest, NeverComesBackAfterItsFirstResetWhenToldSo) {
  ZrMaxPhoneOptions options;
  options.neverBackAfterReset = true;
  Make(options);
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  line_.RunTasks();
  // The reset still hangs up, but with kStayAway in place of resetDelay. After the power cycle the
  // second reset uses resetDelay again, so the option affects one reset only.
  EXPECT_EQ(line_.hangUps, std::vector<Millis>{PortIo::kStayAway});
  phone_->PowerCycle(line_, 0ms);
  ComeBack();
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  line_.RunTasks();
  EXPECT_EQ(line_.hangUps.back(), options.resetDelay);
}

TEST_F(ZrMaxPhoneTest, AResetCancelsTheDelayedStepsOfTheOneBefore) {
  Make();
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  phone_->PowerCycle(line_, 0ms);  // before the reset's hang-up was due
  ComeBack();                      // runs the reset's delayed hang-up, which must do nothing
  // A hang-up left over from the cancelled reset would show as a second entry here, and Normal
  // shows that the pending switch to download mode was dropped as well.
  EXPECT_EQ(line_.hangUps, std::vector<Millis>{0ms});
  EXPECT_EQ(phone_->CurrentMode(), ZrMaxPhone::Mode::Normal);
}

TEST_F(ZrMaxPhoneTest, AnswersErrorToTheFirstUpgradeCommands) {
  ZrMaxPhoneOptions options;
  // With 2, the first and second "AT+UPGRADE" fail and the third starts the upgrade.
  options.agent.upgradeErrors = 2;
  Make(options);
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  ComeBack();
  EXPECT_EQ(Ask("AT+UPGRADE"), "ERROR\r\n");
  EXPECT_EQ(Ask("AT+UPGRADE"), "ERROR\r\n");
  EXPECT_EQ(Ask("AT+UPGRADE"), "+START\r\n");
}

TEST_F(ZrMaxPhoneTest, FlashHoldsTheImageThenThePhoneRebootsIntoNormalSoftware) {
  ZrMaxPhoneOptions options;
  options.resetDelay = 100ms;
  Make(options);
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  ComeBack();
  Ask("AT+UPGRADE");

  // A stack-only download: the bootloader area stays erased.
  std::mt19937 rng(3);
  // Without the bootloader area the download is kSegmentSize + 77 bytes, so the loop below sends
  // one full segment and a last one of 77 bytes. The fixed seed gives the same bytes on every run.
  std::vector<std::uint8_t> image(kBootloaderAreaSize + kSegmentSize + 77);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  const auto download = std::span(image).subspan(kBootloaderAreaSize);
  Feed(BuildSetupRequest(kSetupModeSkipBootloader, download.size()));
  // Ask("AT+UPGRADE") has already taken its own answer, so sent holds only the setup response. The
  // parser gets it without its first byte. The parsed response is needed again for the finish
  // body.
  const auto setup = ParseSetupResponse(std::vector<std::uint8_t>(line_.sent.begin() + 1, line_.sent.end()), true);
  ASSERT_EQ(setup.status, RC_OK);
  line_.Take();
  std::vector<std::uint8_t> frame;
  for (std::uint32_t seg = 0; seg < SegmentCount(download.size()); ++seg) {
    // Grown back to full capacity each round, because the previous round cut it to its frame's
    // length. BuildWriteRequest() fills the buffer and returns the length used, which the second
    // resize applies.
    frame.resize(kTransmitFrameCapacity);
    frame.resize(*BuildWriteRequest(
        seg, download.subspan(std::size_t{seg} * kSegmentSize, SegmentLength(download.size(), seg)), frame));
    Feed(frame);
  }
  const std::string version = "ZR_SOC_TYPE_QTA_";
  Feed(BuildFinishRequest(ComposeFinishBody(
      setup.response, {reinterpret_cast<const std::uint8_t*>(version.data()), version.size()}, {2026, 1, 1, 0, 0, 0})));
  EXPECT_EQ(phone_->FinishedDownloads(), 1);
  EXPECT_EQ(phone_->DownloadedArea(), std::vector<std::uint8_t>(download.begin(), download.end()));
  const auto flash = phone_->Flash();
  // Flash() covers the bootloader area too, although those bytes were never sent. That is why its
  // size is the whole image's, while DownloadedArea() equals the download alone.
  ASSERT_EQ(flash.size(), image.size());
  EXPECT_EQ(std::count(flash.begin(), flash.begin() + kBootloaderAreaSize, DownloadAgent::kErased),
            static_cast<std::ptrdiff_t>(kBootloaderAreaSize));

  // Once the finish response is out, the new software starts.
  ASSERT_EQ(line_.tasks.size(), 1u);
  EXPECT_EQ(line_.tasks[0].first, options.rebootAfterFinish);
  line_.RunTasks();
  EXPECT_EQ(line_.hangUps.back(), 100ms);
  ComeBack();
  EXPECT_EQ(phone_->CurrentMode(), ZrMaxPhone::Mode::Normal);
  EXPECT_EQ(Ask("AT"), "\r\nOK\r\n");

  // Back in download mode the agent still holds that download until the
  // next "AT+UPGRADE": it is not finished again, and nothing reboots.
  Ask("AT+MMI=\"USB_DOWNLOAD\"");
  ComeBack();
  EXPECT_EQ(Ask("AT+UPAPP"), "+UPAPP\r\n");
  EXPECT_EQ(phone_->FinishedDownloads(), 1);
  // ComeBack() emptied the list, so a task here could only be a reboot queued by connecting again
  // or by "AT+UPAPP".
  EXPECT_TRUE(line_.tasks.empty());
}

}  // namespace
}  // namespace zr::sim
