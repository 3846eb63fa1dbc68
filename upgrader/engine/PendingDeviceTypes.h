#pragma once
// Stand-ins for device-layer types that are not in this tree yet (the serial
// port's notification codes and the candidate port record). Removed as soon
// as the real headers arrive.

#include "platform/messages/Messages.h"
#include "upgrader/device/PortInfo.h"

#include <cstdint>
#include <string>

namespace zr::upgrader {


// Serial port notification and its sub-codes.
constexpr msg::UINT WM_COM_NOTIFY = 0x0401;
constexpr msg::WPARAM COM_RX_DATA = 0x0402;
constexpr msg::WPARAM COM_DSR_CHANGE = 0x0403;
constexpr msg::WPARAM COM_WAIT_FAIL = 0x0405;
constexpr msg::WPARAM WM_PORT_OPEN_CONTROL = 0x0406;

}  // namespace zr::upgrader
