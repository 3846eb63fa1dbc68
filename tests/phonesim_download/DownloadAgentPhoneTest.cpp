#include "tools/phonesim/DownloadAgentPhone.h"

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
  void After(Millis, std::function<void()> task) override { task(); }

  std::string sent;
  std::vector<Millis> hangUps;
  std::uint32_t phoneBaud = 0;
};

void Feed(DownloadAgentPhone& phone, PortIo& io, const std::vector<std::uint8_t>& bytes) {
  phone.OnReceived(io, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

TEST(DownloadAgentPhone, AnswersOnTheLineAndKeepsTheFlash) {
  DownloadAgentPhone phone({});
  RecordingPort io;
  const std::vector<std::uint8_t> image(1000, 0x5A);
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, image.size()));
  ASSERT_GE(io.sent.size(), 20u);
  EXPECT_EQ(static_cast<std::uint8_t>(io.sent[3]), 's');
  EXPECT_EQ(io.sent.size(), 20 + kSetupResponseBodyLength);

  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  frame.resize(*BuildWriteRequest(0, image, frame));
  io.sent.clear();
  Feed(phone, io, frame);
  const std::vector<std::uint8_t> answer(io.sent.begin() + 1, io.sent.end());
  EXPECT_EQ(CheckReceivedFrame(answer).status, RC_OK);
  EXPECT_EQ(phone.DownloadedArea(), image);

  phone.Restart();
  EXPECT_TRUE(phone.DownloadedArea().empty());
}

TEST(DownloadAgentPhone, InjectedHangUpTakesThePortAway) {
  DownloadAgentPhone phone({}, {.hangUpAt = 1}, Millis(1500));
  RecordingPort io;
  Feed(phone, io, BuildSetupRequest(kSetupModeWholeImage, 1000));
  EXPECT_TRUE(io.sent.empty());
  ASSERT_EQ(io.hangUps.size(), 1u);
  EXPECT_EQ(io.hangUps[0], Millis(1500));
  phone.Inspect([](const DownloadAgent& agent) { EXPECT_TRUE(agent.HungUp()); });
}

}  // namespace
}  // namespace zr::sim
