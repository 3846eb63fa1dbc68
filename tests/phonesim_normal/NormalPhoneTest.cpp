// The simulator's normal phone answering the port search over a real
// pseudo-terminal, at its own speeds only.

#include "platform/serial/SerialDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/NormalPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <gtest/gtest.h>

using namespace zr::sim;
using namespace zr::platform;
using zr::testing::Eventually;
using namespace std::chrono_literals;

namespace {

// Each test picks its own phone options, so the phone and transport are made by Start and not in
// SetUp. The transport holds a plain pointer to the phone, which is declared earlier and so
// outlives it.
class NormalPhoneTest : public ::testing::Test {
 protected:
  void Start(NormalPhoneOptions options) {
    phone_ = MakeNormalPhone(std::move(options));
    transport_ = std::make_unique<PtyTransport>(TransportOptions{dir_.path(), "COM7", 0, 0}, phone_.get());
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
  }
  // Changes only the speed and keeps the other line settings as read from the device. When the
  // port cannot be opened it returns null, so callers must check.
  std::unique_ptr<SerialDevice> Open(std::uint32_t baud) {
    std::uint32_t error = 0;
    auto device = SerialOpenerIn(dir_.path())(u"\\\\.\\COM7", error);
    EXPECT_EQ(error, kErrorSuccess);
    if (!device) return device;
    LineSettings settings;
    device->GetSettings(settings);
    settings.baudRate = baud;
    EXPECT_EQ(device->SetSettings(settings), kErrorSuccess);
    return device;
  }
  // Sends `command` and collects what comes back until `until` appears or
  // `quiet` passes without it.
  static std::string Ask(SerialDevice& device, const std::string& command, const std::string& until,
                         std::chrono::milliseconds limit = 10s) {
    std::size_t written = 0;
    EXPECT_EQ(device.Write(command.data(), command.size(), written), kErrorSuccess);
    std::string got;
    Eventually(
        [&] {
          char buffer[512];
          std::size_t n = 0;
          // A read error also ends the wait, with whatever was collected.
          if (device.Read(buffer, sizeof buffer, n) != kErrorSuccess) return true;
          got.append(buffer, n);
          return got.find(until) != std::string::npos;
        },
        limit);
    // On a timeout the partial text is returned, so an expected "" means that nothing at all came
    // back during the limit.
    return got;
  }

  zr::testing::TempDeviceDir dir_;
  std::unique_ptr<AtCommandPhone> phone_;
  std::unique_ptr<PtyTransport> transport_;
};

TEST_F(NormalPhoneTest, AnswersTheProbeWithItsBootString) {
  NormalPhoneOptions options;
  options.bootString = "SA0A7654321 V3.0.1";
  Start(options);
  auto device = Open(115200);
  ASSERT_TRUE(device);
  EXPECT_EQ(Ask(*device, "AT+CEXT=1\r", "OK\r\n"), "\r\nOK\r\n");
  // Commands are accepted in lower case too. The wait is for the closing OK with its line breaks,
  // so the version line is complete by then.
  EXPECT_EQ(Ask(*device, "at+hwver\r", "\r\nOK\r\n"), "\r\n+HWVER: SA0A7654321 V3.0.1\r\n\r\nOK\r\n");
}

TEST_F(NormalPhoneTest, AnswersOnlyAtItsOwnSpeeds) {
  NormalPhoneOptions options;
  options.speeds = {460800};
  Start(options);
  {
    // The inner scope closes this handle before the port is opened again at the other speed.
    auto slow = Open(115200);
    ASSERT_TRUE(slow);
    // Silence always costs the whole limit, hence 300 ms here and not the default 10 s.
    EXPECT_EQ(Ask(*slow, "AT+CEXT=1\r", "OK", 300ms), "");
  }
  auto fast = Open(460800);
  ASSERT_TRUE(fast);
  EXPECT_EQ(Ask(*fast, "AT\r", "OK\r\n"), "\r\nOK\r\n");
}

TEST_F(NormalPhoneTest, SilentPhoneNeverAnswers) {
  NormalPhoneOptions options;
  options.silent = true;
  Start(options);
  auto device = Open(115200);
  ASSERT_TRUE(device);
  EXPECT_EQ(Ask(*device, "AT\r", "OK", 300ms), "");
  // The phone did hear the command, stored without its CR, so the empty answer is not due to lost
  // bytes.
  EXPECT_EQ(phone_->ReceivedLines(), (std::vector<std::string>{"AT"}));
}

TEST(NormalPhoneSpeeds, ParsesTheSpeedOption) {
  std::set<std::uint32_t> speeds;
  EXPECT_TRUE(ParseSpeeds("both", speeds));
  EXPECT_EQ(speeds, (std::set<std::uint32_t>{115200, 460800}));
  // A successful parse replaces the set: after "both", only 460800 is left.
  EXPECT_TRUE(ParseSpeeds("460800", speeds));
  EXPECT_EQ(speeds, (std::set<std::uint32_t>{460800}));
  EXPECT_FALSE(ParseSpeeds("9600", speeds));
  EXPECT_FALSE(ParseSpeeds("", speeds));
  // The refused texts must leave the earlier result untouched.
  EXPECT_EQ(speeds, (std::set<std::uint32_t>{460800}));
}

}  // namespace
