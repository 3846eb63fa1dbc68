// The download-mode phone served on a real pseudo-terminal: binary frames
// must cross the terminal untouched (CR, LF, XON/XOFF and every other byte
// value occur in compressed data).

#include <gtest/gtest.h>

#include <random>

#include "platform/serial/SerialDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/DownloadModePhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "upgrader/protocol/DownloadRequests.h"

namespace zr::sim {
namespace {

using namespace zr::upgrader;
using zr::testing::Eventually;

// Serves the phone on a terminal in a temporary directory and opens it through the upgrader's
// serial layer, so both ends of the line are real. One request is outstanding at a time, which
// lets the reads below take whatever arrives as its answer.
class DownloadOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_ = std::make_unique<DownloadModePhone>(DownloadAgentSettings{});
    transport_ = std::make_unique<PtyTransport>(TransportOptions{dir_.path(), "COM5", 0, 0}, phone_.get());
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
    std::uint32_t code = 0;
    device_ = platform::SerialOpenerIn(dir_.path())(u"\\\\.\\COM5", code);
    ASSERT_TRUE(device_) << code;
  }
  // Runs even when a check in SetUp failed, so the device may be missing. The transport is created
  // before the first check and needs no test.
  void TearDown() override {
    if (device_) device_->Close();
    transport_->Stop();
  }

  // A failed check here returns only from this helper; the test itself goes on to its next step.
  void Write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    ASSERT_EQ(device_->Write(bytes.data(), bytes.size(), written), platform::kErrorSuccess);
    ASSERT_EQ(written, bytes.size());
  }

  // Reads until `done` says the bytes so far are complete (or 10 s pass).
  std::vector<std::uint8_t> ReadUntil(const std::function<bool(const std::vector<std::uint8_t>&)>& done) {
    std::vector<std::uint8_t> got;
    Eventually([&] {
      std::uint8_t buffer[4096];
      std::size_t n = 0;
      // A read error ends the wait early with the bytes so far, and a timeout does the same, so
      // callers must check what they got.
      if (device_->Read(buffer, sizeof buffer, n) != platform::kErrorSuccess) return true;
      got.insert(got.end(), buffer, buffer + n);
      return done(got);
    });
    return got;
  }

  // One response frame, in the form the upgrader checks (first SYN dropped).
  std::vector<std::uint8_t> ReadFrame() {
    const auto wire = ReadUntil([](const std::vector<std::uint8_t>& got) {
      FrameHeader header;
      // Waits first for a whole header, then for the body length it declares plus the bytes around
      // it.
      return DecodeWireHeader(got, header) && got.size() >= header.body + kFrameOverhead;
    });
    // An empty result is passed on as it is, because there is no first byte to drop.
    return wire.empty() ? wire : std::vector<std::uint8_t>(wire.begin() + 1, wire.end());
  }

  // Members are destroyed in reverse order: the device goes first, then the transport, then the
  // phone it points to, and the directory last.
  zr::testing::TempDeviceDir dir_;
  std::unique_ptr<DownloadModePhone> phone_;
  std::unique_ptr<PtyTransport> transport_;
  std::unique_ptr<platform::SerialDevice> device_;
};

TEST_F(DownloadOverPty, EveryByteValueArrivesInTheFlash) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> image(3 * kSegmentSize + 100);
  // The first 0x10000 bytes count from 0 to 255 over and over, 256 times, and the rest is noise
  // from a fixed seed.
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = i < 0x10000 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(rng());

  const std::string upgrade = "AT+UPGRADE\r";
  Write({reinterpret_cast<const std::uint8_t*>(upgrade.data()), upgrade.size()});
  // The answer is eight bytes long. It is read in full before the first binary request, so none of
  // it ends up in front of the setup's answer.
  const auto start = ReadUntil([](const std::vector<std::uint8_t>& got) { return got.size() >= 8; });
  ASSERT_EQ(std::string(start.begin(), start.end()), "+START\r\n");

  Write(BuildSetupRequest(kSetupModeWholeImage, image.size()));
  const auto setup = ReadFrame();
  ASSERT_EQ(CheckReceivedFrame(setup).status, RC_OK);
  const auto phone = ParseSetupResponse(setup, true);
  ASSERT_EQ(phone.status, RC_OK);

  std::vector<std::uint8_t> frame;
  for (std::uint32_t seg = 0; seg < SegmentCount(image.size()); ++seg) {
    // The previous round cut the buffer to its frame, so it is grown to full capacity again before
    // each build.
    frame.resize(kTransmitFrameCapacity);
    const auto raw = std::span(image).subspan(std::size_t{seg} * kSegmentSize, SegmentLength(image.size(), seg));
    frame.resize(*BuildWriteRequest(seg, raw, frame));
    Write(frame);
    const auto check = CheckReceivedFrame(ReadFrame());
    ASSERT_EQ(check.status, RC_OK) << seg;
    ASSERT_EQ(check.header.seg, seg);
  }
  // Exactly 16 characters, the width the agent tests use for this field, so no padding is needed.
  const std::string version = "ZR_SOC_TYPE_VLD_";
  Write(BuildFinishRequest(ComposeFinishBody(
      phone.response, {reinterpret_cast<const std::uint8_t*>(version.data()), version.size()}, {2026, 1, 1, 0, 0, 0})));
  EXPECT_EQ(CheckReceivedFrame(ReadFrame()).status, RC_OK);
  // The agent is looked at only after its finish answer has arrived, when every request sent has
  // been handled.
  EXPECT_TRUE(phone_->Agent().Finished());
  EXPECT_EQ(phone_->Agent().DownloadedArea(), image);
}

}  // namespace
}  // namespace zr::sim
