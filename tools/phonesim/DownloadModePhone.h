#pragma once
// A phone whose download agent is running: it answers "AT+UPAPP" with
// "+UPAPP" and "AT+UPGRADE" with "+START", then speaks frames. The agent's
// faults apply to the first download only, so a second upgrade on the same
// phone succeeds. A whole phone can hand its line to this after its reset
// into download mode.

#include <atomic>

#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/DownloadAgentOptions.h"
#include "tools/phonesim/DownloadAgentPhone.h"

namespace zr::sim {

class DownloadModePhone : public PhoneBehaviour {
 public:
  explicit DownloadModePhone(const DownloadAgentSettings& settings);

  void OnConnected(PortIo& io) override;
  void OnReceived(PortIo& io, std::string_view bytes) override;

  AtCommandPhone& At() { return at_; }
  DownloadAgentPhone& Agent() { return agent_; }
  const AtCommandPhone& At() const { return at_; }
  const DownloadAgentPhone& Agent() const { return agent_; }

 private:
  AtCommandPhone at_;
  DownloadAgentPhone agent_;
  std::atomic<bool> frames_{false};
  std::atomic<int> upgradeErrors_;
  std::atomic<int> downloads_{0};
};

}  // namespace zr::sim
