// The engine's AT dialogue fed arbitrary lines in each of its steps: the
// first byte picks the step, a known answer sequence leads the engine there
// (on a manual clock, against a port that answers nothing by itself), and
// the rest arrives as received lines. A piece "\0<k>" instead lets k tenths
// of a second pass, so timers fire between lines. At the end virtual time
// runs on until the engine has nothing left to wait for: every path must
// end without a crash, a hang or a timer left behind.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages/MessageRecorder.h"
#include "tests/upgrader_engine/EngineFakes.h"

namespace {

using namespace zr;
using namespace zr::upgrader;

// One way into the dialogue: a port search or an upgrade on a chosen port,
// and the answers that lead to the step under test.
struct Entry {
  bool search;
  std::vector<std::string> leadIn;
};

const std::vector<Entry>& Entries() {
  static const std::vector<std::string> upgrade = {
      "OK\r\n",                                  // step 0 -> 1
      "+HWVER: SA0A1234567 V1.2.3\r\n",          // 1 -> 2
      "OK\r\n",                                  // 2 -> 5
      "ZR_SAT_V3.1.6 Jan 15 2024 10:20:30\r\n",  // 5 -> 6
      "OK\r\n",                                  // 6 -> 26
      "NV_VER1.02\r\n",                          // 26 -> 27
      "OK\r\n",                                  // 27 -> 25
      "OK+SYSVer:ZRM_v2.15_ML_KQ\r\n",           // 25 -> 10
      "OK\r\n",                                  // 10 -> 11
      "\x01",                                    // the reset: 11 -> reopened, 10
      "+UPAPP\r\n",                              // 10 -> 12
      "+START\r\n",                              // 12 -> 13 (frames)
  };
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> out;
    for (std::size_t n = 0; n <= 2; ++n) out.push_back({true, {upgrade.begin(), upgrade.begin() + n}});
    for (std::size_t n = 0; n <= upgrade.size(); ++n) out.push_back({false, {upgrade.begin(), upgrade.begin() + n}});
    return out;
  }();
  return entries;
}

class Rig {
 public:
  Rig() : loop_(clock_), dialog_(loop_) {
    dialog_.SetHandler([](msg::UINT m, msg::WPARAM w, msg::LPARAM) -> msg::LRESULT {
      if (m == WM_USER_SEARCH_RESULT) return w == 1 ? 1 : 0;
      if (m == WM_USER_ASK_SAME_VERSION) return kAnswerYes;
      return 0;
    });
    port_.existing.insert(u"COM5");
    port_.onWrite = [](const std::string&) {};  // only the input answers
    image_.boot = bsp_info_s{};
    (void)parse_bsp_ver("SA0A1234567 V1.2.3", VersionSide::Image, false, image_.boot);
    (void)parse_binary_stack_version("ZR_SOC_TYPE_QTA_NORMAL_V3.1.7", image_.stack);
    (void)parse_mmi_version("ZRM_v2.16_ML_KQ", VersionSide::Image, image_.mmi);
    image_.size = kBootloaderAreaSize + 3 * kSegmentSize - 100;
    image_.data.assign(image_.size, 0x5A);
    EngineSeams seams = testing::QuietSeams(port_, image_, settings_, atLog_);
    seams.searchPorts = [](const auto&) {
      port_info_s port;
      port.port_name = u"COM5";
      return std::vector<port_info_s>{port};
    };
    engine_ = std::make_unique<CUpgradeWorker>(loop_, dialog_.Handle(), seams);
  }

  void Start(bool search) {
    if (!search) engine_->SelectPort(u"COM5", 115200);
    msg::PostMessage(engine_->Handle(), WM_USER_START_UPGRADE, 0, 0);
    Settle();
  }

  void Feed(std::string_view piece) {
    if (piece == "\x01") {
      port_.Notify(COM_WAIT_FAIL, 5);
    } else if (piece.size() == 2 && piece[0] == '\0') {
      clock_.Advance(std::chrono::milliseconds(100) * static_cast<std::uint8_t>(piece[1]));
    } else {
      port_.Receive(std::string(piece));
    }
    Settle();
  }

  // Lets virtual time run until no timer is left (bounded).
  void RunOut() {
    const msg::TimePoint end = clock_.Now() + std::chrono::hours(2);
    for (;;) {
      Settle();
      const auto due = loop_.NextTimerDue();
      if (!due || *due > end) return;
      if (*due > clock_.Now()) clock_.Advance(*due - clock_.Now());
    }
  }

 private:
  void Settle() {
    while (loop_.ProcessPending() > 0) {
    }
  }

  msg::ManualClock clock_;
  msg::MessageLoop loop_;
  msg::MessageRecorder dialog_;
  testing::FakeComPort port_;
  testing::FakeImage image_;
  testing::FakeSettings settings_;
  testing::FakeAtLog atLog_;
  std::unique_ptr<CUpgradeWorker> engine_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& entries = Entries();
  const Entry& entry = entries[data[0] % entries.size()];
  Rig rig;
  rig.Start(entry.search);
  for (const auto& line : entry.leadIn) rig.Feed(line);
  // The rest: pieces ending in '\n' (the last one may end without).
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t at = 0;
  while (at < rest.size()) {
    if (rest[at] == '\0' && at + 1 < rest.size()) {
      rig.Feed(rest.substr(at, 2));
      at += 2;
      continue;
    }
    const std::size_t end = rest.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? rest.size() : end + 1;
    rig.Feed(rest.substr(at, stop - at));
    at = stop;
  }
  rig.RunOut();
  return 0;
}
