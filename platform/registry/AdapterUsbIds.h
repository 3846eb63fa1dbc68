#pragma once
// The USB ids of the phone adapter. On Windows the adapter's branded driver
// binds only these ids, so only devices carrying them are filed under its
// driver service; every other USB serial chip of the same maker stays a
// plain serial port. The build constants ZR_USB_VENDOR_ID and
// ZR_USB_PRODUCT_IDS give the defaults; the settings of the same names in
// the environment replace them for adapters in the field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

// More product ids than this in one setting is not a list of adapters.
constexpr std::size_t kMaxAdapterProductIds = 64;

struct AdapterUsbIds {
  std::uint16_t vendorId = 0;
  std::vector<std::uint16_t> productIds;

  bool Matches(std::uint16_t vendor, std::uint16_t product) const;
};

// Exactly four hexadecimal digits (either case), e.g. "0403".
std::optional<std::uint16_t> ParseUsbId(std::string_view text);
// One or more ids separated by commas (blanks around an id allowed),
// e.g. "6001,6015".
std::optional<std::vector<std::uint16_t>> ParseUsbIdList(std::string_view text);
// "0403": four upper-case hexadecimal digits, as device instance paths
// carry them.
std::string UsbIdText(std::uint16_t id);

// The build constants.
AdapterUsbIds BuildAdapterUsbIds();

// The build constants with the settings applied: a null or empty setting
// is not set; a bad one is ignored with a line in `problems`.
AdapterUsbIds ResolveAdapterUsbIds(const char* vendorSetting, const char* productSetting,
                                   std::vector<std::string>& problems);

// ResolveAdapterUsbIds over the environment's ZR_USB_VENDOR_ID and
// ZR_USB_PRODUCT_IDS.
AdapterUsbIds ConfiguredAdapterUsbIds(std::vector<std::string>& problems);

}  // namespace zr::platform
