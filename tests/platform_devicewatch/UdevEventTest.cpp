// What a tty event from udev (or the kernel) means to the editor.

#include "platform/devicewatch/UdevEvent.h"

#include "ChangeWindow.h"

#include <gtest/gtest.h>

using namespace zr::platform;
using zr::platform::testing::Arrival;
using zr::platform::testing::Removal;
using zr::platform::testing::SeenChange;

namespace {

// The two paths differ in shape: here the port name also stands as a directory before "tty", while
// the modem's "tty" follows the interface directly. Both must be accepted.
constexpr char kUsbTty[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
constexpr char kAcmTty[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0";

// An empty expected means that the event must give no change at all.
struct Case {
  const char* what;
  UdevEvent event;
  std::optional<SeenChange> expected;
};

// Arrivals come from "add" and removals from "remove". Most of the other rows spoil one thing in
// an otherwise good event: the action, the subsystem or the name. The console and ptmx rows have a
// good action and subsystem but lie under /devices/virtual. The last row's name has 65 characters.
const Case kCases[] = {
    {"an adapter plugged in", {"add", "tty", "ttyUSB0", kUsbTty}, Arrival(u"ttyUSB0")},
    {"an adapter pulled out", {"remove", "tty", "ttyUSB0", kUsbTty}, Removal(u"ttyUSB0")},
    {"a modem phone plugged in", {"add", "tty", "ttyACM0", kAcmTty}, Arrival(u"ttyACM0")},
    {"a built-in port", {"add", "tty", "ttyS0", "/devices/pnp0/00:04/tty/ttyS0"}, Arrival(u"ttyS0")},
    {"a change of a port's properties", {"change", "tty", "ttyUSB0", kUsbTty}, std::nullopt},
    {"a driver bound", {"bind", "tty", "ttyUSB0", kUsbTty}, std::nullopt},
    {"a rename", {"move", "tty", "ttyUSB0", kUsbTty}, std::nullopt},
    {"no action", {"", "tty", "ttyUSB0", kUsbTty}, std::nullopt},
    {"a virtual console", {"add", "tty", "tty3", "/devices/virtual/tty/tty3"}, std::nullopt},
    {"a pseudo-terminal", {"add", "tty", "ptmx", "/devices/virtual/tty/ptmx"}, std::nullopt},
    {"another subsystem",
     {"add", "usb-serial", "ttyUSB0", "/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0"},
     std::nullopt},
    {"the USB device itself", {"add", "usb", "1-2", "/devices/pci0000:00/usb1/1-2"}, std::nullopt},
    {"a name that is no file name", {"add", "tty", "../x", kUsbTty}, std::nullopt},
    {"a hidden name", {"add", "tty", ".tty", kUsbTty}, std::nullopt},
    {"an empty name", {"remove", "tty", "", kUsbTty}, std::nullopt},
    {"an over-long name", {"add", "tty", std::string(65, 'a'), kUsbTty}, std::nullopt},
};

TEST(UdevEvent, TtyEventsMapToPortChangesNamedAsTheDiscoveryNamesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto change = DeviceChangeOf(c.event);
    // Must come before the comparison below, which dereferences c.expected. A mismatch ends the
    // whole test, so later rows are then not run.
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    // Both sides are empty here, so the row has passed.
    if (!change) continue;
    EXPECT_EQ(change->deviceType, DBT_DEVTYP_PORT);
    EXPECT_EQ((SeenChange{change->event, change->name}), *c.expected);
  }
}

}  // namespace
