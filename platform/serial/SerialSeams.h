#pragma once
// The calls of the serial openers and devices that reach a device node or
// its driver, replaceable for this process so that tests can stand in what
// a pseudo-terminal cannot show: a node that refuses its user for a moment
// after it appears (udev has not given it its group and ACL yet), and a
// driver whose modem-line read is a slow request to the device. Each call
// keeps the contract of its system call: a result below 0 with errno set on
// failure. An empty function returns to the system call.

#include <cstdint>
#include <functional>
#include <string>

namespace zr::platform {

// open(2) of a device node.
using NodeOpen = std::function<int(const std::string& path, int flags)>;
void SetNodeOpen(NodeOpen open);

// How often the driver has seen CTS and DSR change (TIOCGICOUNT's counts).
struct ModemLineChanges {
  std::uint32_t cts = 0;
  std::uint32_t dsr = 0;
  bool operator==(const ModemLineChanges&) const = default;
};

struct ModemLineCalls {
  // TIOCMGET: the TIOCM_* bits. On a USB adapter each read is a request to
  // the device.
  std::function<int(int fd, int& bits)> readLines;
  // TIOCGICOUNT: the driver's own counts, read without asking the device.
  std::function<int(int fd, ModemLineChanges& changes)> readChanges;
};
void SetModemLineCalls(ModemLineCalls calls);

}  // namespace zr::platform
