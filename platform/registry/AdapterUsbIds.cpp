/*
 * Decides which USB vendor and product ids count as the phone adapter. The build constants are
 * parsed first and form the starting point; each environment setting then goes through the same
 * strict parsers and replaces its half only when it is valid as a whole. A refused setting leaves
 * the build value in force and adds one line to the caller's problem list, so vendor and products
 * succeed or fail independently.
 */
#include "platform/registry/AdapterUsbIds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zr::platform {

namespace {

constexpr std::string_view kVendorSetting = "ZR_USB_VENDOR_ID";
constexpr std::string_view kProductSetting = "ZR_USB_PRODUCT_IDS";

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ListText(const std::vector<std::uint16_t>& ids) {
  std::string text;
  for (const auto id : ids) {
    // Appended piece by piece: a literal joined to a temporary trips GCC 12's
    // bogus -Wrestrict (GCC bug 105329) in optimised builds.
    if (!text.empty()) text.push_back(',');
    text.append(UsbIdText(id));
  }
  return text;
}

// At most 64 characters of the refused value are quoted, which bounds the message however long the
// setting is.
std::string Refused(std::string_view name, std::string_view value, std::string_view what, std::string_view used) {
  return std::string(name) + "='" + std::string(value.substr(0, 64)) + "' is not " + std::string(what) + "; using " +
         std::string(used);
}

}  // namespace

// An empty product list matches no device, whatever the vendor.
bool AdapterUsbIds::Matches(std::uint16_t vendor, std::uint16_t product) const {
  return vendor == vendorId && std::find(productIds.begin(), productIds.end(), product) != productIds.end();
}

std::optional<std::uint16_t> ParseUsbId(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned id = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // "0403" runs through 0, 4, 64 and 1027 (0x0403). Four digits reach at most 0xFFFF, so the
    // cast below loses nothing.
    id = id * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(id);
}

std::optional<std::vector<std::uint16_t>> ParseUsbIdList(std::string_view text) {
  std::vector<std::uint16_t> ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr takes all that remains. An empty item, as after the comma in
    // "6001,", fails ParseUsbId and refuses the whole list.
    const auto id = ParseUsbId(TrimBlanks(text.substr(0, comma)));
    // Tested before the id is added, so 64 ids pass and a 65th refuses the list.
    if (!id || ids.size() == kMaxAdapterProductIds) return std::nullopt;
    ids.push_back(*id);
    if (comma == std::string_view::npos) return ids;
    text.remove_prefix(comma + 1);
  }
}

std::string UsbIdText(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(id));
  return text;
}

AdapterUsbIds BuildAdapterUsbIds() {
  // Both constants are checked when the build is configured.
  AdapterUsbIds ids;
  // A constant that does not parse falls back to 0 here and to an empty list below, and the empty
  // list matches nothing.
  ids.vendorId = ParseUsbId(ZR_USB_VENDOR_ID).value_or(0);
  ids.productIds = ParseUsbIdList(ZR_USB_PRODUCT_IDS).value_or(std::vector<std::uint16_t>{});
  return ids;
}

AdapterUsbIds ResolveAdapterUsbIds(const char* vendorSetting, const char* productSetting,
                                   std::vector<std::string>& problems) {
  AdapterUsbIds ids = BuildAdapterUsbIds();
  if (vendorSetting && *vendorSetting) {
    if (const auto vendor = ParseUsbId(vendorSetting))
      ids.vendorId = *vendor;
    else
      problems.push_back(Refused(kVendorSetting, vendorSetting, "four hexadecimal digits", UsbIdText(ids.vendorId)));
  }
  if (productSetting && *productSetting) {
    if (auto products = ParseUsbIdList(productSetting))
      ids.productIds = std::move(*products);
    else
      problems.push_back(Refused(kProductSetting, productSetting,
                                 "a comma-separated list of four-digit hexadecimal ids", ListText(ids.productIds)));
  }
  return ids;
}

AdapterUsbIds ConfiguredAdapterUsbIds(std::vector<std::string>& problems) {
  // getenv needs a NUL-terminated name, which a string_view does not promise; the temporary
  // strings live until the call has returned.
  return ResolveAdapterUsbIds(std::getenv(std::string(kVendorSetting).c_str()),
                              std::getenv(std::string(kProductSetting).c_str()), problems);
}

}  // namespace zr::platform
