#include "Clock.h"

#include <thread>

namespace zr::msg {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void SleepFor(Duration d) override { std::this_thread::sleep_for(d); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 const std::function<bool()>& done) override {
    if (deadline == TimePoint::max()) {
      cv.wait(lock, done);
      return true;
    }
    return cv.wait_until(lock, deadline, done);
  }
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

// Virtual time starts well away from zero so that "deadline = now - x" never
// underflows in callers.
ManualClock::ManualClock() : now_(TimePoint{} + std::chrono::hours(1)) {}

TimePoint ManualClock::Now() const {
  std::lock_guard lock(timeMutex_);
  return now_;
}

void ManualClock::SleepFor(Duration d) {
  std::unique_lock lock(timeMutex_);
  const TimePoint until = now_ + d;
  timeChanged_.wait(lock, [&] { return now_ >= until; });
}

bool ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                            const std::function<bool()>& done) {
  // The waker must take the caller's mutex before notifying, or a notify
  // could slip in between the deadline check and the wait. Registering while
  // holding the caller's lock would invert the lock order with Advance(), so
  // register with the lock released.
  std::mutex* callerMutex = lock.mutex();
  lock.unlock();
  const WakerId id = AddWaker([&cv, callerMutex] {
    std::lock_guard guard(*callerMutex);
    cv.notify_all();
  });
  lock.lock();
  bool result;
  while (true) {
    if (done()) {
      result = true;
      break;
    }
    if (Now() >= deadline) {
      result = false;
      break;
    }
    cv.wait(lock);
  }
  lock.unlock();
  RemoveWaker(id);
  lock.lock();
  return result;
}

Clock::WakerId ManualClock::AddWaker(std::function<void()> wake) {
  std::lock_guard lock(wakersMutex_);
  const WakerId id = nextWaker_++;
  wakers_.emplace(id, std::move(wake));
  return id;
}

void ManualClock::RemoveWaker(WakerId id) {
  std::lock_guard lock(wakersMutex_);
  wakers_.erase(id);
}

void ManualClock::Advance(Duration d) {
  {
    std::lock_guard lock(timeMutex_);
    now_ += d;
  }
  timeChanged_.notify_all();
  WakeAll();
}

void ManualClock::WakeAll() {
  std::lock_guard lock(wakersMutex_);
  for (auto& [id, wake] : wakers_) wake();
}

}  // namespace zr::msg
