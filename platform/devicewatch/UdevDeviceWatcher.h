#pragma once
// Serial ports plugged in and pulled out on this machine, from udev's
// device monitor for the tty subsystem. Where no udev daemon runs (a
// container, a minimal system), the kernel's own device events are read
// instead: /dev nodes then come from devtmpfs before the event is sent.

#include "platform/devicewatch/DescriptorWatcher.h"

struct udev;
struct udev_monitor;

namespace zr::platform {

class UdevDeviceWatcher final : public DescriptorWatcher {
 public:
  UdevDeviceWatcher() = default;
  ~UdevDeviceWatcher() override;

 protected:
  int OpenSource(std::string& error) override;
  bool ReadChanges(const PostChange& post, std::string& error) override;
  void CloseSource() override;

 private:
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

}  // namespace zr::platform
