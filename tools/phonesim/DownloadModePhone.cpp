/*
 * Sends incoming bytes to the AT command handler until an upgrade is accepted, then to the
 * download agent, and returns to commands at each new connection.
 */
#include "tools/phonesim/DownloadModePhone.h"

namespace zr::sim {

DownloadModePhone::DownloadModePhone(const DownloadAgentSettings& settings)
    : agent_(settings.versions, settings.faults, settings.comeBackAfterHangUp), upgradeErrors_(settings.upgradeErrors) {
  at_.On("AT+UPAPP", [](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, "+UPAPP\r\n"); });
  at_.On("AT+UPGRADE", [this](AtCommandPhone& p, PortIo& io, const std::string&) {
    if (upgradeErrors_ > 0) {
      --upgradeErrors_;
      p.Answer(io, "ERROR\r\n");
      return;
    }
    // The first accepted upgrade finds 0 here and keeps the agent as constructed; refused ones
    // return earlier and are not counted.
    if (downloads_++ > 0) agent_.Restart();
    frames_ = true;
    p.Answer(io, "+START\r\n");
  });
}

void DownloadModePhone::OnConnected(PortIo& io) {
  (void)io;
  frames_ = false;
}

void DownloadModePhone::OnReceived(PortIo& io, std::string_view bytes) {
  if (frames_)
    agent_.OnReceived(io, bytes);
  else
    at_.OnReceived(io, bytes);
}

}  // namespace zr::sim
