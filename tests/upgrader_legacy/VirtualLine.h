/*
 * Joins host and phone by direct calls, with one string as the phone-to-host buffer and a clock
 * that jumps instead of waiting. Host writes go straight into the phone's OnReceived, and its
 * answers collect through Send until the host reads them. Each hang-up raises a generation number;
 * a handle keeps the number it was opened under, so it stays dead after the port returns and the
 * host must open a new one. Clock and phone are held by reference and scheduled tasks capture the
 * line, so the line must outlive its pending tasks.
 */
#pragma once
// A simulated phone served in-process on virtual time: the host side is a
// platform::SerialDevice (what the legacy line opens), the phone side a
// sim::PortIo. Time moves only when the host waits (SleepFor) or writes
// while the phone refuses bytes, and the phone's delayed steps (restarts,
// the port coming back) run as virtual time reaches them. One thread only.

#include "platform/messages/Clock.h"
#include "platform/serial/SerialDevice.h"
#include "tools/phonesim/PortIo.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zr::testing {

// Virtual time that a sleeper moves forward itself.
class SteppingClock final : public msg::Clock {
 public:
  msg::TimePoint Now() const override { return now_; }
  void SleepFor(msg::Duration d) override { AdvanceTo(now_ + d); }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    // Nothing blocks here: unless done() already holds, the whole wait passes at once, and tasks
    // run on the way may make it true. Even then the clock ends at the deadline, not at the moment
    // done() changed.
    if (!done()) AdvanceTo(deadline);
    return done();
  }
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}

  // Tasks for the same moment run in the order they were added, as a multimap keeps equal keys in
  // insertion order.
  void Schedule(msg::TimePoint at, std::function<void()> task) { tasks_.emplace(at, std::move(task)); }

  // Moves to `until`, running every task due on the way in time order.
  void AdvanceTo(msg::TimePoint until) {
    while (!tasks_.empty() && tasks_.begin()->first <= until) {
      // The task is moved out and erased before it runs, since it may schedule others. With tasks
      // at 10 and 20 ms and `until` at 25, now_ steps through 10, 20 and 25; a task that the first
      // one adds for 15 also runs in this call.
      auto task = std::move(tasks_.begin()->second);
      // Taking the maximum keeps time from running backwards when a task was scheduled for a
      // moment already past.
      now_ = std::max(now_, tasks_.begin()->first);
      tasks_.erase(tasks_.begin());
      task();
    }
    now_ = std::max(now_, until);
  }

  msg::Duration Elapsed() const { return now_ - start_; }

 private:
  // Starting an hour after the epoch puts a default TimePoint in the past, so an unset holdUntil_
  // delays no write.
  msg::TimePoint start_ = msg::TimePoint{} + std::chrono::hours(1);
  msg::TimePoint now_ = start_;
  std::multimap<msg::TimePoint, std::function<void()>> tasks_;
};

class VirtualLine final : public sim::PortIo {
 public:
  VirtualLine(SteppingClock& clock, sim::PhoneBehaviour& phone) : clock_(clock), phone_(phone) {
    phone_.OnConnected(*this);
  }

  // The host's opener: a new handle while the port is there.
  std::unique_ptr<platform::SerialDevice> Open(std::uint32_t& error);
  int Opens() const { return opens_; }
  bool Present() const { return present_; }

  // PortIo
  void Send(std::string_view bytes) override {
    if (present_) toHost_.append(bytes);
  }
  // Unread bytes are lost and open handles go stale. A negative delay means the port does not come
  // back by itself; a delay of zero still goes through the clock, so the port returns at the next
  // advance. Tasks queued through After stay queued.
  void HangUp(sim::Millis comeBackAfter) override {
    present_ = false;
    ++generation_;
    toHost_.clear();
    holdUntil_ = {};
    if (comeBackAfter < sim::Millis(0)) return;
    clock_.Schedule(clock_.Now() + comeBackAfter, [this] {
      present_ = true;
      phone_.OnConnected(*this);
    });
  }
  void SetPhoneBaud(std::uint32_t) override {}
  std::uint32_t PhoneBaud() const override { return 115200; }
  std::uint32_t HostBaud() const override { return present_ ? 115200 : 0; }
  void After(sim::Millis delay, std::function<void()> task) override {
    clock_.Schedule(clock_.Now() + delay, std::move(task));
  }
  // Holds add up: 50 ms asked for at 100 ends at 150, and another 50 asked for at 120 ends at 200.
  void HoldInput(sim::Millis busy) override { holdUntil_ = std::max(holdUntil_, clock_.Now()) + busy; }

 private:
  class Port;
  SteppingClock& clock_;
  sim::PhoneBehaviour& phone_;
  bool present_ = true;
  int generation_ = 0;
  int opens_ = 0;
  std::string toHost_;
  msg::TimePoint holdUntil_{};
};

class VirtualLine::Port final : public platform::SerialDevice {
 public:
  Port(VirtualLine& line) : line_(line), generation_(line.generation_) {}

  std::uint32_t GetSettings(platform::LineSettings& settings) override {
    settings = settings_;
    return Check();
  }
  std::uint32_t SetSettings(const platform::LineSettings& settings) override {
    settings_ = settings;
    return Check();
  }
  std::uint32_t SetEventMask(std::uint32_t) override { return Check(); }
  std::uint32_t WaitEvent(std::uint32_t& events) override {
    events = 0;
    return Check();
  }
  std::uint32_t QueuedBytes(std::size_t& count) override {
    count = line_.toHost_.size();
    return Check();
  }
  // Does not wait for data: an empty queue gives success with `read` at 0.
  std::uint32_t Read(void* buffer, std::size_t size, std::size_t& read) override {
    read = 0;
    if (const auto error = Check()) return error;
    read = std::min(size, line_.toHost_.size());
    std::copy_n(line_.toHost_.data(), read, static_cast<char*>(buffer));
    line_.toHost_.erase(0, read);
    return platform::kErrorSuccess;
  }
  std::uint32_t Write(const void* buffer, std::size_t size, std::size_t& written,
                      const std::function<bool()>& = {}) override {
    written = 0;
    if (const auto error = Check()) return error;
    // A busy phone takes nothing: the write waits until it is ready.
    if (line_.holdUntil_ > line_.clock_.Now()) line_.clock_.AdvanceTo(line_.holdUntil_);
    // Advancing the clock ran the phone's due tasks, and one of them may have hung up, so the
    // handle is checked again before the bytes are delivered.
    if (const auto error = Check()) return error;
    written = size;
    // The phone reacts inside this call: its answer may already be queued, or the port gone, when
    // the write reports success.
    line_.phone_.OnReceived(line_, std::string_view(static_cast<const char*>(buffer), size));
    return platform::kErrorSuccess;
  }
  std::uint32_t Purge() override {
    if (const auto error = Check()) return error;
    line_.toHost_.clear();
    return platform::kErrorSuccess;
  }
  void CancelIo() override {}
  std::uint32_t GetModemStatus(std::uint32_t& status) override {
    status = platform::kModemDsrOn | platform::kModemCtsOn;
    return Check();
  }
  std::uint32_t SetDtr(bool) override { return Check(); }
  void Close() override { closed_ = true; }

 private:
  std::uint32_t Check() const {
    // A closed handle reports itself as invalid even if the port has also gone; a stale one is
    // denied access.
    if (closed_) return platform::kErrorInvalidHandle;
    return generation_ == line_.generation_ ? platform::kErrorSuccess : platform::kErrorAccessDenied;
  }

  VirtualLine& line_;
  const int generation_;
  platform::LineSettings settings_;
  bool closed_ = false;
};

inline std::unique_ptr<platform::SerialDevice> VirtualLine::Open(std::uint32_t& error) {
  error = present_ ? platform::kErrorSuccess : platform::kErrorFileNotFound;
  if (!present_) return nullptr;
  ++opens_;
  return std::make_unique<Port>(*this);
}

}  // namespace zr::testing
