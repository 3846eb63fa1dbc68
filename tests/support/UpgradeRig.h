#pragma once
// An upgrade from end to end: the real engine on its own thread with the
// real serial port, against the simulator's whole phone served on a
// pseudo-terminal. The test's thread plays the main dialog: it records the
// engine's messages and answers its questions.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageRecorder.h"
#include "platform/serial/SerialDevice.h"
#include "tests/support/AcceleratedClock.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/engine/ComPortAdapter.h"
#include "upgrader/engine/ImageSource.h"
#include "upgrader/engine/UpgradeProc.h"

namespace zr::e2e {

using namespace std::chrono_literals;

// The versions of the images the tests upgrade with; the simulated phone's
// defaults are older and share its hardware.
inline tool::ImageSpec TestImage(std::size_t size) {
  tool::ImageSpec spec;
  spec.size = size;
  spec.fill = tool::ImageFill::Random;
  spec.seed = 7;
  spec.boot = "SA0A1234567 V1.2.3";
  spec.stack = "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ";
  spec.mmi = "ZRM_v2.15_ML_KQ";
  spec.nv = "NV_VER0105";
  return spec;
}

// Four segments after the bootloader area, the last one short.
constexpr std::size_t kSmallImage = 0x40000 + 3 * 0x10000 + 100;

struct TimedLogLine {
  std::string text;
  upgrader::LogKind kind = upgrader::LogKind::Information;
  std::chrono::steady_clock::time_point time;
};

class RecordingAtLog final : public upgrader::IAtLog {
 public:
  void Log(const upgrader::LogLine& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line.text);
    kinds_.push_back(line.kind);
    times_.push_back(std::chrono::steady_clock::now());
  }
  void Show(bool) override {}
  bool Contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line with its kind and the time it was logged.
  std::vector<TimedLogLine> Entries() const {
    std::lock_guard lock(mutex_);
    std::vector<TimedLogLine> entries;
    for (std::size_t i = 0; i < lines_.size(); ++i) entries.push_back({lines_[i], kinds_[i], times_[i]});
    return entries;
  }
  // When the first line containing `text` was logged.
  std::optional<std::chrono::steady_clock::time_point> FirstTime(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].find(text) != std::string::npos) return times_[i];
    return std::nullopt;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    kinds_.clear();
    times_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<upgrader::LogKind> kinds_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

class NoProfile final : public upgrader::ISettingsStore {
 public:
  void SavePort(const std::u16string&, std::int32_t) override {}
};

struct UpgradeResult {
  bool ended = false;      // the run ended within the time limit
  bool completed = false;  // WM_USER_END with 149
  std::vector<int> texts;  // texts shown with the buttons enabled, in order
  int cableLostWarnings = 0;
};

struct RigOptions {
  sim::ZrMaxPhoneOptions phone;
  bool pacedLine = false;  // the line runs at the host's speed, both ways
  // Nonzero: an FTDI adapter with this latency timer between phone and host.
  std::chrono::milliseconds usbLatency{0};
  // Path of zr-phonesim: the phone (with its default options) runs in a
  // process of its own, so that this process holds only the upgrader.
  std::string externalPhone;
  bool keepImage = true;  // keep the image bytes for comparisons
  // Nonzero: every upgrade starts on COM7 at this speed, as if the user had
  // chosen the port (no port search).
  std::int32_t chosenBaud = 0;
  // The real clock instead of the accelerated one, as the program runs: no
  // acceleration, and no thread woken every few milliseconds to look at the
  // rate (benchmarks that time the line).
  bool realClock = false;
};

class UpgradeRig {
 public:
  explicit UpgradeRig(RigOptions options)
      : options_(options),
        phone_(std::make_unique<sim::ZrMaxPhone>(options.phone)),
        transport_(sim::TransportOptions{dir_.path(), "COM7", 0, 0, options.pacedLine, options.usbLatency},
                   phone_.get()),
        dialogLoop_(time_),
        dialog_(dialogLoop_),
        port_(platform::SerialOpenerIn(dir_.path()), time_) {}

  ~UpgradeRig() { Stop(); }

  // Starts the phone and the engine; false with a message on failure.
  bool Start(std::string& error) {
    if (!(options_.externalPhone.empty() ? transport_.Start(error) : StartExternalPhone(error))) return false;
    dialog_.SetHandler([this](msg::UINT m, msg::WPARAM, msg::LPARAM) -> msg::LRESULT {
      if (m == upgrader::WM_USER_ASK_SAME_VERSION) return upgrader::kAnswerYes;
      return 1;
    });
    upgrader::EngineSeams seams;
    seams.port = &port_;
    seams.image = &image_;
    seams.settings = &profile_;
    seams.atLog = &atLog_;
    seams.searchPorts = [](upgrader::ILogSink&) {
      upgrader::port_info_s port;
      port.port_name = u"COM7";
      return std::vector<upgrader::port_info_s>{port};
    };
    seams.cableLostWarning = [this] { ++cableLostWarnings_; };
    seams.messageBox = [](std::u16string_view) {};
    seams.portDialog = [](std::u16string_view, std::int32_t) { return std::optional<upgrader::PortChoice>(); };
    proc_ = std::make_unique<upgrader::CUpgradeProc>(dialog_.Handle(), seams, time_);
    proc_->Start();
    return true;
  }

  void Stop() {
    if (proc_) {
      msg::PostMessage(proc_->EngineWindow(), upgrader::WM_CLOSE);
      // The engine may still send to the dialog while it ends.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (dialog_.MessagesOf(upgrader::WM_USER_THREAD_EXIT).empty() && std::chrono::steady_clock::now() < deadline)
        dialogLoop_.RunUntil([this] { return !dialog_.MessagesOf(upgrader::WM_USER_THREAD_EXIT).empty(); },
                             time_.Now() + 20ms);
      proc_.reset();
    }
    transport_.Stop();
    if (externalPid_ > 0) {
      ::kill(externalPid_, SIGTERM);
      ::waitpid(externalPid_, nullptr, 0);
      externalPid_ = -1;
    }
  }

  // Writes the image file and prepares it as the dialog's OPEN does.
  bool ChooseImage(const tool::ImageSpec& spec, std::string& error) {
    auto bytes = tool::MakeImage(spec);
    const std::string path = dir_.path() + "/ZRM_v2.15_test.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      error = "cannot write " + path;
      return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!written) {
      error = "cannot write " + path;
      return false;
    }
    if (options_.keepImage) image_bytes_ = std::move(bytes);
    image_.SetPath(path);
    ImageReporter reporter;
    if (!image_.PrepareImage({}, reporter)) {
      error = "the image was refused";
      return false;
    }
    return true;
  }

  // START with the option bits; runs the dialog's side until the run ends.
  // `accelerateWhen` (checked while waiting) lets virtual time run
  // `rate` times as fast from the moment it holds.
  UpgradeResult Upgrade(msg::LPARAM options = 0, const std::function<bool()>& accelerateWhen = {}, int rate = 1,
                        std::chrono::seconds limit = 60s) {
    dialog_.Clear();
    atLog_.Clear();
    cableLostWarnings_ = 0;
    clock_.SetRate(1);
    if (options_.chosenBaud != 0) proc_->Worker()->SelectPort(u"COM7", options_.chosenBaud);
    msg::PostMessage(proc_->EngineWindow(), upgrader::WM_USER_START_UPGRADE, 0, options);
    UpgradeResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (accelerateWhen && accelerateWhen()) clock_.SetRate(rate);
      dialogLoop_.RunUntil([this] { return RunEnded(); }, time_.Now() + 20ms);
      if (!RunEnded()) continue;
      // The engine posts WM_USER_END right after its Disconnect: let it
      // finish the message it is handling, then take what it posted.
      EngineState();
      dialogLoop_.ProcessPending();
      result.ended = true;
      break;
    }
    clock_.SetRate(1);
    for (const auto& m : dialog_.Messages()) {
      if (m.msg == upgrader::WM_USER_END && m.lParam == upgrader::text::kUpgradeComplete) result.completed = true;
      if (m.msg == upgrader::WM_USER_BTN_CTRL && m.wParam == upgrader::BTN_ENABLE && m.lParam != 0)
        result.texts.push_back(static_cast<int>(m.lParam));
    }
    result.cableLostWarnings = cableLostWarnings_;
    return result;
  }

  // A copy of the engine's state, taken on its thread.
  upgrader::EngineState EngineState() {
    upgrader::EngineState state;
    proc_->Worker()->Loop().InvokeSync([&] { state = proc_->Worker()->State(); });
    return state;
  }
  // No run in progress: the run state is the one Disconnect leaves and the
  // port is closed. (The AT step goes back to 0 only when Disconnect itself
  // closes the port; the next run starts it afresh anyway.)
  bool EngineIdle() {
    upgrader::EngineState state;
    bool open = true;
    proc_->Worker()->Loop().InvokeSync([&] {
      state = proc_->Worker()->State();
      open = port_.IsOpen();
    });
    return !open && state.phase == upgrader::Phase::CheckComPort && !state.upgradeRequested &&
           state.curConnectRetry == 0 && !state.userSelectedPort;
  }

  // Switches the phone off and on, then waits until its normal software
  // listens again.
  bool RestartPhone() {
    phone_->PowerCycle(transport_, 100ms);
    return WaitForNormalSoftware();
  }
  // Waits until the phone has rebooted after a finished download.
  bool WaitForNormalSoftware() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (transport_.Present() && phone_->CurrentMode() == sim::ZrMaxPhone::Mode::Normal) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  const std::vector<std::uint8_t>& Image() const { return image_bytes_; }
  sim::ZrMaxPhone& Phone() { return *phone_; }
  sim::PtyTransport& Transport() { return transport_; }
  RecordingAtLog& AtLog() { return atLog_; }
  msg::MessageRecorder& Dialog() { return dialog_; }
  testing::AcceleratedClock& Clock() { return clock_; }

 private:
  class ImageReporter final : public upgrader::IImageReporter {
   public:
    void Log(const upgrader::LogLine&) override {}
    void ButtonControl(int) override {}
    void FailUpgrade(int) override {}
    void ShowInformation(std::u16string_view) override {}
  };

  bool StartExternalPhone(std::string& error) {
    const std::string dir = dir_.path();
    std::vector<std::string> args = {
        options_.externalPhone, "--dir", dir, "--port", "COM7", "--baud", "0", "--phone", "zrmax"};
    if (options_.pacedLine) args.insert(args.end(), {"--pace", "host"});
    if (options_.usbLatency.count() > 0)
      args.insert(args.end(), {"--usb-latency", std::to_string(options_.usbLatency.count())});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&externalPid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      error = "cannot start " + options_.externalPhone;
      externalPid_ = -1;
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(dir + "/COM7")) {
      if (std::chrono::steady_clock::now() >= deadline) {
        error = "the simulator did not start";
        return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  bool RunEnded() const {
    for (const auto& m : dialog_.Messages())
      if (m.msg == upgrader::WM_USER_END || (m.msg == upgrader::WM_USER_BTN_CTRL && m.wParam == upgrader::BTN_ENABLE &&
                                             atLog_.Contains("Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur")))
        return true;
    return false;
  }

  const RigOptions options_;
  testing::TempDeviceDir dir_;
  testing::AcceleratedClock clock_;
  msg::Clock& time_ = options_.realClock ? msg::SystemClock() : static_cast<msg::Clock&>(clock_);
  pid_t externalPid_ = -1;
  std::unique_ptr<sim::ZrMaxPhone> phone_;
  sim::PtyTransport transport_;
  msg::MessageLoop dialogLoop_;
  msg::MessageRecorder dialog_;
  upgrader::ComPortAdapter port_;
  upgrader::ImageSource image_;
  NoProfile profile_;
  RecordingAtLog atLog_;
  std::atomic<int> cableLostWarnings_{0};
  std::vector<std::uint8_t> image_bytes_;
  std::unique_ptr<upgrader::CUpgradeProc> proc_;
};

}  // namespace zr::e2e
