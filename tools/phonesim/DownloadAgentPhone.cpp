/*
 * Connects a download agent to a port, passing received bytes in and sending its frames out. One
 * mutex guards the agent, as it can be restarted or examined while the port is in use.
 */
#include "tools/phonesim/DownloadAgentPhone.h"

namespace zr::sim {

DownloadAgentPhone::DownloadAgentPhone(DownloadAgentVersions versions, DownloadFaults faults,
                                       Millis comeBackAfterHangUp, std::uint64_t flashSize)
    : versions_(versions), comeBackAfterHangUp_(comeBackAfterHangUp), flashSize_(flashSize) {
  agent_.emplace(versions_, faults, flashSize_);
}

void DownloadAgentPhone::OnReceived(PortIo& io, std::string_view bytes) {
  DownloadAgentOutput out;
  {
    std::lock_guard lock(mutex_);
    out = agent_->Receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  // Sent after the lock is released, and before any hang-up, so earlier answers go out first.
  for (const auto& frame : out.frames) io.Send({reinterpret_cast<const char*>(frame.data()), frame.size()});
  if (out.hangUp) io.HangUp(comeBackAfterHangUp_);
}

void DownloadAgentPhone::Restart(DownloadFaults faults) {
  std::lock_guard lock(mutex_);
  // Builds a new agent in place: flash contents, recorded requests and response count all start
  // afresh.
  agent_.emplace(versions_, faults, flashSize_);
}

void DownloadAgentPhone::Inspect(const std::function<void(const DownloadAgent&)>& look) const {
  std::lock_guard lock(mutex_);
  // Runs with the mutex held, so the callback must not call this object's other locking methods.
  look(*agent_);
}

bool DownloadAgentPhone::Finished() const {
  std::lock_guard lock(mutex_);
  return agent_->Finished();
}

std::vector<std::uint8_t> DownloadAgentPhone::DownloadedArea() const {
  std::lock_guard lock(mutex_);
  const auto area = agent_->DownloadedArea();
  // Copied under the lock, because the span refers to the agent's own flash.
  return {area.begin(), area.end()};
}

}  // namespace zr::sim
