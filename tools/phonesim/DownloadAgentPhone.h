#pragma once
// The download agent as a behaviour of the simulator: frames from the host
// go to a DownloadAgent, its answers go back on the line, and an injected
// hang-up takes the port away. A whole phone hands its line to this once it
// has answered "+START"; it can also serve a line on its own.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/phonesim/DownloadAgent.h"
#include "tools/phonesim/PortIo.h"

namespace zr::sim {

class DownloadAgentPhone : public PhoneBehaviour {
 public:
  // `comeBackAfterHangUp`: how long the port stays away after an injected
  // hang-up (PortIo::kStayAway: for good).
  explicit DownloadAgentPhone(DownloadAgentVersions versions, DownloadFaults faults = {},
                              Millis comeBackAfterHangUp = PortIo::kStayAway,
                              std::uint64_t flashSize = DownloadAgent::kDefaultFlashSize);

  void OnReceived(PortIo& io, std::string_view bytes) override;

  // A fresh agent (empty flash) with new faults, for the next download.
  void Restart(DownloadFaults faults = {});

  // Reads the agent under its lock: the transport feeds it on its own thread.
  void Inspect(const std::function<void(const DownloadAgent&)>& look) const;
  bool Finished() const;
  std::vector<std::uint8_t> DownloadedArea() const;

 private:
  const DownloadAgentVersions versions_;
  const Millis comeBackAfterHangUp_;
  const std::uint64_t flashSize_;
  mutable std::mutex mutex_;
  std::optional<DownloadAgent> agent_;
};

}  // namespace zr::sim
