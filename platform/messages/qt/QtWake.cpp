#include "platform/messages/qt/QtWake.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace zr::msg {

// The counter outlives the QtWake while wakers are still held; writes to it
// then wake nobody.
struct QtWake::Waker::Counter {
  Counter() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) throw std::runtime_error("eventfd failed");
  }
  ~Counter() { close(fd); }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  const int fd;
  std::atomic<bool> pending{false};  // a wake is on its way: later ones add nothing
};

void QtWake::Waker::operator()() const {
  if (!counter_ || counter_->pending.exchange(true)) return;
  const std::uint64_t one = 1;
  // Only a full counter refuses the write, and a full counter wakes anyway.
  while (write(counter_->fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

QtWake::QtWake(std::function<void()> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), counter_(std::make_shared<Waker::Counter>()) {
  notifier_ = new QSocketNotifier(counter_->fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { OnActivated(); });
}

QtWake::~QtWake() { notifier_->setEnabled(false); }

void QtWake::OnActivated() {
  // The counter is emptied before the flag is cleared: the other way round, a
  // wake between the two would set the flag, have its write swallowed by the
  // read and leave the flag set, so that no later wake would write again.
  // Cleared before the handler runs: a wake arriving during it calls it again.
  std::uint64_t count = 0;
  while (read(counter_->fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  counter_->pending = false;
  handler_();
}

}  // namespace zr::msg
