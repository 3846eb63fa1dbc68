/*
 * Implements events as a flag plus a list of watchers, one for each wait in progress. The waiting
 * calls all end in the vector form of WaitAny, which registers one condition variable with every
 * event, tests the flags and unregisters. Set raises the flag first and then notifies the
 * registered waiters.
 */
#include "Event.h"

#include <algorithm>

namespace zr::msg {

Event::Event(Reset reset, bool initiallySet, Clock& clock) : reset_(reset), clock_(clock), set_(initiallySet) {}

void Event::Set() {
  std::vector<Watcher> watchers;
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    // Copied so that mutex_ is free before a waiter's mutex is taken: a waiter locks its own mutex
    // first and mutex_ second, and the reverse order here could deadlock.
    watchers = watchers_;
  }
  // Notify under each waiter's own mutex so that the notification cannot fall
  // between its check and its wait.
  for (const auto& w : watchers) {
    std::lock_guard lock(*w.mutex);
    w.cv->notify_all();
  }
}

void Event::ResetEvent() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::TryConsume() {
  if (!set_) return false;
  // An auto-reset event thus satisfies one wait per Set(), and repeated Set() calls before it
  // count once.
  if (reset_ == Reset::Auto) set_ = false;
  return true;
}

void Event::AddWatcher(const Watcher& w) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(w);
}

void Event::RemoveWatcher(const Watcher& w) {
  std::lock_guard lock(mutex_);
  watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(), [&](const Watcher& x) { return x.cv == w.cv; }),
                  watchers_.end());
}

bool Event::Wait(Duration timeout) { return WaitAny({this}, timeout) == 0; }

void Event::WaitForever() { WaitAny({this}, kInfinite); }

int Event::WaitAny(std::initializer_list<Event*> events, Duration timeout) {
  return WaitAny(std::vector<Event*>(events), timeout);
}

int Event::WaitAny(const std::vector<Event*>& events, Duration timeout) {
  if (events.empty()) return -1;
  Clock& clock = events.front()->clock_;
  struct WaitState {
    std::mutex mutex;
    std::condition_variable cv;
  };
  const auto state = std::make_shared<WaitState>();
  std::mutex& waitMutex = state->mutex;
  std::condition_variable& cv = state->cv;
  const Watcher watcher{&waitMutex, &cv, state};
  // Registered before the first check, so a Set() in between is either seen by the check or
  // notifies cv.
  for (Event* e : events) e->AddWatcher(watcher);

  int signalled = -1;
  auto check = [&] {
    // The lowest index wins: if events 1 and 2 are both set, this returns 1 and leaves 2 set.
    for (std::size_t i = 0; i < events.size(); ++i) {
      std::lock_guard lock(events[i]->mutex_);
      if (events[i]->TryConsume()) {
        signalled = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  {
    std::unique_lock lock(waitMutex);
    // Adding kInfinite to Now() would overflow.
    if (timeout == kInfinite) {
      clock.WaitUntil(cv, lock, TimePoint::max(), check);
    } else {
      clock.WaitUntil(cv, lock, clock.Now() + timeout, check);
    }
  }
  for (Event* e : events) e->RemoveWatcher(watcher);
  return signalled;
}

}  // namespace zr::msg
