// zrtool's legacy run and the terminal: Ctrl+C, a closed terminal or a
// closed output pipe while the phone is erased or written never leave it
// half written; before that they end the run without touching the flash.
// The run goes through zrtool's console host against the simulated older
// phone in virtual time; the signal comes when the phone receives a chosen
// command.

#include "LegacyConsoleHost.h"
#include "LegacySignalStop.h"

#include "tests/upgrader_legacy/VirtualLine.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/LegacyPhone.h"
#include "upgrader/device/LegacyPhones.h"
#include "upgrader/legacy/FlashSectors.h"
#include "upgrader/legacy/LegacyUpgradePath.h"
#include "upgrader/legacy/SerialLegacyLine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zr::tool {
namespace {

using namespace std::chrono_literals;

// Passes everything to the phone, and raises `signal` once the phone has
// received a command that begins with `trigger`.
class SignalOnCommand final : public sim::PhoneBehaviour {
 public:
  SignalOnCommand(sim::LegacyPhone& phone, int signal, std::string trigger)
      : phone_(phone), signal_(signal), trigger_(std::move(trigger)) {}
  void OnConnected(sim::PortIo& io) override { phone_.OnConnected(io); }
  void OnReceived(sim::PortIo& io, std::string_view bytes) override {
    phone_.OnReceived(io, bytes);
    if (raised_) return;
    for (const auto& entry : phone_.Received())
      if (entry.rfind(trigger_, 0) == 0) {
        raised_ = true;
        std::raise(signal_);
        return;
      }
  }
  bool Raised() const { return raised_; }

 private:
  sim::LegacyPhone& phone_;
  int signal_;
  std::string trigger_;
  bool raised_ = false;
};

struct Case {
  const char* name;
  int signal;
  std::string trigger;
  upgrader::LegacyRunEnd end;
};

class LegacySignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(LegacySignalTest, RunHoldsThePhoneFirstRule) {
  const Case& c = GetParam();
  sim::LegacyPhoneOptions options;
  options.nvTag = "NV_VER0105";
  options.bootHeader = "DW_VER0.90";  // the boot area is rewritten too
  options.eraseTime = 6s;
  sim::LegacyPhone phone(options);
  SignalOnCommand signalling(phone, c.signal, c.trigger);
  testing::SteppingClock clock;
  testing::VirtualLine line(clock, signalling);
  upgrader::SerialLegacyLine legacyLine(
      [&]() -> std::unique_ptr<platform::SerialDevice> {
        std::uint32_t error = 0;
        auto port = line.Open(error);
        if (port && !upgrader::LegacyPhones::ApplyLegacyPortSettings(*port)) return nullptr;
        return port;
      },
      clock);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  LegacyConsoleHost::Options hostOptions;
  hostOptions.answer = HeadlessDialog::Answer::Yes;
  hostOptions.out = out;
  LegacyConsoleHost host(hostOptions, clock);
  upgrader::LegacyRunControl control;
  upgrader::LegacyUpgradePath path(legacyLine, clock, host, &control);

  const auto image = MakeLegacyImage(LegacyImageSpec{});
  const auto file = std::filesystem::temp_directory_path() / ("ZR_signal_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  ASSERT_EQ(path.CheckImage(file.string(), false), upgrader::LegacyCheck::Checked);
  std::filesystem::remove(file);
  bool skip = false;
  ASSERT_TRUE(path.Start(skip));

  struct sigaction before {};
  ::sigaction(c.signal, nullptr, &before);
  upgrader::LegacyRunEnd end;
  {
    // As zrtool upgrade runs the worker.
    LegacySignalStop signals;
    control.StopWhen(&signals.Flag());
    end = path.RunWorker();
  }
  EXPECT_TRUE(signalling.Raised()) << c.name;
  EXPECT_EQ(end, c.end) << c.name;
  // The signals are zrtool's own again.
  struct sigaction after {};
  ::sigaction(c.signal, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << c.name;

  if (end == upgrader::LegacyRunEnd::Completed) {
    EXPECT_TRUE(phone.Flash(0, image.size()) == image) << c.name;
  } else {
    EXPECT_EQ(phone.SectorErases(), 0) << c.name;
    EXPECT_TRUE(phone.Flash(0, upgrader::kBootAreaSize) == phone.FactoryBoot()) << c.name;
    std::rewind(out);
    char printed[4096] = {};
    const std::size_t n = std::fread(printed, 1, sizeof printed - 1, out);
    EXPECT_NE(std::string(printed, n).find("Upgrade not completed"), std::string::npos) << c.name;
  }
  clock.SleepFor(10s);
  EXPECT_FALSE(phone.Bricked()) << c.name;
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LegacySignalTest,
    ::testing::Values(
        Case{"ctrl_c_while_probing", SIGINT, "AT+MMI=\"AT\"", upgrader::LegacyRunEnd::Stopped},
        Case{"ctrl_c_while_erasing", SIGINT, "erase 3", upgrader::LegacyRunEnd::Completed},
        Case{"ctrl_c_while_writing", SIGINT, "write ", upgrader::LegacyRunEnd::Completed},
        Case{"terminal_closed_while_erasing_the_boot_area", SIGHUP, "erase 0", upgrader::LegacyRunEnd::Completed},
        Case{"terminal_closed_before_the_switch", SIGHUP, "AT+MMI=\"NV_VER_CHECK\"", upgrader::LegacyRunEnd::Stopped},
        Case{"output_pipe_closed_while_writing", SIGPIPE, "write ", upgrader::LegacyRunEnd::Completed},
        Case{"terminated_while_writing", SIGTERM, "write ", upgrader::LegacyRunEnd::Completed}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::tool
