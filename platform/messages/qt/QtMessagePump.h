#pragma once
// Delivers a MessageLoop's messages and timers from Qt's event loop on the
// thread that owns both, so that a GUI thread is a message thread too.
//
// Work arriving from any thread wakes the pump through the loop's wake hook
// with a QtWake (coalesced, carrying nothing: the work waits in the loop's
// own locked queue), never a polling timer. The loop's timers run through one single-shot QTimer set to the
// next timer due. Because Qt's nested event loops (modal boxes, file
// dialogs) deliver queued calls and timers too, messages keep arriving while
// one of them is open; a message sent from another thread is answered as
// soon as its handler, and any box the handler shows, has returned.

#include "platform/messages/MessageLoop.h"
#include "platform/messages/qt/QtWake.h"

#include <QObject>

class QTimer;

namespace zr::msg {

class QtMessagePump : public QObject {
 public:
  // Create and destroy the pump on the loop's owner thread, whose Qt event
  // loop then runs the messages. The loop must outlive the pump.
  explicit QtMessagePump(MessageLoop& loop, QObject* parent = nullptr);
  ~QtMessagePump() override;
  QtMessagePump(const QtMessagePump&) = delete;
  QtMessagePump& operator=(const QtMessagePump&) = delete;

 private:
  // Handles everything due, then sets the timer for what comes next.
  void Pump();
  void ArmTimer();

  MessageLoop& loop_;
  QTimer* timer_;
  QtWake* wake_;
};

}  // namespace zr::msg
