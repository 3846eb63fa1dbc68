#pragma once
// The system clock run faster: `rate` seconds pass for every real second.
// zrtool's legacy path uses it when ZR_LEGACY_CLOCK_RATE is set, so that the
// test suites run the path's long fixed waits (seconds each) against a
// simulated phone in a fraction of the time; the phone's own times are then
// given shortened to match.

#include "platform/messages/Clock.h"

#include <chrono>
#include <thread>

namespace zr::tool {

class ScaledClock final : public msg::Clock {
 public:
  explicit ScaledClock(int rate) : rate_(rate < 1 ? 1 : rate), start_(std::chrono::steady_clock::now()) {}

  msg::TimePoint Now() const override { return start_ + (std::chrono::steady_clock::now() - start_) * rate_; }
  void SleepFor(msg::Duration d) override { std::this_thread::sleep_for(d / rate_); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    while (!done()) {
      const msg::TimePoint now = Now();
      if (now >= deadline) return done();
      cv.wait_for(lock, (deadline - now) / rate_);
    }
    return true;
  }
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}

  // The rate ZR_LEGACY_CLOCK_RATE asks for; 1 without it or with a bad value.
  static int RateFromEnvironment();

 private:
  const int rate_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace zr::tool
