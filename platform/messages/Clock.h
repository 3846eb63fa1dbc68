#pragma once
// Time source of timers, sleeps and time-outs. Programs use the system clock;
// tests use a ManualClock so that long time-outs pass without sleeping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace zr::msg {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void SleepFor(Duration d) = 0;

  // Blocks on `cv` (with `lock` held on entry and exit) until `done()` or
  // until Now() reaches `deadline`. Returns done(). `cv` must be notified by
  // whoever makes done() true; time moving is the clock's business.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                         const std::function<bool()>& done) = 0;

  // Called when time jumps (never by the system clock). The callback must
  // not call back into the clock's waker registry.
  using WakerId = std::uint64_t;
  virtual WakerId AddWaker(std::function<void()> wake) = 0;
  virtual void RemoveWaker(WakerId id) = 0;

  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration timeout,
               const std::function<bool()>& done) {
    return WaitUntil(cv, lock, Now() + timeout, done);
  }
};

// The real monotonic clock.
Clock& SystemClock();

// Virtual time that only moves when Advance() is called.
class ManualClock final : public Clock {
 public:
  ManualClock();
  TimePoint Now() const override;
  void SleepFor(Duration d) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 const std::function<bool()>& done) override;
  WakerId AddWaker(std::function<void()> wake) override;
  void RemoveWaker(WakerId id) override;

  // Moves time forward and wakes every waiter and message loop.
  void Advance(Duration d);

 private:
  void WakeAll();

  mutable std::mutex timeMutex_;
  std::condition_variable timeChanged_;
  TimePoint now_;

  std::mutex wakersMutex_;
  std::map<WakerId, std::function<void()>> wakers_;
  WakerId nextWaker_ = 1;
};

}  // namespace zr::msg
