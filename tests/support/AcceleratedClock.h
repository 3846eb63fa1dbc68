#pragma once
// A clock for end-to-end tests with real threads and real I/O: it follows
// the real clock at a rate the test can raise while nothing but a time-out
// is awaited (a phone that stopped answering), so that ten-second timers
// pass in a fraction of a second without a test advancing time by hand.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/messages/Clock.h"

namespace zr::testing {

class AcceleratedClock final : public msg::Clock {
 public:
  AcceleratedClock() : realBase_(std::chrono::steady_clock::now()), base_(realBase_) {}

  msg::TimePoint Now() const override {
    std::lock_guard lock(mutex_);
    return NowLocked();
  }

  // From now on virtual time runs `rate` times as fast as real time.
  void SetRate(int rate) {
    {
      std::lock_guard lock(mutex_);
      base_ = NowLocked();
      realBase_ = std::chrono::steady_clock::now();
      rate_ = std::max(1, rate);
    }
  }

  void SleepFor(msg::Duration d) override {
    const auto until = Now() + d;
    while (Now() < until) std::this_thread::sleep_for(kSlice);
  }

  // Waits in short real-time slices so that a change of rate takes effect
  // at once.
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    while (!done()) {
      if (Now() >= deadline) return done();
      cv.wait_for(lock, kSlice);
    }
    return true;
  }

  // Time never jumps, so nobody needs waking.
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}

 private:
  static constexpr std::chrono::milliseconds kSlice{2};

  msg::TimePoint NowLocked() const { return base_ + (std::chrono::steady_clock::now() - realBase_) * rate_; }

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point realBase_;
  msg::TimePoint base_;
  int rate_ = 1;
};

}  // namespace zr::testing
