#pragma once
// A window that takes every change a watcher posts to it, as the editor's
// main window does.

#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/messages/MessageLoop.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zr::platform::testing {

struct SeenChange {
  msg::WPARAM event;
  std::u16string name;
  bool operator==(const SeenChange&) const = default;
};

inline SeenChange Arrival(std::u16string name) { return {DBT_DEVICEARRIVAL, std::move(name)}; }
inline SeenChange Removal(std::u16string name) { return {DBT_DEVICEREMOVECOMPLETE, std::move(name)}; }

class ChangeWindow : public msg::Window {
 public:
  ChangeWindow(msg::MessageLoop& loop, IDeviceWatcher& watcher) : Window(loop), watcher_(watcher) {}
  ~ChangeWindow() override { DestroyWindow(); }

  // Changes taken so far, on the loop's thread.
  std::vector<SeenChange> seen;
  // Messages whose ticket gave nothing, or whose wParam differed from the change.
  int mismatches = 0;
  // Runs before each change is taken (to keep the window busy).
  std::function<void()> onMessage;

  // Runs the loop until `count` changes were taken (or a generous limit).
  bool WaitFor(std::size_t count) {
    return Loop().RunUntil([&] { return seen.size() >= count; }, Loop().clock().Now() + std::chrono::seconds(10));
  }

 protected:
  msg::LRESULT WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) override {
    if (message != WM_DEVICECHANGE) return 0;
    if (onMessage) onMessage();
    const auto change = watcher_.Take(lParam);
    if (!change || change->event != wParam || change->deviceType != DBT_DEVTYP_PORT) {
      ++mismatches;
      return 0;
    }
    seen.push_back({change->event, change->name});
    return 0;
  }

 private:
  IDeviceWatcher& watcher_;
};

}  // namespace zr::platform::testing
