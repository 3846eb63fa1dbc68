#pragma once
// Manual- and auto-reset events with time-outs on a Clock, and a wait for
// the first of several events.

#include "Clock.h"

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace zr::msg {

class Event {
 public:
  enum class Reset { Manual, Auto };
  explicit Event(Reset reset = Reset::Manual, bool initiallySet = false, Clock& clock = SystemClock());
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  bool IsSet() const;

  // True when the event was set within the time-out (an auto-reset event is
  // then cleared again).
  bool Wait(Duration timeout);
  void WaitForever();

  Clock& clock() const { return clock_; }

  // Waits until any of `events` is set. Returns its index, or -1 on time-out.
  // All events must share one clock.
  static int WaitAny(std::initializer_list<Event*> events, Duration timeout);
  static int WaitAny(const std::vector<Event*>& events, Duration timeout);
  static constexpr Duration kInfinite = Duration::max();

 private:
  struct Watcher {
    std::mutex* mutex;
    std::condition_variable* cv;
    // Keeps the waiter's mutex and cv alive while a Set() that copied this
    // watcher still notifies it after the waiter has returned.
    std::shared_ptr<void> keepAlive;
  };
  bool TryConsume();  // requires mutex_
  void AddWatcher(const Watcher& w);
  void RemoveWatcher(const Watcher& w);

  const Reset reset_;
  Clock& clock_;
  mutable std::mutex mutex_;
  bool set_;
  std::vector<Watcher> watchers_;
};

}  // namespace zr::msg
