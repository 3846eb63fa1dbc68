/*
 * Maps port names to device paths and those to files: "COM7" becomes "\\.\COM7", which resolves to
 * "/dev/COM7" unless ZR_DEVICE_DIR names another folder. A path without the prefix, or whose name
 * could lead out of the folder, resolves to an empty string, which callers must test for.
 */
#include "SerialDevice.h"

#include "platform/codepage/CodePage.h"

#include <cstdlib>

namespace zr::platform {
namespace {

constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";

// A device name must stay inside the device folder.
bool IsPlainDeviceName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  return true;
}

}  // namespace

std::u16string DevicePathOfPort(std::u16string_view portName) {
  if (!portName.empty() && portName.front() == u'\\') return std::u16string(portName);
  std::u16string path(kDevicePrefix);
  path += portName;
  return path;
}

std::string DeviceFolder() {
  const char* dir = std::getenv("ZR_DEVICE_DIR");
  // An empty variable counts as unset. Below, "/tmp/x//" becomes "/tmp/x", while "/" stays.
  std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/dev";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ResolveDevicePath(std::u16string_view devicePath) { return ResolveDevicePath(devicePath, DeviceFolder()); }

std::string ResolveDevicePath(std::u16string_view devicePath, const std::string& folder) {
  if (devicePath.substr(0, kDevicePrefix.size()) != kDevicePrefix) return {};
  const std::u16string_view name = devicePath.substr(kDevicePrefix.size());
  if (!IsPlainDeviceName(name) || folder.empty()) return {};
  std::string path = folder;
  // The folder "/" already ends in a slash and gets no second one.
  if (path.back() != '/') path += '/';
  return path + Utf16ToUtf8(name);
}

}  // namespace zr::platform
