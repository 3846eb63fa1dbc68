#pragma once
// What a simulated phone sees of its serial line, and what it can do on it.
// A behaviour (an AT command interpreter, a download agent, ...) implements
// PhoneBehaviour; the transport calls it on its own thread and hands it a
// PortIo for answers and for line events (hang-up, speed change).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zr::sim {

using Millis = std::chrono::milliseconds;

class PortIo {
 public:
  virtual ~PortIo() = default;

  // Queues bytes for the host, in order (paced if the transport paces).
  virtual void Send(std::string_view bytes) = 0;

  // Once everything queued has gone out, the port vanishes (link removed,
  // line closed). With comeBackAfter >= 0 it reappears under the same name
  // after that delay; with kStayAway it stays gone.
  static constexpr Millis kStayAway{-1};
  virtual void HangUp(Millis comeBackAfter) = 0;

  // The phone's own line speed; bytes the host sends at another speed are
  // ignored. 0 accepts every speed.
  virtual void SetPhoneBaud(std::uint32_t baud) = 0;
  virtual std::uint32_t PhoneBaud() const = 0;

  // The speed the host configured on its side (0 while the port is gone).
  virtual std::uint32_t HostBaud() const = 0;

  // Runs `task` on the transport thread after `delay` (dropped when the
  // transport stops first).
  virtual void After(Millis delay, std::function<void()> task) = 0;

  // The phone is busy for `busy` more (after what it is busy with already):
  // the host's writes stall meanwhile, as a USB device that refuses data
  // makes them. Bytes already on their way still arrive. A line without
  // flow control ignores it.
  virtual void HoldInput(Millis busy) { (void)busy; }
};

class PhoneBehaviour {
 public:
  virtual ~PhoneBehaviour() = default;

  // The port has appeared (at start and after each come-back).
  virtual void OnConnected(PortIo& io) { (void)io; }

  // Bytes from the host, received at the phone's speed.
  virtual void OnReceived(PortIo& io, std::string_view bytes) = 0;
};

}  // namespace zr::sim
