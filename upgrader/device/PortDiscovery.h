#pragma once
// Lists the serial ports that belong to the phone adapter's driver and are
// present now: names of the system's serial-port map that also appear as a
// "PortName" of a device instance of the adapter's driver service.

#include "platform/registry/Registry.h"
#include "upgrader/device/LogLine.h"
#include "upgrader/device/PortInfo.h"

#include <string>
#include <vector>

namespace zr::upgrader {

// Bounds of the lists, as the engine's buffers have them.
constexpr std::size_t kMaxSerialMapNames = 510;
constexpr std::size_t kMaxPortNameLength = 11;
// Longer device instance paths cannot be a device of ours (Windows allows 200).
constexpr std::size_t kMaxInstancePathLength = 260;

// The candidate ports in serial-port map order, each listed once, found
// false and baud rate 0. Logs every step to `log`.
std::vector<port_info_s> SearchPorts(platform::IRegistry& registry, ILogSink& log);

// The names of the system's serial-port map in value order (text values
// only, at most kMaxSerialMapNames, each cut to kMaxPortNameLength), each
// logged as found; problems reading the registry are logged too.
std::vector<std::u16string> ReadSerialCommMap(platform::IRegistry& registry, ILogSink& log);

// The "PortName" values under the device instances at `instancePaths`
// (Enum\<path>, looked for below each of its subkeys, "Properties" never
// entered), in order.
std::vector<std::u16string> SearchFTDI(platform::IRegistry& registry, const std::vector<std::u16string>& instancePaths,
                                       ILogSink& log);

// The device instance path of the adapter that serves `portName` (its USB
// identity, serial number included: the same phone whatever port name it
// gets); empty when no adapter instance names the port.
std::u16string AdapterInstanceOfPort(platform::IRegistry& registry, std::u16string_view portName);

// A port name that may be handed to the device layer: not empty and no
// path separators or dot names that would leave the device folder.
bool IsUsablePortName(std::u16string_view name);

}  // namespace zr::upgrader
