#pragma once
// Finding the phone's port in the registry: the device instances of the
// phone adapter's driver service that carry the adapter's USB vendor id,
// and the "PortName" of the one instance when exactly one is attached.

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zr::contactdeck {

// "VID_" and the adapter's USB vendor id (four upper-case hexadecimal
// digits): the build constant, or the ZR_USB_VENDOR_ID setting when that is
// valid; a bad setting is traced and ignored.
std::u16string UsbVendorIdText();

struct PhonePortSearch {
  std::vector<std::u16string> candidates;  // instance paths carrying the vendor id
  std::u16string portName;                 // set only for exactly one candidate
  std::int32_t Count() const { return static_cast<std::int32_t>(candidates.size()); }
};

// Reads the driver service's instance lists. Values named "Count" or
// "NextInstance" are not instances; the vendor id text is matched
// case-sensitively anywhere in a path. Each found port name is logged.
PhonePortSearch SearchPhonePort(platform::IRegistry& registry, std::u16string_view vendorIdText = UsbVendorIdText());

}  // namespace zr::contactdeck
