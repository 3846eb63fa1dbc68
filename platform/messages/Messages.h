#pragma once
// Window messages: a window is a message target owned by the thread that
// runs its MessageLoop. Messages are posted (queued) or sent (the sender
// blocks until the owner thread has handled the message). Timers are per
// window and id and expire as WM_TIMER on the owner thread. Time comes from
// the loop's Clock, so tests can run time-outs in virtual time.

#include "Clock.h"

#include <cstdint>
#include <memory>

namespace zr::msg {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_TIMER = 0x0113;  // wParam: timer id
constexpr UINT WM_USER = 0x0400;

class MessageLoop;
class Window;

namespace detail {
struct WindowCore;
}

// A weak reference to a window. Messages to a handle whose window is gone
// are dropped (posts fail, sends return 0).
class HWND {
 public:
  HWND() = default;
  explicit operator bool() const { return !core_.expired(); }
  bool operator==(const HWND& other) const {
    return !core_.owner_before(other.core_) && !other.core_.owner_before(core_);
  }

 private:
  friend class Window;
  friend struct Access;
  explicit HWND(std::weak_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  std::weak_ptr<detail::WindowCore> core_;
};

// Base of every message target. Construct and destroy it on its loop's
// thread (or before that loop runs).
class Window {
 public:
  explicit Window(MessageLoop& loop);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return HWND(core_); }
  MessageLoop& Loop() const { return loop_; }

 protected:
  // Handles one message on the owner thread. Unknown messages return 0.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // Detaches the window from its loop early (pending messages are dropped).
  // Derived destructors call this first so no message reaches a half
  // destroyed object.
  void DestroyWindow();

 private:
  friend struct detail::WindowCore;
  MessageLoop& loop_;
  std::shared_ptr<detail::WindowCore> core_;
};

// Queues a message. False when the window is gone.
bool PostMessage(const HWND& window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers a message and waits for its result. On the owner thread it runs
// at once; from another thread it waits until the owner has handled it,
// handling messages sent to the waiting thread's own windows meanwhile.
// Returns 0 when the window is gone or goes away before handling it.
LRESULT SendMessage(const HWND& window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Starts or re-arms timer `id` of the window; expiry posts WM_TIMER(id)
// every `elapse` until KillTimer. Returns `id`, or 0 when the window is gone.
UINT_PTR SetTimer(const HWND& window, UINT_PTR id, std::uint32_t elapseMs);
bool KillTimer(const HWND& window, UINT_PTR id);

}  // namespace zr::msg
