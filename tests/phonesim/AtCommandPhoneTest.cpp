/*
 * Checks how the simulated phone turns raw bytes into command lines, picks a handler for each line
 * and sends the answer. Bytes go in through OnReceived, a handler registered with On or OnUnknown
 * calls Answer, and the result lands in a recording port that the test then reads. No thread or
 * real clock is involved: delayed sends wait in the recorder until the test runs them.
 */
#include "tools/phonesim/AtCommandPhone.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace zr::sim;
using namespace std::chrono_literals;

namespace {

// Records what the phone does to its line; delayed sends run on demand.
class RecordingIo : public PortIo {
 public:
  void Send(std::string_view bytes) override { sent.emplace_back(bytes); }
  void HangUp(Millis after) override { hangUps.push_back(after); }
  void SetPhoneBaud(std::uint32_t baud) override { phoneBaud = baud; }
  std::uint32_t PhoneBaud() const override { return phoneBaud; }
  std::uint32_t HostBaud() const override { return 115200; }
  void After(Millis delay, std::function<void()> task) override { later.emplace_back(delay, std::move(task)); }

  void RunLater() {
    for (auto& [delay, task] : later) task();
    later.clear();
  }

  std::vector<std::string> sent;
  std::vector<Millis> hangUps;
  std::vector<std::pair<Millis, std::function<void()>>> later;
  std::uint32_t phoneBaud = 115200;
};

class AtPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prefixes overlap and are registered neither shortest first nor longest first, so AT+CGMR
    // reaches its own handler only if length decides, not the order of registration.
    phone.On("AT", [](AtCommandPhone& p, PortIo& io, const std::string& line) { p.Answer(io, "[AT:" + line + "]"); });
    phone.On("AT+CGMR", [](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, "[CGMR]"); });
    phone.On("AT+C", [](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, "[C]"); });
  }
  AtCommandPhone phone;
  RecordingIo io;
};

TEST_F(AtPhone, SplitsInputAtCarriageReturnsAcrossChunks) {
  // Joined, the chunks contain a line feed after a carriage return and an empty line between two
  // carriage returns; neither may show up as a received line.
  for (std::string_view chunk : {"A", "T\r", "\nAT+CG", "MR\r\r\n", "AT+CX\r"}) phone.OnReceived(io, chunk);
  EXPECT_EQ(phone.ReceivedLines(), (std::vector<std::string>{"AT", "AT+CGMR", "AT+CX"}));
  EXPECT_EQ(io.sent, (std::vector<std::string>{"[AT:AT]", "[CGMR]", "[C]"}));  // longest prefix wins
}

TEST_F(AtPhone, UnknownLinesGetErrorUnlessAHandlerIsSet) {
  phone.OnReceived(io, "XYZ\r");
  phone.OnUnknown([](AtCommandPhone& p, PortIo& io2, const std::string& line) { p.Answer(io2, "?" + line); });
  phone.OnReceived(io, "QQ\r");
  EXPECT_EQ(io.sent, (std::vector<std::string>{"\r\nERROR\r\n", "?QQ"}));
}

TEST_F(AtPhone, DroppedAnswersStaySilent) {
  phone.DropAnswers(2);
  phone.OnReceived(io, "AT\rAT\rAT\r");
  EXPECT_EQ(io.sent, std::vector<std::string>{"[AT:AT]"});
}

TEST_F(AtPhone, SplitAnswersGoOutInPiecesInOrder) {
  phone.SplitAnswers(3, 20ms);
  phone.OnReceived(io, "AT+CGMR\r");
  // The six bytes of [CGMR] make two pieces of three: the first goes out at once, the second waits
  // 20 ms.
  EXPECT_EQ(io.sent, std::vector<std::string>{"[CG"});
  ASSERT_EQ(io.later.size(), 1u);
  EXPECT_EQ(io.later[0].first, 20ms);
  io.RunLater();
  EXPECT_EQ(io.sent, (std::vector<std::string>{"[CG", "MR]"}));
}

TEST_F(AtPhone, OverlongGarbageLineIsDroppedAndLaterLinesStillWork) {
  phone.OnReceived(io, std::string(AtCommandPhone::kMaxLine + 10, 'x'));
  // The leading carriage return ends the overlong line; without it, AT would still belong to the
  // garbage.
  phone.OnReceived(io, "\rAT\r");
  EXPECT_EQ(phone.ReceivedLines(), std::vector<std::string>{"AT"});
}

}  // namespace
