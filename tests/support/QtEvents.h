#pragma once
// Running Qt's event loop in the Qt suites.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zr::testing {

// Runs Qt's event loop until `done()`, with a generous limit. The tick only
// bounds each wait, so that the limit is noticed and a `done` that other
// threads make true without a Qt event is checked again; it delivers nothing
// else.
inline bool RunEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10),
                           std::chrono::milliseconds tickInterval = std::chrono::milliseconds(10)) {
  QTimer tick;
  tick.start(tickInterval);
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Handles what is already queued in Qt without waiting for more.
inline void DrainEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace zr::testing
