#include "platform/devicewatch/DeviceChangeTickets.h"

#include <limits>

namespace zr::platform {

msg::LPARAM DeviceChangeTickets::NextTicket() {
  // Tickets are positive; after the last one they start again at 1,
  // skipping any still waiting to be taken.
  do {
    last_ = last_ == std::numeric_limits<msg::LPARAM>::max() ? 1 : last_ + 1;
  } while (changes_.count(last_) != 0);
  return last_;
}

bool DeviceChangeTickets::Post(const msg::HWND& target, DeviceChange change) {
  const msg::WPARAM event = change.event;
  msg::LPARAM ticket = 0;
  {
    // Stored before posting: the window may take it before PostMessage returns.
    std::lock_guard lock(mutex_);
    ticket = NextTicket();
    changes_.emplace(ticket, std::move(change));
  }
  if (msg::PostMessage(target, WM_DEVICECHANGE, event, ticket)) return true;
  std::lock_guard lock(mutex_);
  changes_.erase(ticket);
  return false;
}

std::optional<DeviceChange> DeviceChangeTickets::Take(msg::LPARAM ticket) {
  std::lock_guard lock(mutex_);
  const auto it = changes_.find(ticket);
  if (it == changes_.end()) return std::nullopt;
  DeviceChange change = std::move(it->second);
  changes_.erase(it);
  return change;
}

std::size_t DeviceChangeTickets::Pending() const {
  std::lock_guard lock(mutex_);
  return changes_.size();
}

}  // namespace zr::platform
