// The simulator's transport over a real pseudo-terminal, seen through the
// serial layer the tools use.

#include "platform/serial/SerialDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/PtyTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

using namespace zr::sim;
using namespace zr::platform;
using zr::testing::Eventually;
using namespace std::chrono_literals;

namespace {

// Echoes what it receives and counts its connections.
class EchoPhone : public PhoneBehaviour {
 public:
  void OnConnected(PortIo&) override { ++connected; }
  void OnReceived(PortIo& io, std::string_view bytes) override { io.Send(bytes); }
  std::atomic<int> connected{0};
};

// Busy for a while after each "E" it receives, as a phone erasing.
class BusyPhone : public PhoneBehaviour {
 public:
  void OnReceived(PortIo& io, std::string_view bytes) override {
    for (const char c : bytes)
      if (c == 'E') io.HoldInput(400ms);
    received += bytes.size();
  }
  std::atomic<std::size_t> received{0};
};

class Transport : public ::testing::Test {
 protected:
  void Start(std::uint32_t paceBitsPerSecond = 0, bool paceAtHostSpeed = false,
             std::chrono::milliseconds usbLatency = 0ms) {
    transport = std::make_unique<PtyTransport>(
        TransportOptions{dir.path(), "COM9", 0, paceBitsPerSecond, paceAtHostSpeed, usbLatency}, &phone);
    std::string error;
    ASSERT_TRUE(transport->Start(error)) << error;
  }
  std::unique_ptr<SerialDevice> Open() {
    std::uint32_t error = 0;
    auto device = SerialOpenerIn(dir.path())(u"\\\\.\\COM9", error);
    EXPECT_EQ(error, kErrorSuccess);
    return device;
  }
  static std::string Drain(SerialDevice& device, std::size_t expected) {
    std::string got;
    Eventually([&] {
      char buffer[4096];
      std::size_t n = 0;
      if (device.Read(buffer, sizeof buffer, n) != kErrorSuccess) return true;
      got.append(buffer, n);
      return got.size() >= expected;
    });
    return got;
  }

  zr::testing::TempDeviceDir dir;
  EchoPhone phone;
  std::unique_ptr<PtyTransport> transport;
};

TEST_F(Transport, ServesTheTerminalUnderThePortName) {
  Start();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/COM9"));
  EXPECT_TRUE(Eventually([&] { return phone.connected == 1; }));
  auto device = Open();
  ASSERT_TRUE(device);
  std::size_t written = 0;
  ASSERT_EQ(device->Write("ping", 4, written), kErrorSuccess);
  EXPECT_EQ(Drain(*device, 4), "ping");
  transport->Stop();
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/COM9"));
}

TEST_F(Transport, HangsUpAndComesBackUnderTheSameName) {
  Start();
  auto device = Open();
  ASSERT_TRUE(device);
  transport->After(0ms, [&] { transport->HangUp(100ms); });
  EXPECT_TRUE(Eventually([&] { return !transport->Present(); }));
  std::uint32_t status = kModemDsrOn;
  EXPECT_EQ(device->GetModemStatus(status), kErrorSuccess);
  EXPECT_EQ(status & kModemDsrOn, 0u);
  EXPECT_TRUE(Eventually([&] { return transport->Present() && phone.connected == 2; }));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/COM9"));
  EXPECT_TRUE(Open());
}

TEST_F(Transport, HangUpWithoutComeBackLeavesThePortGone) {
  Start();
  auto device = Open();
  ASSERT_TRUE(device);
  transport->Send("OK\r\n");
  transport->HangUp(PortIo::kStayAway);
  EXPECT_TRUE(Eventually([&] { return !transport->Present(); }));
  // What was sent before the hang-up may be lost with the line, as on a real
  // phone that resets; the port must stay gone.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/COM9"));
}

// What the phone sends reaches the host no sooner than its line time, even
// an answer short enough to go in one piece of the pacing.
TEST_F(Transport, PacesWhatThePhoneSends) {
  struct Case {
    std::uint32_t bitsPerSecond;
    std::size_t bytes;
    std::chrono::milliseconds atLeast;
  };
  for (const Case& line : {Case{80000, 2000, 250ms}, Case{100000, 100, 10ms}}) {
    SCOPED_TRACE(std::to_string(line.bytes) + " bytes at " + std::to_string(line.bitsPerSecond) + " bit/s");
    Start(line.bitsPerSecond);
    auto device = Open();
    ASSERT_TRUE(device);
    const auto start = std::chrono::steady_clock::now();
    transport->Send(std::string(line.bytes, 'p'));
    EXPECT_EQ(Drain(*device, line.bytes).size(), line.bytes);
    EXPECT_GE(std::chrono::steady_clock::now() - start, line.atLeast);
    device.reset();
    transport.reset();
  }
}

TEST_F(Transport, PacesBothDirectionsAtTheHostsSpeed) {
  // 2,000 bytes at 115,200 bit/s take 174 ms of line time to the phone and
  // as long back again.
  Start(0, true);
  auto device = Open();
  ASSERT_TRUE(device);
  LineSettings settings;
  device->GetSettings(settings);
  settings.baudRate = 115200;
  ASSERT_EQ(device->SetSettings(settings), kErrorSuccess);
  const auto start = std::chrono::steady_clock::now();
  std::size_t written = 0;
  const std::string bytes(2000, 'q');
  ASSERT_EQ(device->Write(bytes.data(), bytes.size(), written), kErrorSuccess);
  EXPECT_EQ(Drain(*device, 2000).size(), 2000u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// The simulated FTDI adapter passes on whole 62-byte packets at once and
// holds a shorter rest until its latency timer runs out.
TEST_F(Transport, UsbAdapterHoldsAShortRestUntilItsLatencyTimer) {
  Start(0, false, 60s);
  auto device = Open();
  ASSERT_TRUE(device);
  transport->Send(std::string(2 * kUsbPacketPayload + 4, 'u'));
  EXPECT_EQ(Drain(*device, 2 * kUsbPacketPayload).size(), 2 * kUsbPacketPayload);
  std::size_t queued = 1;
  EXPECT_EQ(device->QueuedBytes(queued), kErrorSuccess);
  EXPECT_EQ(queued, 0u) << "the last 4 bytes wait for the timer";
}

TEST_F(Transport, UsbAdapterPassesAShortAnswerOnAfterItsLatency) {
  Start(0, false, 150ms);
  auto device = Open();
  ASSERT_TRUE(device);
  const auto start = std::chrono::steady_clock::now();
  transport->Send("OK\r\n");
  EXPECT_EQ(Drain(*device, 4), "OK\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
}

TEST(TransportHold, HoldsTheHostsWritesWhileThePhoneIsBusy) {
  zr::testing::TempDeviceDir dir;
  BusyPhone phone;
  PtyTransport transport(TransportOptions{dir.path(), "COM9", 0, 0, false}, &phone);
  std::string error;
  ASSERT_TRUE(transport.Start(error)) << error;
  std::uint32_t openError = 0;
  auto device = SerialOpenerIn(dir.path())(u"\\\\.\\COM9", openError);
  ASSERT_TRUE(device);
  std::size_t written = 0;
  ASSERT_EQ(device->Write("E", 1, written), kErrorSuccess);
  Eventually([&] { return phone.received.load() == 1; });
  // The phone is busy: the next write waits until it is ready again.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(device->Write("x", 1, written), kErrorSuccess);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  Eventually([&] { return phone.received.load() == 2; });
  device->Close();
  transport.Stop();
}

}  // namespace
