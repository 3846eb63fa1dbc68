/*
 * Extracts an adapter's serial number from a device instance path and turns arbitrary text into a
 * single file name.
 */
#include "PhoneFileName.h"

#include "platform/codepage/CodePage.h"

namespace zr::tool {

std::string SerialOfInstancePath(std::u16string_view path) {
  const std::size_t bus = path.find(u'\\');
  if (bus == std::u16string_view::npos) return {};
  // Without a second backslash the count is huge and substr stops at the end of the path.
  const std::u16string_view device = path.substr(bus + 1, path.find(u'\\', bus + 1) - bus - 1);
  const std::size_t plus = device.rfind(u'+');
  if (plus == std::u16string_view::npos) return {};
  return platform::Utf16ToUtf8(device.substr(plus + 1));
}

std::string SafeFileName(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    name += plain ? c : '_';
  }
  // Catches empty and all-dot names: "" becomes "_", ".." becomes "_..".
  if (name.find_first_not_of('.') == std::string::npos) name.insert(0, 1, '_');
  return name;
}

}  // namespace zr::tool
