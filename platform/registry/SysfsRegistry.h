#pragma once
// The registry of this Linux machine, built from sysfs at every OpenKey:
//
// - HARDWARE\DEVICEMAP\SERIALCOMM: one value per tty of real hardware
//   (/sys/class/tty/NAME with a "device" link, not under "virtual", and not
//   an 8250 slot without a UART), named "\Device\NAME" with the data NAME;
// - ttys bound to ftdi_sio: the adapter driver's service key with an "Enum"
//   subkey ("0", "1", ... = instance paths, "Count", "NextInstance"), and
//   Enum\<instance path> with "Device Parameters\PortName" = NAME;
// - ttys bound to cdc_acm: modem class devices "0000", ... with
//   "DriverDesc" = the USB product string and "AttachedTo" = NAME.
//
// A port is named by its tty name, so it resolves to /dev/NAME (or
// $ZR_DEVICE_DIR/NAME). Entries that vanish while being read are left out.

#include "platform/registry/Registry.h"

#include <filesystem>
#include <mutex>

namespace zr::platform {

// Builds the hive from a sysfs tree at `root` (normally /sys).
std::shared_ptr<RegKeyNode> BuildSysfsHive(const std::filesystem::path& root, std::vector<std::string>& problems);

class SysfsRegistry final : public IRegistry {
 public:
  explicit SysfsRegistry(std::filesystem::path root = "/sys");

  std::uint32_t OpenKey(std::u16string_view path, RegistryKey& key) override;
  std::vector<std::string> Problems() const override;

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

}  // namespace zr::platform
