#pragma once
// A whole phone behind the fake serial port, for the AT dialogue and the
// download in virtual time: its normal (or emergency) software answers the
// AT commands, "USB_DOWNLOAD" resets it into download mode (its port
// vanishes and comes back), and the simulator's download agent answers the
// frames. What it says and when it falls silent is scripted per test.

#include "EngineFixture.h"

#include "tools/phonesim/DownloadAgent.h"

#include <map>
#include <memory>
#include <optional>

namespace zr::upgrader::testing {

struct PhoneScript {
  std::string hwver = "SA0A1234567 V1.2.3";
  std::string ggmr = "ZR_SAT_V3.1.6 Jan 15 2024 10:20:30";  // "EMERGENCY" for emergency software
  std::string nv = "1.03";                                  // answered as "NV_VER<nv>"
  std::string sysver = "OK+SYSVer:ZRM_v2.15_ML_KQ";
  bool resets = true;        // "USB_DOWNLOAD" resets it; otherwise it just stays silent
  bool comesBack = true;     // its port comes back after the reset
  bool upappAtOnce = false;  // the agent says "+UPAPP" right after the "OK" to "USB_DOWNLOAD"
  bool agentAnswers = true;  // "+UPAPP" to "AT+UPAPP"
  int upgradeErrors = 0;     // "ERROR" answers to "AT+UPGRADE" before "+START" (-1: always)
  bool starts = true;        // "+START" at all
  // Commands (as written) answered with these lines instead of the real
  // answer, at most `garbageAnswers` times each; afterwards they get nothing.
  std::map<std::string, std::string> garbageFor;
  int garbageAnswers = 3;
  // Commands whose real answer is preceded by these lines.
  std::map<std::string, std::string> noiseBefore;
  // Responses (numbered from 1 over the whole download) replaced by bytes.
  std::map<int, std::string> replaceResponse;
  sim::DownloadFaults faults;
  sim::DownloadAgentVersions versions;
};

class DialoguePhone {
 public:
  DialoguePhone(FakeComPort& port, std::u16string name, PhoneScript script)
      : port_(port), name_(std::move(name)), script_(std::move(script)) {
    port_.existing.insert(name_);
    port_.onWrite = [this](const std::string& bytes) { OnWrite(bytes); };
  }

  sim::DownloadAgent* Agent() { return agent_.get(); }
  bool InDownloadMode() const { return downloadMode_; }
  // A fresh phone for the next upgrade: same versions, no faults.
  void Restart(PhoneScript script) {
    script_ = std::move(script);
    downloadMode_ = false;
    frames_ = false;
    agent_.reset();
    responses_ = 0;
    garbageSent_.clear();
    port_.existing.insert(name_);
  }

 private:
  void OnWrite(const std::string& bytes) {
    if (!port_.IsOpen()) return;
    if (frames_) {
      OnFrameBytes(bytes);
      return;
    }
    if (Garbage(bytes)) return;
    if (const auto it = script_.noiseBefore.find(bytes); it != script_.noiseBefore.end()) port_.Receive(it->second);
    if (downloadMode_)
      AgentCommand(bytes);
    else
      NormalCommand(bytes);
  }

  bool Garbage(const std::string& command) {
    const auto it = script_.garbageFor.find(command);
    if (it == script_.garbageFor.end()) return false;
    if (garbageSent_[command]++ < script_.garbageAnswers) port_.Receive(it->second);
    return true;
  }

  void NormalCommand(const std::string& command) {
    if (command == "AT+CEXT=1\r" || command == "AT\r") {
      port_.Receive("\r\nOK\r\n");
    } else if (command == "at+hwver\r") {
      port_.Receive("\r\n+HWVER: " + script_.hwver + "\r\n\r\nOK\r\n");
    } else if (command == "at+ggmr\r") {
      port_.Receive("\r\n" + script_.ggmr + "\r\n\r\nOK\r\n");
    } else if (command == "AT+MMI=\"NV_VER_CHECK\"\r") {
      port_.Receive("\r\nNV_VER" + script_.nv + "\r\n");
    } else if (command.starts_with("AT+MMI=\"NEW_NVM_VERSION\",")) {
      port_.Receive("\r\nOK\r\n");
    } else if (command == "AT+SYSVer\r") {
      port_.Receive("\r\n" + script_.sysver + "\r\n");
    } else if (command == "AT+MMI=\"USB_DOWNLOAD\"\r") {
      UsbDownload();
    }
  }

  void UsbDownload() {
    port_.Receive("\r\nOK\r\n");
    downloadMode_ = true;
    if (script_.upappAtOnce) port_.Receive("+UPAPP\r\n");
    if (!script_.resets) return;
    if (!script_.comesBack) port_.existing.erase(name_);
    port_.Notify(COM_WAIT_FAIL, 5);
  }

  void AgentCommand(const std::string& command) {
    if (command == "AT+UPAPP\r") {
      if (script_.agentAnswers) port_.Receive("+UPAPP\r\n");
    } else if (command == "AT+UPGRADE\r") {
      if (script_.upgradeErrors != 0) {
        if (script_.upgradeErrors > 0) --script_.upgradeErrors;
        port_.Receive("ERROR\r\n");
      } else if (script_.starts) {
        agent_ = std::make_unique<sim::DownloadAgent>(script_.versions, script_.faults);
        frames_ = true;
        port_.Receive("+START\r\n");
      }
    }
  }

  void OnFrameBytes(const std::string& bytes) {
    const auto out = agent_->Receive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (const auto& frame : out.frames) {
      const int number = ++responses_;
      const auto replaced = script_.replaceResponse.find(number);
      if (replaced != script_.replaceResponse.end())
        port_.Receive(replaced->second);
      else
        port_.Receive(std::string(frame.begin(), frame.end()));
    }
    if (out.hangUp) port_.Notify(COM_DSR_CHANGE, 0);
  }

  FakeComPort& port_;
  std::u16string name_;
  PhoneScript script_;
  bool downloadMode_ = false;
  bool frames_ = false;
  std::unique_ptr<sim::DownloadAgent> agent_;
  int responses_ = 0;
  std::map<std::string, int> garbageSent_;
};

// An upgrade against a DialoguePhone on a user-selected port, with an image
// whose versions are newer than the phone's (same bootloader).
class DialogueFixture : public EngineFixture {
 protected:
  static constexpr std::size_t kStackSegments = 10;

  void SetUp() override {
    EngineFixture::SetUp();
    SetImage("SA0A1234567 V1.2.3", kBootloaderAreaSize + kStackSegments * kSegmentSize - 100);
    ASSERT_TRUE(parse_binary_stack_version("ZR_SOC_TYPE_QTA_NORMAL_V3.1.7", image_.stack));
    ASSERT_TRUE(parse_mmi_version("ZRM_v2.16_ML_KQ", VersionSide::Image, image_.mmi));
    image_.nv = "1.03";
  }

  void SetImage(const std::string& boot, std::size_t size) {
    image_.boot = bsp_info_s{};
    (void)parse_bsp_ver(boot, VersionSide::Image, false, image_.boot);  // some tests give a refused boot
    image_.size = size;
    image_.data.resize(size);
    for (std::size_t i = 0; i < size; ++i) image_.data[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 0xFF);
  }

  static PhoneScript Script() {
    PhoneScript script;
    const std::string boot = "SA0A1234567 V1.2.3";
    std::copy(boot.begin(), boot.end(), script.versions.bootText.begin());
    script.versions.bootDate = {2023, 4, 5, 6, 7, 8};
    const std::string stack = "DVT_3.1.6";
    std::copy(stack.begin(), stack.end(), script.versions.stackText.begin());
    script.versions.stackDate = {2024, 1, 15, 10, 20, 30};
    return script;
  }

  // Starts an upgrade on COM5 against a phone following `script`.
  void Start(PhoneScript script, std::int32_t baud = 115200, msg::LPARAM options = 0) {
    if (!phone_)
      phone_ = std::make_unique<DialoguePhone>(port_, u"COM5", std::move(script));
    else
      phone_->Restart(std::move(script));
    engine_->SelectPort(u"COM5", baud);
    Post(WM_USER_START_UPGRADE, 0, options);
  }
  // Starts the upgrade and runs it in virtual time until nothing is left to do.
  void Upgrade(PhoneScript script, std::int32_t baud = 115200, msg::LPARAM options = 0) {
    Start(std::move(script), baud, options);
    RunUntilIdle(std::chrono::hours(1));
  }
  // Handles messages, advancing virtual time in small steps, until `done`.
  template <typename Done>
  void RunUntil(Done done) {
    for (;;) {
      while (loop_.ProcessPending() > 0) {
      }
      if (done()) return;
      clock_.Advance(std::chrono::milliseconds(50));
    }
  }

  // The text of the run's end: 149 for a completed upgrade, else the text
  // of its last WM_USER_BTN_CTRL enabling the buttons (-1 when none).
  msg::LPARAM EndText() const {
    if (!Of(WM_USER_END).empty()) return Of(WM_USER_END).back().lParam;
    const auto buttons = Of(WM_USER_BTN_CTRL);
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
      if (it->wParam == BTN_ENABLE) return it->lParam;
    return -1;
  }

  // The run is over and nothing of it is left behind.
  void ExpectIdle() const {
    EXPECT_FALSE(loop_.NextTimerDue().has_value());
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(engine_->State().atStep, 0);
    EXPECT_EQ(engine_->State().phase, Phase::CheckComPort);
  }

  std::size_t Writes(const std::string& command) const {
    return static_cast<std::size_t>(std::count(port_.writes.begin(), port_.writes.end(), command));
  }
  // AT commands written, in order (frames left out).
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const auto& w : port_.writes)
      if (!w.empty() && static_cast<std::uint8_t>(w[0]) != kFrameSyn) out.push_back(w);
    return out;
  }
  // Request headers the agent received.
  std::vector<FrameHeader> Requests() {
    return phone_->Agent() ? phone_->Agent()->Requests() : std::vector<FrameHeader>{};
  }

  std::unique_ptr<DialoguePhone> phone_;
};

}  // namespace zr::upgrader::testing
