#pragma once
// Serves a pseudo-terminal under a port name: "<dir>/<NAME>" is a symbolic
// link to the terminal's slave side, where the serial layer finds it for
// the port name NAME. The host's line speed is read from the terminal's
// settings (the master side shares the slave's).

#include "tools/phonesim/PortIo.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zr::sim {

struct TransportOptions {
  std::string deviceDir;  // folder of the link
  std::string portName = "COM7";
  std::uint32_t phoneBaud = 0;  // 0: accept every speed
  // Pacing of the line, 10 bits a byte at this rate, both ways: what one
  // side sends reaches the other once its last byte would have crossed the
  // line (the phone's bytes in pieces of about 10 ms of line time). 0 sends
  // and delivers at once.
  std::uint32_t paceBitsPerSecond = 0;
  // Paces at the speed the host has set on its side instead (115,200 during
  // the AT dialogue, 460,800 after the switch), as a real line does.
  bool paceAtHostSpeed = false;
  // An FTDI USB adapter between the phone and the host: what the phone
  // sends is held until a USB packet's 62 bytes have gathered or this much
  // time has passed since the first byte held (the chip's latency timer:
  // 16 ms by default, 1 ms with the low-latency flag). 0: no adapter.
  std::chrono::milliseconds usbLatency{0};
};

// The payload of one FTDI USB packet (64 bytes less two status bytes).
inline constexpr std::size_t kUsbPacketPayload = 62;

class PtyTransport final : public PortIo {
 public:
  explicit PtyTransport(TransportOptions options, PhoneBehaviour* behaviour = nullptr);
  ~PtyTransport() override;
  PtyTransport(const PtyTransport&) = delete;
  PtyTransport& operator=(const PtyTransport&) = delete;

  // Creates the terminal and the link and starts serving. False with a
  // message when the terminal or the link cannot be made.
  [[nodiscard]] bool Start(std::string& error);
  // Removes the link, closes the terminal and ends the thread.
  void Stop();

  // Swaps the behaviour (takes effect for the next bytes received).
  void SetBehaviour(PhoneBehaviour* behaviour);

  std::string LinkPath() const;
  bool Present() const { return present_.load(); }
  // Bytes that arrived at a speed other than the phone's.
  std::size_t IgnoredBytes() const { return ignored_.load(); }
  // Counts the port's appearances (1 after Start, +1 per come-back).
  int Connections() const { return connections_.load(); }

  // PortIo
  void Send(std::string_view bytes) override;
  void HangUp(Millis comeBackAfter) override;
  void SetPhoneBaud(std::uint32_t baud) override;
  std::uint32_t PhoneBaud() const override { return phoneBaud_.load(); }
  std::uint32_t HostBaud() const override;
  void After(Millis delay, std::function<void()> task) override;
  // Stops the terminal's output towards us (the host's writes block) until
  // the phone is ready again.
  void HoldInput(Millis busy) override;

 private:
  using SteadyClock = std::chrono::steady_clock;

  [[nodiscard]] bool OpenTerminal(std::string& error);  // requires the thread not running or on it
  void CloseTerminal();
  void Run();
  PhoneBehaviour* Behaviour();
  void ReceiveFromHost();
  void DeliverDueInput(SteadyClock::time_point now);
  // The pacing rate now (0: unpaced).
  std::uint32_t PaceRate() const;
  void FlushOutput(SteadyClock::time_point now);
  // Passes on what the simulated adapter holds: whole packets at once, the
  // rest when its latency timer runs out.
  void FlushAdapter(SteadyClock::time_point now);
  bool AdapterEmpty() const { return adapterHeld_.empty() && adapterOut_.empty(); }  // requires mutex_
  void RunDueTasks(SteadyClock::time_point now);
  // Lets the host write again once a hold has run out.
  void ReleaseDueHold(SteadyClock::time_point now);
  // How long the loop may sleep: until the next due step, or without end.
  std::optional<timespec> PollTimeout(SteadyClock::time_point now);
  void Wake();

  const TransportOptions options_;
  std::atomic<std::uint32_t> phoneBaud_;
  std::atomic<bool> present_{false};
  std::atomic<std::size_t> ignored_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> master_{-1};
  int slave_ = -1;  // kept open so the master never sees a hang-up of its own
  int wake_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  PhoneBehaviour* behaviour_;
  std::string output_;
  // Paced: the first `onLine_` bytes of output_ are on the line and reach
  // the host at onLineUntil_.
  std::size_t onLine_ = 0;
  SteadyClock::time_point onLineUntil_{};
  SteadyClock::time_point lastSent_{};  // the latest Send
  std::string adapterHeld_;             // in the simulated adapter, waiting for a packet to fill or the timer
  SteadyClock::time_point adapterHeldSince_{};
  std::string adapterOut_;  // passed on by the adapter, not yet taken by the terminal
  // Host bytes on their way to the phone while the line is paced, with the
  // time their last byte arrives.
  std::deque<std::pair<SteadyClock::time_point, std::string>> input_;
  SteadyClock::time_point inputFree_{};
  std::multimap<SteadyClock::time_point, std::function<void()>> tasks_;
  bool hangUpRequested_ = false;
  Millis comeBackAfter_{0};
  SteadyClock::time_point comeBackAt_{};
  bool comeBackPending_ = false;
  bool holding_ = false;
  SteadyClock::time_point holdUntil_{};
  bool stop_ = false;
};

}  // namespace zr::sim
