/*
 * Picks the source of the local-machine registry: the file named by ZR_REGISTRY if set and not
 * empty, otherwise a sysfs tree, /sys by default.
 */
#include "platform/registry/RegFileRegistry.h"
#include "platform/registry/SysfsRegistry.h"

#include <cstdlib>

namespace zr::platform {

std::unique_ptr<IRegistry> OpenLocalMachineRegistry() {
  const char* file = std::getenv("ZR_REGISTRY");
  if (file && *file) return std::make_unique<RegFileRegistry>(file);
  const char* root = std::getenv("ZR_SYSFS_ROOT");
  return std::make_unique<SysfsRegistry>(root && *root ? root : "/sys");
}

}  // namespace zr::platform
