#include "platform/messages/qt/QtMessagePump.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <mutex>

namespace zr::msg {

// Shared with the wake hook, which other threads may still be running (it is
// called outside the loop's lock) after the pump has gone: they find `pump`
// cleared and do nothing.
struct QtMessagePump::WakeState {
  std::mutex mutex;
  QtMessagePump* pump = nullptr;
  bool scheduled = false;  // a queued Pump() is on its way
};

QtMessagePump::QtMessagePump(MessageLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), timer_(new QTimer(this)), wake_(std::make_shared<WakeState>()) {
  assert(loop.IsOwnerThread());
  timer_->setSingleShot(true);
  // A coarse timer may fire up to 5% late (a late WM_TIMER) or early (an idle
  // round); a precise one keeps the loop's intervals.
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { Pump(); });

  wake_->pump = this;
  auto wake = [state = wake_] {
    std::lock_guard lock(state->mutex);
    if (!state->pump || state->scheduled) return;
    state->scheduled = true;
    // Held under the lock, so the pump cannot be destroyed meanwhile; once
    // queued, Qt drops the call if the pump goes before it runs.
    QMetaObject::invokeMethod(
        state->pump, [pump = state->pump] { pump->Pump(); }, Qt::QueuedConnection);
  };
  loop_.SetWakeHook(wake);
  wake();  // whatever was queued before the pump existed
}

QtMessagePump::~QtMessagePump() {
  loop_.SetWakeHook({});
  std::lock_guard lock(wake_->mutex);
  wake_->pump = nullptr;
}

void QtMessagePump::Pump() {
  {
    std::lock_guard lock(wake_->mutex);
    wake_->scheduled = false;  // work arriving from now on needs a new call
  }
  loop_.ProcessPending();
  ArmTimer();
}

void QtMessagePump::ArmTimer() {
  const auto due = loop_.NextTimerDue();
  if (!due) {
    timer_->stop();
    return;
  }
  using std::chrono::milliseconds;
  const auto remaining = std::chrono::ceil<milliseconds>(*due - loop_.clock().Now());
  timer_->start(static_cast<int>(std::clamp<milliseconds::rep>(remaining.count(), 0, INT_MAX)));
}

}  // namespace zr::msg
