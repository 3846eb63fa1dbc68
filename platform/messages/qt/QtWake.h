#pragma once
// Wakes a Qt thread from any thread without handing it anything: other
// threads bump an event counter (an eventfd) and the owner thread's event
// loop, which watches it, runs the handler. Whatever the handler is to do
// lies in the caller's own lock-guarded state; nothing of ours travels
// through Qt's event queue, so ThreadSanitizer sees every hand-over (the
// caller's mutex) and Qt's unseen locks carry none of our data.
//
// Wakes are coalesced: any number before the handler runs call it once.
// Qt's nested event loops (modal boxes, file dialogs) watch the counter too.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zr::msg {

class QtWake : public QObject {
 public:
  // Thread-safe and copyable; wakes the QtWake it came from, or does nothing
  // once that is gone.
  class Waker {
   public:
    void operator()() const;

   private:
    friend class QtWake;
    struct Counter;
    explicit Waker(std::shared_ptr<Counter> counter) : counter_(std::move(counter)) {}
    std::shared_ptr<Counter> counter_;
  };

  // Create and destroy on the thread whose event loop is to run `handler`.
  explicit QtWake(std::function<void()> handler, QObject* parent = nullptr);
  ~QtWake() override;
  QtWake(const QtWake&) = delete;
  QtWake& operator=(const QtWake&) = delete;

  Waker MakeWaker() const { return Waker(counter_); }
  void Wake() const { MakeWaker()(); }

 private:
  void OnActivated();

  std::function<void()> handler_;
  std::shared_ptr<Waker::Counter> counter_;
  QSocketNotifier* notifier_;
};

}  // namespace zr::msg
