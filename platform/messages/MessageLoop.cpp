#include "MessageLoop.h"

#include <algorithm>
#include <cassert>
#include <future>
#include <limits>
#include <vector>

namespace zr::msg {

namespace detail {

// The part of a window that handles may outlive: messages reach the window
// only while `window` is set.
struct WindowCore {
  std::mutex mutex;  // guards `window` and `loop` against cross-thread readers
  Window* window = nullptr;
  MessageLoop* loop = nullptr;

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    Window* target;
    {
      std::lock_guard lock(mutex);
      target = window;
    }
    return target ? target->WindowProc(msg, w, l) : 0;
  }
};

struct SentCall {
  std::weak_ptr<WindowCore> window;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  MessageLoop* callerLoop;  // null when the sending thread has no loop
  // Completion; guarded by callerLoop's mutex, or by `mutex` without one.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
};

}  // namespace detail

namespace {
thread_local MessageLoop* t_currentLoop = nullptr;
constexpr Duration kMinimumTimerInterval = std::chrono::milliseconds(10);

std::shared_ptr<detail::WindowCore> Lock(const std::weak_ptr<detail::WindowCore>& w) { return w.lock(); }
}  // namespace

struct Access {
  static std::shared_ptr<detail::WindowCore> Core(const HWND& h) { return h.core_.lock(); }
};

// ---------------------------------------------------------------- Window

Window::Window(MessageLoop& loop) : loop_(loop), core_(std::make_shared<detail::WindowCore>()) {
  core_->window = this;
  core_->loop = &loop;
}

Window::~Window() { DestroyWindow(); }

void Window::DestroyWindow() {
  if (!core_) return;
  MessageLoop* loop;
  {
    std::lock_guard lock(core_->mutex);
    core_->window = nullptr;
    loop = core_->loop;
    core_->loop = nullptr;
  }
  if (loop) loop->DropWindow(core_.get());
  core_.reset();
}

// ---------------------------------------------------------------- free functions

namespace {

// Runs `f(loop)` with the window's loop while the window cannot detach.
template <typename F>
bool WithLoop(const HWND& window, F&& f) {
  auto core = Access::Core(window);
  if (!core) return false;
  std::lock_guard lock(core->mutex);
  if (!core->loop || !core->window) return false;
  f(*core->loop, core);
  return true;
}

}  // namespace

bool PostMessage(const HWND& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return WithLoop(window, [&](MessageLoop& loop, const std::shared_ptr<detail::WindowCore>& core) {
    loop.Enqueue({{}, core, msg, wParam, lParam});
  });
}

LRESULT SendMessage(const HWND& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto core = Access::Core(window);
  if (!core) return 0;
  MessageLoop* targetLoop;
  {
    std::lock_guard lock(core->mutex);
    targetLoop = core->window ? core->loop : nullptr;
  }
  if (!targetLoop) return 0;
  if (targetLoop->IsOwnerThread()) return core->Dispatch(msg, wParam, lParam);

  auto call = std::make_shared<detail::SentCall>();
  call->window = core;
  call->msg = msg;
  call->wParam = wParam;
  call->lParam = lParam;
  call->callerLoop = MessageLoop::Current();
  const bool queued =
      WithLoop(window, [&](MessageLoop& loop, const std::shared_ptr<detail::WindowCore>&) { loop.EnqueueSent(call); });
  if (!queued) return 0;
  core.reset();  // the window may go away while we wait

  if (call->callerLoop) {
    call->callerLoop->WaitForSentCall(call);
  } else {
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, [&] { return call->done; });
  }
  return call->result;
}

UINT_PTR SetTimer(const HWND& window, UINT_PTR id, std::uint32_t elapseMs) {
  const bool ok = WithLoop(window, [&](MessageLoop& loop, const std::shared_ptr<detail::WindowCore>& core) {
    loop.ArmTimer(core, id, std::max<Duration>(std::chrono::milliseconds(elapseMs), kMinimumTimerInterval));
  });
  return ok ? id : 0;
}

bool KillTimer(const HWND& window, UINT_PTR id) {
  bool killed = false;
  WithLoop(window, [&](MessageLoop& loop, const std::shared_ptr<detail::WindowCore>& core) {
    killed = loop.DisarmTimer(core.get(), id);
  });
  return killed;
}

// ---------------------------------------------------------------- MessageLoop

MessageLoop::MessageLoop(Clock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {
  t_currentLoop = this;
  waker_ = clock_.AddWaker([this] {
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = wakeHook_;
    }
    if (hook) hook();
  });
}

MessageLoop::~MessageLoop() {
  clock_.RemoveWaker(waker_);
  std::deque<std::shared_ptr<detail::SentCall>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(sent_);
    posted_.clear();
    timers_.clear();
  }
  for (auto& call : pending) CompleteCall(*call, 0);
  if (t_currentLoop == this) t_currentLoop = nullptr;
}

MessageLoop* MessageLoop::Current() { return t_currentLoop; }

void MessageLoop::SetWakeHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  wakeHook_ = std::move(hook);
}

// Runs `change` on the queue and wakes the loop in one critical section:
// once a poster lets go of the mutex it never touches this loop again, so
// the owner may destroy the loop as soon as it has seen the work. The GUI
// wake hook runs afterwards and must therefore outlive the loop's posters.
template <typename Change>
void MessageLoop::ChangeAndWake(Change&& change) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    change();
    cv_.notify_all();
    hook = wakeHook_;
  }
  if (hook) hook();
}

void MessageLoop::Enqueue(Posted p) {
  ChangeAndWake([&] { posted_.push_back(std::move(p)); });
}

void MessageLoop::PostTask(std::function<void()> task) { Enqueue({std::move(task), {}, WM_NULL, 0, 0}); }

bool MessageLoop::InvokeSync(const std::function<void()>& task) {
  if (IsOwnerThread()) {
    task();
    return true;
  }
  // A task travels as a sent call to no window; see HandleSentCalls.
  auto call = std::make_shared<detail::SentCall>();
  auto ran = std::make_shared<bool>(false);
  auto holder = std::make_shared<std::function<void()>>([&task, ran] {
    task();
    *ran = true;
  });
  call->msg = WM_NULL;
  call->lParam = reinterpret_cast<LPARAM>(holder.get());
  call->callerLoop = Current();
  EnqueueSent(call);
  if (call->callerLoop) {
    call->callerLoop->WaitForSentCall(call);
  } else {
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, [&] { return call->done; });
  }
  return *ran;
}

void MessageLoop::EnqueueSent(const std::shared_ptr<detail::SentCall>& call) {
  bool accepted = false;
  ChangeAndWake([&] {
    accepted = !quit_;
    if (accepted) sent_.push_back(call);
  });
  if (!accepted) CompleteCall(*call, 0);
}

void MessageLoop::ArmTimer(const std::shared_ptr<detail::WindowCore>& w, UINT_PTR id, Duration interval) {
  ChangeAndWake([&] { timers_[{w.get(), id}] = Timer{w, interval, clock_.Now() + interval}; });
}

bool MessageLoop::DisarmTimer(const detail::WindowCore* w, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  // A WM_TIMER already queued for this timer stays queued, as it would on
  // Windows; expiries are not queued ahead, so none is pending here.
  return timers_.erase({w, id}) > 0;
}

void MessageLoop::DropWindow(const detail::WindowCore* w) {
  std::vector<std::shared_ptr<detail::SentCall>> unanswered;
  {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
      it = it->first.first == w ? timers_.erase(it) : std::next(it);
    }
    // Calls sent to it are answered 0 now rather than when their turn comes:
    // the owner may be about to join the sender's thread without handling
    // its queue again (a window closed while its engine sends it a message).
    for (auto it = sent_.begin(); it != sent_.end();) {
      if ((*it)->window.lock().get() == w) {
        unanswered.push_back(*it);
        it = sent_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Posted messages to it find an empty core and are dropped when their
  // turn comes.
  for (const auto& call : unanswered) CompleteCall(*call, 0);
}

void MessageLoop::Quit(int code) {
  ChangeAndWake([&] {
    quit_ = true;
    quitCode_ = code;
  });
}

bool MessageLoop::QuitRequested() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

std::optional<TimePoint> MessageLoop::NextTimerDue() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return NextDueLocked();
}

TimePoint MessageLoop::NextDueLocked() const {
  TimePoint next = TimePoint::max();
  for (const auto& [key, t] : timers_) next = std::min(next, t.due);
  return next;
}

bool MessageLoop::HasWorkLocked() const {
  return !sent_.empty() || !posted_.empty() || (!timers_.empty() && NextDueLocked() <= clock_.Now());
}

void MessageLoop::CompleteCall(detail::SentCall& call, LRESULT result) {
  if (MessageLoop* caller = call.callerLoop) {
    // The caller checks `done` only while holding its loop's mutex, so it
    // cannot return (and its loop cannot go away) before we let go of it.
    std::lock_guard loopLock(caller->mutex_);
    {
      std::lock_guard lock(call.mutex);
      call.result = result;
      call.done = true;
    }
    caller->cv_.notify_all();
    return;
  }
  std::lock_guard lock(call.mutex);
  call.result = result;
  call.done = true;
  call.cv.notify_all();
}

bool MessageLoop::HandleSentCalls(std::unique_lock<std::mutex>& lock) {
  if (sent_.empty()) return false;
  auto call = sent_.front();
  sent_.pop_front();
  lock.unlock();
  LRESULT result = 0;
  if (auto core = Lock(call->window)) {
    result = core->Dispatch(call->msg, call->wParam, call->lParam);
  } else if (call->msg == WM_NULL && call->lParam) {
    (*reinterpret_cast<std::function<void()>*>(call->lParam))();
  }
  CompleteCall(*call, result);
  lock.lock();
  return true;
}

bool MessageLoop::DispatchOne(std::unique_lock<std::mutex>& lock) {
  if (HandleSentCalls(lock)) return true;
  if (!posted_.empty()) {
    Posted p = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    if (p.task) {
      p.task();
    } else if (auto core = Lock(p.window)) {
      core->Dispatch(p.msg, p.wParam, p.lParam);
    }
    lock.lock();
    return true;
  }
  // Timers expire only when no message is waiting, like WM_TIMER.
  const TimePoint now = clock_.Now();
  for (auto& [key, timer] : timers_) {
    if (timer.due > now) continue;
    timer.due = now + timer.interval;
    auto core = timer.window.lock();
    const UINT_PTR id = key.second;
    lock.unlock();
    if (core) core->Dispatch(WM_TIMER, id, 0);
    lock.lock();
    return true;  // the table may have changed while unlocked
  }
  return false;
}

std::size_t MessageLoop::ProcessPending(PendingScope scope) {
  std::unique_lock lock(mutex_);
  std::size_t handled = 0;
  std::size_t messages = 0;
  const std::size_t budget =
      scope == PendingScope::QueuedAtEntry ? sent_.size() + posted_.size() : std::numeric_limits<std::size_t>::max();
  // Each timer fires at most once per call, so a short periodic timer cannot
  // keep this from returning.
  const TimePoint start = clock_.Now();
  while (true) {
    if (!sent_.empty() || !posted_.empty()) {
      if (messages == budget) break;  // the rest came later and has woken the loop again
      DispatchOne(lock);
      ++messages;
      ++handled;
      continue;
    }
    bool fired = false;
    for (auto& [key, timer] : timers_) {
      if (timer.due > start || timer.due > clock_.Now()) continue;
      timer.due = clock_.Now() + timer.interval;
      auto core = timer.window.lock();
      const UINT_PTR id = key.second;
      lock.unlock();
      if (core) core->Dispatch(WM_TIMER, id, 0);
      lock.lock();
      fired = true;
      ++handled;
      break;
    }
    if (!fired) break;
  }
  return handled;
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, TimePoint deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) return true;
    if (quit_) return false;
    if (DispatchOne(lock)) continue;
    if (clock_.Now() >= deadline) return false;
    const TimePoint wakeAt = std::min(deadline, NextDueLocked());
    clock_.WaitUntil(cv_, lock, wakeAt, [&] { return HasWorkLocked() || quit_; });
  }
}

int MessageLoop::Run() {
  RunUntil([] { return false; });
  std::lock_guard lock(mutex_);
  return quitCode_;
}

void MessageLoop::WaitForSentCall(const std::shared_ptr<detail::SentCall>& call) {
  // Handle calls sent to this thread's windows while waiting, so that two
  // threads sending to each other do not deadlock.
  std::unique_lock lock(mutex_);
  while (true) {
    {
      std::lock_guard callLock(call->mutex);
      if (call->done) return;
    }
    if (HandleSentCalls(lock)) continue;
    cv_.wait(lock, [&] {
      std::lock_guard callLock(call->mutex);
      return call->done || !sent_.empty();
    });
  }
}

}  // namespace zr::msg
