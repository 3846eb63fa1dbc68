#include "platform/messages/qt/QtMessagePump.h"

#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>

namespace zr::msg {

QtMessagePump::QtMessagePump(MessageLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), timer_(new QTimer(this)), wake_(new QtWake([this] { Pump(); }, this)) {
  assert(loop.IsOwnerThread());
  timer_->setSingleShot(true);
  // A coarse timer may fire up to 5% late (a late WM_TIMER) or early (an idle
  // round); a precise one keeps the loop's intervals.
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { Pump(); });
  // The hook may still run on other threads (it is called outside the loop's
  // lock) after the pump has gone: the waker then wakes nobody.
  const QtWake::Waker waker = wake_->MakeWaker();
  loop_.SetWakeHook(waker);
  waker();  // whatever was queued before the pump existed
}

QtMessagePump::~QtMessagePump() { loop_.SetWakeHook({}); }

void QtMessagePump::Pump() {
  loop_.ProcessPending(MessageLoop::PendingScope::QueuedAtEntry);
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
