#pragma once
// The changes a watcher has posted and the window has not taken yet. The
// message carries only a ticket, so a message that is dropped (the window
// went away) or never handled leaves nothing behind but an entry here,
// freed with the store.

#include "platform/devicewatch/DeviceWatcher.h"

#include <map>
#include <mutex>
#include <optional>

namespace zr::platform {

class DeviceChangeTickets {
 public:
  // Keeps the change and posts WM_DEVICECHANGE naming it. False, with the
  // change dropped, when the window is gone.
  bool Post(const msg::HWND& target, DeviceChange change);
  // Hands a change out once; empty for an unknown or used ticket.
  std::optional<DeviceChange> Take(msg::LPARAM ticket);
  std::size_t Pending() const;

 private:
  msg::LPARAM NextTicket();  // requires mutex_

  mutable std::mutex mutex_;
  msg::LPARAM last_ = 0;
  std::map<msg::LPARAM, DeviceChange> changes_;
};

}  // namespace zr::platform
