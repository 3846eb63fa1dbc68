#include "platform/devicewatch/DeviceWatcher.h"

namespace zr::platform {
namespace {

// Placeholder until the udev and folder watchers land: watches nothing.
class NoDeviceWatcher : public IDeviceWatcher {
 public:
  bool Start(const msg::HWND&) override { return false; }
  void Stop() override {}
  std::optional<DeviceChange> Take(msg::LPARAM) override { return std::nullopt; }
  std::string LastError() const override { return "device watching is not available"; }
};

}  // namespace

std::unique_ptr<IDeviceWatcher> MakeDeviceWatcher() { return std::make_unique<NoDeviceWatcher>(); }

}  // namespace zr::platform
