// The whole phone on a real pseudo-terminal: its port vanishes at the reset
// into download mode and comes back under the same name.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/serial/SerialDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/ZrMaxPhone.h"

namespace zr::sim {
namespace {

using namespace zr::platform;
using zr::testing::Eventually;
using namespace std::chrono_literals;

// Holds one phone, its transport and the currently open handle. A test opens the port again after
// a reset, because the old handle does not come back with it.
class ZrMaxPhoneOverPty : public ::testing::Test {
 protected:
  void Start(ZrMaxPhoneOptions options) {
    phone_ = std::make_unique<ZrMaxPhone>(std::move(options));
    transport_ = std::make_unique<PtyTransport>(TransportOptions{dir_.path(), "COM7", 0, 0}, phone_.get());
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
  }
  // The handle is dropped before the transport stops. The transport is missing when a test never
  // called Start.
  void TearDown() override {
    device_.reset();
    if (transport_) transport_->Stop();
  }
  // Reports failure instead of ending the test, so the caller decides. Tests reset device_ first,
  // since a new handle would otherwise be opened while the old one still exists.
  bool Open(std::uint32_t baud) {
    std::uint32_t error = 0;
    device_ = SerialOpenerIn(dir_.path())(u"\\\\.\\COM7", error);
    if (!device_) return false;
    LineSettings settings;
    device_->GetSettings(settings);
    settings.baudRate = baud;
    return device_->SetSettings(settings) == kErrorSuccess;
  }
  std::string Ask(const std::string& command, const std::string& until) {
    std::size_t written = 0;
    EXPECT_EQ(device_->Write(command.data(), command.size(), written), kErrorSuccess);
    std::string got;
    Eventually([&] {
      char buffer[512];
      std::size_t n = 0;
      // When the port vanishes during the wait, the read fails and the text received until then is
      // returned.
      if (device_->Read(buffer, sizeof buffer, n) != kErrorSuccess) return true;
      got.append(buffer, n);
      return got.find(until) != std::string::npos;
    });
    return got;
  }

  zr::testing::TempDeviceDir dir_;
  std::unique_ptr<ZrMaxPhone> phone_;
  std::unique_ptr<PtyTransport> transport_;
  std::unique_ptr<SerialDevice> device_;
};

TEST_F(ZrMaxPhoneOverPty, ResetTakesThePortAwayAndBringsTheAgent) {
  ZrMaxPhoneOptions options;
  options.resetDelay = 200ms;
  Start(options);
  ASSERT_TRUE(Open(115200));
  EXPECT_EQ(Ask("AT+MMI=\"NEW_NVM_VERSION\",0105\r", "OK\r\n"), "\r\nOK\r\n");
  // The version set by the command before is read back, so the phone must have stored it.
  EXPECT_EQ(Ask("AT+MMI=\"NV_VER_CHECK\"\r", "0105\r\n"), "\r\nNV_VER0105\r\n");
  EXPECT_EQ(Ask("AT+MMI=\"USB_DOWNLOAD\"\r", "OK\r\n"), "\r\nOK\r\n");

  // The port goes away (the open handle is hung up) and comes back.
  ASSERT_TRUE(Eventually([&] { return transport_->Connections() == 2; }));
  device_.reset();
  ASSERT_TRUE(Open(460800));
  EXPECT_EQ(Ask("AT+UPAPP\r", "\r\n"), "+UPAPP\r\n");
  EXPECT_EQ(Ask("AT+UPGRADE\r", "\r\n"), "+START\r\n");
  // The mode is checked after both commands were answered, so it belongs to the phone that came
  // back.
  EXPECT_EQ(phone_->CurrentMode(), ZrMaxPhone::Mode::Download);
}

TEST_F(ZrMaxPhoneOverPty, PowerCycleBringsBackThePortThatStayedAway) {
  ZrMaxPhoneOptions options;
  options.neverBackAfterReset = true;
  Start(options);
  ASSERT_TRUE(Open(115200));
  // The answer is not checked, because only the disappearance of the port matters here.
  Ask("AT+MMI=\"USB_DOWNLOAD\"\r", "OK\r\n");
  ASSERT_TRUE(Eventually([&] { return !transport_->Present(); }));
  device_.reset();
  // The name must be gone from the directory too, or a host could still try to open it.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/COM7"));

  // With this option only a power cycle brings the port back. It is asked for without a pause, but
  // the return is still waited for before opening.
  phone_->PowerCycle(*transport_, 0ms);
  ASSERT_TRUE(Eventually([&] { return transport_->Present(); }));
  ASSERT_TRUE(Open(115200));
  // An OK to a plain AT shows that the phone takes commands again, as it did before the reset.
  EXPECT_EQ(Ask("AT\r", "OK\r\n"), "\r\nOK\r\n");
}

}  // namespace
}  // namespace zr::sim
