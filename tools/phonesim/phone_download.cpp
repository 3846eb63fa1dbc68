// A phone already in download mode: its download agent answers "AT+UPAPP"
// with "+UPAPP" and "AT+UPGRADE" with "+START", then speaks frames. Faults
// of the agent are options (see DownloadAgentOptions.h); they apply to the
// first download only, so a second upgrade on the same phone succeeds.

#include <atomic>
#include <cstdio>

#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/DownloadAgentOptions.h"
#include "tools/phonesim/DownloadAgentPhone.h"
#include "tools/phonesim/PhoneRegistry.h"

namespace {

using namespace zr::sim;

class DownloadModePhone : public PhoneBehaviour {
 public:
  explicit DownloadModePhone(const DownloadAgentSettings& settings)
      : agent_(settings.versions, settings.faults, settings.comeBackAfterHangUp) {
    at_.On("AT+UPAPP", [](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, "+UPAPP\r\n"); });
    at_.On("AT+UPGRADE", [this](AtCommandPhone& p, PortIo& io, const std::string&) {
      if (downloads_++ > 0) agent_.Restart();
      frames_ = true;
      p.Answer(io, "+START\r\n");
    });
  }

  void OnConnected(PortIo&) override { frames_ = false; }

  void OnReceived(PortIo& io, std::string_view bytes) override {
    if (frames_) agent_.OnReceived(io, bytes);
    else at_.OnReceived(io, bytes);
  }

 private:
  AtCommandPhone at_;
  DownloadAgentPhone agent_;
  std::atomic<bool> frames_{false};
  int downloads_ = 0;  // transport thread only
};

std::unique_ptr<PhoneBehaviour> Make(const PhoneOptions& options, PtyTransport&) {
  DownloadAgentSettings settings;
  for (const auto& [name, value] : options) {
    if (ApplyDownloadAgentOption(name, value, settings) != OptionResult::kApplied) {
      std::fprintf(stderr, "zr-phonesim: bad option --%s %s\n", name.c_str(), value.c_str());
      return nullptr;
    }
  }
  return std::make_unique<DownloadModePhone>(settings);
}

PhoneRegistrar reg({"download", "a phone in download mode: +UPAPP, +START, then frames (faults on request)", &Make});

}  // namespace
