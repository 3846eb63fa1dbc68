#pragma once
// How this project's programs and tests make a channel: posting to an owner
// window on our message loop, or to a listener with the reply waits timed by
// a clock of theirs and the device opened by an opener of theirs. Not
// installed: these types are not part of the library's interface.
//
//   CModemLink link(owner.Handle());                              // a window
//   CModemLink link(ChannelSetup(owner.Handle(), &clock, opener));  // in tests

#include "modemlink/AtResponse.h"
#include "modemlink/ModemLink.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/serial/SerialDevice.h"

#include <utility>

namespace zr::modemlink {

struct ChannelSetup {
  // Posts WM_AT_RESPONSE to `owner`; DispatchNotifications has nothing to
  // hand over. `clock` null: the system clock; `opener` empty: the
  // platform's serial devices.
  ChannelSetup(msg::HWND owner, msg::Clock* clock = nullptr, platform::SerialOpener opener = {})  // NOLINT: converts
      : owner(std::move(owner)), clock(clock), opener(std::move(opener)) {}
  // Reports to `notify` (null: to no one), with the clock and the opener.
  ChannelSetup(IModemLinkNotify* notify, msg::Clock* clock, platform::SerialOpener opener)
      : notify(notify), clock(clock), opener(std::move(opener)) {}

  msg::HWND owner;
  IModemLinkNotify* notify = nullptr;
  msg::Clock* clock = nullptr;
  platform::SerialOpener opener;
};

}  // namespace zr::modemlink
