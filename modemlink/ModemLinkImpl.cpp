// The channel's state and the few operations that touch nothing else.
#include "modemlink/ModemLinkImpl.h"

using zr::msg::Event;
using zr::platform::SerialDevice;

CModemLink::Impl::Impl(zr::msg::HWND ownerWindow, zr::msg::Clock* replyClock, zr::platform::SerialOpener portOpener)
    : owner(std::move(ownerWindow)),
      clock(replyClock ? *replyClock : zr::msg::SystemClock()),
      sendEvent(Event::Reset::Manual, false, clock),
      closeEvent(Event::Reset::Auto, false, clock),
      replyEvent(Event::Reset::Manual, false, clock),
      opener(portOpener ? std::move(portOpener) : zr::platform::DefaultSerialOpener()) {}

std::shared_ptr<SerialDevice> CModemLink::Impl::Port() {
  std::lock_guard lock(portMutex);
  return port;
}

void CModemLink::Impl::PostResponse(std::int32_t kind, std::int32_t result) {
  zr::msg::PostMessage(owner, WM_AT_RESPONSE, static_cast<zr::msg::WPARAM>(kind), static_cast<zr::msg::LPARAM>(result));
}

void CModemLink::Impl::AppendReceivedData(std::u16string line) {
  std::lock_guard lock(slotsMutex);
  receivedData.push_back(std::move(line));
}

void CModemLink::Impl::ClearReceivedData() {
  std::lock_guard lock(slotsMutex);
  receivedData.clear();
}
