/*
 * Chooses the device watcher at run time: a non-empty ZR_DEVICE_DIR gives the folder watcher,
 * while an unset or empty one gives the udev watcher.
 */
#include "platform/devicewatch/DeviceFolderWatcher.h"
#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/devicewatch/UdevDeviceWatcher.h"
#include "platform/serial/SerialDevice.h"

#include <cstdlib>

namespace zr::platform {

std::unique_ptr<IDeviceWatcher> MakeDeviceWatcher() {
  const char* dir = std::getenv("ZR_DEVICE_DIR");
  if (dir != nullptr && *dir != '\0') return std::make_unique<DeviceFolderWatcher>(DeviceFolder());
  return std::make_unique<UdevDeviceWatcher>();
}

}  // namespace zr::platform
