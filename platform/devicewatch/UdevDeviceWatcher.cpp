/*
 * Turns messages from a libudev monitor into posted device changes. OpenSource creates the
 * context, then the monitor, and returns the monitor's descriptor; ReadChanges drains that socket
 * and lets DeviceChangeOf decide which messages count. Both libudev handles are shared by these
 * methods until CloseSource releases them.
 */
#include "platform/devicewatch/UdevDeviceWatcher.h"

#include "platform/devicewatch/UdevEvent.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zr::platform {
namespace {

// udev's daemon announces itself with this socket; without it the "udev"
// event group stays silent.
constexpr char kUdevControl[] = "/run/udev/control";

std::string Text(const char* s) { return s != nullptr ? s : ""; }

// Takes errno values as well as libudev's negated codes, so 13 and -13 give the same text.
std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error < 0 ? -error : error);
}

}  // namespace

// Stops here because virtual calls made from the base destructor no longer reach this class's
// overrides.
UdevDeviceWatcher::~UdevDeviceWatcher() { Stop(); }

int UdevDeviceWatcher::OpenSource(std::string& error) {
  udev_ = ::udev_new();
  if (udev_ == nullptr) {
    error = SystemError("cannot use udev", errno);
    return -1;
  }
  const char* group = ::access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
  monitor_ = ::udev_monitor_new_from_netlink(udev_, group);
  if (monitor_ == nullptr) {
    error = SystemError(std::string("cannot listen to device events (") + group + " netlink)", errno);
    CloseSource();
    return -1;
  }
  int rc = ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
  if (rc >= 0) rc = ::udev_monitor_enable_receiving(monitor_);
  // A failed step leaves its negative code in rc, which becomes fd, so one branch reports all
  // three calls.
  const int fd = rc >= 0 ? ::udev_monitor_get_fd(monitor_) : rc;
  if (fd < 0) {
    error = SystemError(std::string("cannot listen to device events (") + group + " netlink)", fd);
    CloseSource();
    return -1;
  }
  return fd;
}

void UdevDeviceWatcher::CloseSource() {
  // The null checks allow a half-finished open to be cleaned up, and clearing the pointers makes a
  // second call harmless.
  if (monitor_ != nullptr) ::udev_monitor_unref(monitor_);
  if (udev_ != nullptr) ::udev_unref(udev_);
  monitor_ = nullptr;
  udev_ = nullptr;
}

bool UdevDeviceWatcher::ReadChanges(const PostChange& post, std::string&) {
  // The monitor's socket does not block: nullptr once everything is read
  // (or for a message the filter or the sender check dropped).
  while (udev_device* device = ::udev_monitor_receive_device(monitor_)) {
    // The strings belong to the device, so they are copied before it is released.
    const UdevEvent event{Text(::udev_device_get_action(device)), Text(::udev_device_get_subsystem(device)),
                          Text(::udev_device_get_sysname(device)), Text(::udev_device_get_devpath(device))};
    ::udev_device_unref(device);
    if (auto change = DeviceChangeOf(event)) post(std::move(*change));
  }
  return true;
}

}  // namespace zr::platform
