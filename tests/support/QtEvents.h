#pragma once
// Running Qt's event loop in the Qt suites.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zr::testing {

// Runs Qt's event loop until `done()`, with a generous limit. The tick only
// bounds each wait so that the limit is noticed; it delivers nothing else.
inline bool RunEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QTimer tick;
  tick.start(10);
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
