#pragma once
// The message queue and timer table of one thread.

#include "Clock.h"
#include "Messages.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zr::msg {

namespace detail {
struct SentCall;
}

class MessageLoop {
 public:
  // The loop belongs to the thread that constructs it.
  explicit MessageLoop(Clock& clock = SystemClock());
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Handles messages and timers until Quit(). Returns the quit code.
  int Run();

  // How much one ProcessPending() call takes on.
  enum class PendingScope {
    UntilEmpty,     // also what handlers queue meanwhile (tests driving a loop step by step)
    QueuedAtEntry,  // only what was queued when the call began; later messages
                    // wait for their own wake-up, so a thread that keeps posting
                    // cannot hold a GUI toolkit's event loop (input, painting) up
  };

  // Handles what is due now, without blocking. Returns the number of
  // messages handled. For tests that drive a loop step by step, and for a
  // GUI toolkit that wakes the loop from its own event loop.
  std::size_t ProcessPending(PendingScope scope = PendingScope::UntilEmpty);

  // Handles messages until `done()` or until the clock reaches `deadline`.
  bool RunUntil(const std::function<bool()>& done, TimePoint deadline = TimePoint::max());

  // Queues a function to run on the loop's thread, in order with messages.
  void PostTask(std::function<void()> task);
  // Runs a function on the loop's thread and waits for it (runs at once on
  // the owner thread). Returns false when the loop ended before running it.
  bool InvokeSync(const std::function<void()>& task);

  // Ends Run() (callable from any thread).
  void Quit(int code = 0);
  bool QuitRequested() const;

  Clock& clock() const { return clock_; }
  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // The earliest timer deadline, if any timer is armed.
  std::optional<TimePoint> NextTimerDue() const;

  // Called from any thread whenever work arrives; lets a GUI event loop
  // schedule ProcessPending() on its own thread.
  void SetWakeHook(std::function<void()> hook);

  // The loop of the calling thread, if it has one.
  static MessageLoop* Current();

 private:
  friend struct detail::WindowCore;
  friend class Window;
  friend bool PostMessage(const HWND&, UINT, WPARAM, LPARAM);
  friend LRESULT SendMessage(const HWND&, UINT, WPARAM, LPARAM);
  friend UINT_PTR SetTimer(const HWND&, UINT_PTR, std::uint32_t);
  friend bool KillTimer(const HWND&, UINT_PTR);

  struct Posted {
    std::function<void()> task;  // set for PostTask; then window is empty
    std::weak_ptr<detail::WindowCore> window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  struct Timer {
    std::weak_ptr<detail::WindowCore> window;
    Duration interval;
    TimePoint due;
  };
  using TimerKey = std::pair<const detail::WindowCore*, UINT_PTR>;

  void Enqueue(Posted p);
  void EnqueueSent(const std::shared_ptr<detail::SentCall>& call);
  void ArmTimer(const std::shared_ptr<detail::WindowCore>& w, UINT_PTR id, Duration interval);
  bool DisarmTimer(const detail::WindowCore* w, UINT_PTR id);
  void DropWindow(const detail::WindowCore* w);
  template <typename Change>
  void ChangeAndWake(Change&& change);

  // One step: handles one sent call, or one posted message, or fires due
  // timers. Requires `lock` held; releases it while dispatching.
  bool DispatchOne(std::unique_lock<std::mutex>& lock);
  bool HandleSentCalls(std::unique_lock<std::mutex>& lock);
  bool HasWorkLocked() const;
  TimePoint NextDueLocked() const;

  static void CompleteCall(detail::SentCall& call, LRESULT result);
  // Waits (handling sent calls) until `call` is done.
  void WaitForSentCall(const std::shared_ptr<detail::SentCall>& call);

  Clock& clock_;
  const std::thread::id owner_;
  Clock::WakerId waker_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Posted> posted_;
  std::deque<std::shared_ptr<detail::SentCall>> sent_;
  std::map<TimerKey, Timer> timers_;
  std::function<void()> wakeHook_;
  bool quit_ = false;
  int quitCode_ = 0;
};

}  // namespace zr::msg
