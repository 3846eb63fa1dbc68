#pragma once
// A udev (or kernel) device event of the tty subsystem and the port change
// it means (pure logic).
//
// The port is named as the live discovery names it: by the tty's name,
// which the serial layer opens as /dev/NAME. Virtual terminals and
// pseudo-terminals are no ports (the discovery lists only ttys with
// hardware behind them), nor are names it would refuse.

#include "platform/devicewatch/DeviceWatcher.h"

#include <optional>
#include <string>

namespace zr::platform {

struct UdevEvent {
  std::string action;     // "add", "remove", "change", "bind", ...
  std::string subsystem;  // "tty" for serial ports
  std::string sysname;    // "ttyUSB0"
  std::string devpath;    // "/devices/pci0000:00/.../ttyUSB0/tty/ttyUSB0"
};

std::optional<DeviceChange> DeviceChangeOf(const UdevEvent& event);

}  // namespace zr::platform
