/*
 * Drives two simulated phones over a fake line, with no terminal and no real waiting: bytes go in
 * through OnReceived, and whatever the phone sends, hangs up or sets lands in the fields of
 * RecordingPort. The agent phone is fed binary frames directly, while the download-mode phone
 * first has to be switched over by AT commands. The port only appends, so a test clears `sent`
 * between exchanges to see one answer alone. The option test needs no phone: it runs names and
 * values through the parser into one settings object and then reads the result.
 */
#include "tools/phonesim/DownloadAgentOptions.h"
#include "tools/phonesim/DownloadAgentPhone.h"
#include "tools/phonesim/DownloadModePhone.h"

#include <gtest/gtest.h>

#include <string>

namespace zr::sim {
namespace {

using namespace zr::upgrader;

// A line that records what the phone does on it.
class RecordingPort : public PortIo {
 public:
  void Send(std::string_view bytes) override { sent.append(bytes); }
  void HangUp(Millis comeBackAfter) override { hangUps.push_back(comeBackAfter); }
  void SetPhoneBaud(std::uint32_t baud) override { phoneBaud = baud; }
  std::uint32_t PhoneBaud() const override { return phoneBaud; }
  std::uint32_t HostBaud() const override { return 460800; }
  // Runs the task at once inside the call and ignores the delay, so an answer the phone schedules
  // is already in `sent` when Feed returns.
  void After(Millis, std::function<void()> task) override { task(); }

  std::string sent;
  std::vector<Millis> hangUps;
  std::uint32_t phoneBaud = 0;
};

// Passes a view of the bytes, not a copy, so it is valid only during the call; a temporary request
// lives just long enough.
void Feed(PhoneBehaviour& phone, PortIo& io, const std::vector<std::uint8_t>& bytes) {
  phone.OnReceived(io, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

TEST(DownloadAgentPhone, AnswersOnTheLineAndKeepsTheFlash) {
  DownloadAgentPhone phone({});
  RecordingPort io;
  const std::vector<std::uint8_t> image(1000, 0x5A);
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, image.size()));
  // Stops the test here if the answer is short, because the next line indexes into it.
  ASSERT_GE(io.sent.size(), 20u);
  EXPECT_EQ(static_cast<std::uint8_t>(io.sent[3]), 's');
  EXPECT_EQ(io.sent.size(), 20 + kSetupResponseBodyLength);

  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  // The request is built into a buffer of full capacity, then cut to the length the builder
  // returns.
  frame.resize(*BuildWriteRequest(0, image, frame));
  io.sent.clear();
  Feed(phone, io, frame);
  // The upgrader's check takes a frame without its first wire byte, so that byte is left out.
  const std::vector<std::uint8_t> answer(io.sent.begin() + 1, io.sent.end());
  EXPECT_EQ(CheckReceivedFrame(answer).status, RC_OK);
  EXPECT_EQ(phone.DownloadedArea(), image);

  // The stored image survives from one request to the next, but not a restart.
  phone.Restart();
  EXPECT_TRUE(phone.DownloadedArea().empty());
}

TEST(DownloadAgentPhone, InjectedHangUpTakesThePortAway) {
  // Responses count from 1 and the setup's answer is the first, so the hang-up comes in its place
  // and nothing is sent. The 1500 ms must reach HangUp unchanged.
  DownloadAgentPhone phone({}, {.hangUpAt = 1}, Millis(1500));
  RecordingPort io;
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, 1000));
  EXPECT_TRUE(io.sent.empty());
  ASSERT_EQ(io.hangUps.size(), 1u);
  EXPECT_EQ(io.hangUps[0], Millis(1500));
  phone.Inspect([](const DownloadAgent& agent) { EXPECT_TRUE(agent.HungUp()); });
}

void Feed(PhoneBehaviour& phone, PortIo& io, std::string_view text) { phone.OnReceived(io, text); }

// The fault hits the first response of the first download. After a reconnect the same phone object
// must start a download that answers its first request.
TEST(DownloadModePhone, StartsTheAgentOnUpgradeAndOnlyTheFirstDownloadHasFaults) {
  DownloadAgentSettings settings;
  settings.faults.dropResponse = 1;
  DownloadModePhone phone(settings);
  RecordingPort io;
  Feed(phone, io, "AT+UPAPP\r");
  EXPECT_EQ(io.sent, "+UPAPP\r\n");
  io.sent.clear();
  Feed(phone, io, "AT+UPGRADE\r");
  EXPECT_EQ(io.sent, "+START\r\n");

  io.sent.clear();
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, 1000));
  EXPECT_TRUE(io.sent.empty()) << "first response dropped";

  phone.OnConnected(io);  // the port came back: AT commands again
  Feed(phone, io, "AT+UPGRADE\r");
  // No clear is needed before this exchange, since the dropped response left `sent` empty.
  EXPECT_EQ(io.sent, "+START\r\n");
  io.sent.clear();
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, 1000));
  ASSERT_GT(io.sent.size(), 4u);
  EXPECT_EQ(io.sent[3], 's');
}

struct OptionCase {
  std::string name;
  std::string value;
  OptionResult result;
};

TEST(DownloadAgentOptions, EachFaultHasAnOptionAndBadValuesAreRefused) {
  const std::vector<OptionCase> cases{{"drop-response", "3", OptionResult::kApplied},
                                      {"corrupt-crc", "2", OptionResult::kApplied},
                                      {"seg-error", "7", OptionResult::kApplied},
                                      {"other-setup-mode", "1", OptionResult::kApplied},
                                      {"command-request", "4", OptionResult::kApplied},
                                      {"stop-answering", "5", OptionResult::kApplied},
                                      {"hang-up", "6", OptionResult::kApplied},
                                      {"come-back-ms", "2000", OptionResult::kApplied},
                                      {"stack-version", "EVT_1", OptionResult::kApplied},
                                      {"boot-version", "SA0B", OptionResult::kApplied},
                                      {"drop-response", "-1", OptionResult::kBadValue},
                                      {"seg-error", "x", OptionResult::kBadValue},
                                      {"hang-up", "", OptionResult::kBadValue},
                                      {"other-setup-mode", "yes", OptionResult::kBadValue},
                                      {"come-back-ms", "99999999999", OptionResult::kBadValue},
                                      {"imei", "1", OptionResult::kNotMine}};
  // One object takes every case in turn, so the values checked below also show that a refused
  // value changes nothing: "drop-response" gets 3, then -1 is refused, and 3 must remain.
  DownloadAgentSettings settings;
  for (const auto& c : cases) EXPECT_EQ(ApplyDownloadAgentOption(c.name, c.value, settings), c.result) << c.name;
  const DownloadFaults& f = settings.faults;
  EXPECT_EQ(f.dropResponse, 3);
  EXPECT_EQ(f.corruptCrcResponse, 2);
  EXPECT_EQ(f.segErrorSegment, 7);
  EXPECT_TRUE(f.otherSetupMode);
  EXPECT_EQ(f.commandRequestAt, 4);
  EXPECT_EQ(f.stopAnsweringAt, 5);
  EXPECT_EQ(f.hangUpAt, 6);
  EXPECT_EQ(settings.comeBackAfterHangUp, Millis(2000));
  EXPECT_EQ(settings.versions.stackText[0], 'E');
}

}  // namespace
}  // namespace zr::sim
