// The channel's state and the few operations that touch nothing else.
#include "modemlink/ModemLinkImpl.h"

using zr::msg::Event;
using zr::platform::SerialDevice;

// Passes each reply outcome either to the owner window or through a queue that
// DispatchNotifications empties, and guards the port and the downloaded lines shared between
// threads. A listener takes precedence over the window. All four events time their waits by one
// clock, so the clock must stay declared before them.
CModemLink::Impl::Impl(zr::msg::HWND ownerWindow, IModemLinkNotify* listener, zr::msg::Clock* replyClock,
                       zr::platform::SerialOpener portOpener)
    : owner(std::move(ownerWindow)),
      notify(listener),
      clock(replyClock ? *replyClock : zr::msg::SystemClock()),
      sendEvent(Event::Reset::Manual, false, clock),
      closeEvent(Event::Reset::Auto, false, clock),
      replyEvent(Event::Reset::Manual, false, clock),
      notifyEvent(Event::Reset::Manual, false, clock),
      opener(portOpener ? std::move(portOpener) : zr::platform::DefaultSerialOpener()) {}

// The returned copy keeps the device object alive for its caller even if ClosePort drops the
// member meanwhile.
std::shared_ptr<SerialDevice> CModemLink::Impl::Port() {
  std::lock_guard lock(portMutex);
  return port;
}

void CModemLink::Impl::PostResponse(std::int32_t kind, std::int32_t result) {
  if (!notify) {
    zr::msg::PostMessage(owner, WM_AT_RESPONSE, static_cast<zr::msg::WPARAM>(kind),
                         static_cast<zr::msg::LPARAM>(result));
    return;
  }
  {
    std::lock_guard lock(notifyMutex);
    notifyQueue.push_back({kind, result});
    // Set under the same lock as the push, so a concurrent take cannot reset the event and leave
    // this entry unsignalled.
    notifyEvent.Set();
  }
  // Called after the lock is released, since a listener that dispatches from here takes
  // notifyMutex again.
  notify->OnAtResponseQueued();
}

std::deque<CModemLink::Impl::Notification> CModemLink::Impl::TakeNotifications(std::uint32_t waitMs) {
  // Waits without the lock so that PostResponse can queue; a time-out simply yields an empty
  // batch.
  if (waitMs > 0) static_cast<void>(notifyEvent.Wait(std::chrono::milliseconds(waitMs)));
  std::deque<Notification> batch;
  std::lock_guard lock(notifyMutex);
  batch.swap(notifyQueue);
  notifyEvent.ResetEvent();
  return batch;
}

void CModemLink::Impl::AppendReceivedData(std::u16string line) {
  // Not recursive: callers must not already hold slotsMutex.
  std::lock_guard lock(slotsMutex);
  receivedData.push_back(std::move(line));
}

void CModemLink::Impl::ClearReceivedData() {
  std::lock_guard lock(slotsMutex);
  receivedData.clear();
}
