#pragma once
// The registry of this Linux machine, built from sysfs at every OpenKey:
//
// - HARDWARE\DEVICEMAP\SERIALCOMM: one value per tty of real hardware
//   (/sys/class/tty/NAME with a "device" link, not under "virtual", and not
//   an 8250 slot without a UART), named "\Device\NAME" with the data NAME;
// - ttys bound to ftdi_sio whose USB device carries the phone adapter's
//   ids (AdapterUsbIds): the adapter driver's service key with an "Enum"
//   subkey ("0", "1", ... = instance paths, "Count", "NextInstance"), and
//   Enum\<instance path> with "Device Parameters\PortName" = NAME;
// - ttys bound to cdc_acm: modem class devices "0000", ... with
//   "DriverDesc" = the USB product string, "AttachedTo" = NAME and
//   "ContainerID" = the USB device, shared by all ACM ttys of one device.
//
// A port is named by its tty name, so it resolves to /dev/NAME (or
// $ZR_DEVICE_DIR/NAME). Entries that vanish while being read are left out.

#include "platform/registry/AdapterUsbIds.h"
#include "platform/registry/Registry.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace zr::platform {

// Builds the hive from a sysfs tree at `root` (normally /sys).
std::shared_ptr<RegKeyNode> BuildSysfsHive(const std::filesystem::path& root, const AdapterUsbIds& ids,
                                           std::vector<std::string>& problems);

class SysfsRegistry final : public IRegistry {
 public:
  // Without `ids`, the adapter's ids are the configured ones, read afresh
  // at every OpenKey (a bad setting shows in Problems()).
  explicit SysfsRegistry(std::filesystem::path root = "/sys", std::optional<AdapterUsbIds> ids = std::nullopt);

  [[nodiscard]] std::uint32_t OpenKey(std::u16string_view path, RegistryKey& key) override;
  std::vector<std::string> Problems() const override;

 private:
  std::filesystem::path root_;
  std::optional<AdapterUsbIds> ids_;
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

}  // namespace zr::platform
