#pragma once
// Port devices coming and going, told to a window as WM_DEVICECHANGE
// messages, as the system tells a window on the desktop the programs were
// first written for. Each change is posted (never sent), so a window that
// shows a modal box meanwhile still gets every later change, in order.
// The message carries a ticket; the window takes the change it names from
// the watcher, so no payload is lost or leaked when a message is dropped.

#include "platform/messages/Messages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zr::platform {

constexpr msg::UINT WM_DEVICECHANGE = 0x0219;
// wParam of WM_DEVICECHANGE.
constexpr msg::WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr msg::WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
// The only kind of device reported: serial ports.
constexpr std::int32_t DBT_DEVTYP_PORT = 3;

struct DeviceChange {
  msg::WPARAM event = DBT_DEVICEARRIVAL;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  std::int32_t deviceType = DBT_DEVTYP_PORT;
  std::u16string name;  // the port name, as the phone-port discovery reports it
};

class IDeviceWatcher {
 public:
  virtual ~IDeviceWatcher() = default;
  // Starts watching; each change is posted to `target` as WM_DEVICECHANGE
  // with wParam the event and lParam a ticket for Take. False (with the
  // reason in LastError) when the source cannot be watched.
  [[nodiscard]] virtual bool Start(const msg::HWND& target) = 0;
  // Stops watching; no message is posted after it returns.
  virtual void Stop() = 0;
  // The change a WM_DEVICECHANGE message names; empty when the ticket is
  // unknown or was taken already.
  virtual std::optional<DeviceChange> Take(msg::LPARAM ticket) = 0;
  virtual std::string LastError() const = 0;
};

// The watcher for this process: the device folder (ZR_DEVICE_DIR) when it
// is set, else the system's tty devices.
std::unique_ptr<IDeviceWatcher> MakeDeviceWatcher();

}  // namespace zr::platform
