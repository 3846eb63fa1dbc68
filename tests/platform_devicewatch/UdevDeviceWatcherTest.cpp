// The live watcher: it either listens or says why it cannot (a container
// may have no netlink), and it never hangs. What its events mean is tested
// with the mapping table.

#include "platform/devicewatch/UdevDeviceWatcher.h"

#include "ChangeWindow.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace zr::platform;
using namespace zr::platform::testing;

namespace {

TEST(UdevDeviceWatcher, StartsOrSaysWhyAndStopsPromptly) {
  zr::msg::MessageLoop loop;
  UdevDeviceWatcher watcher;
  ChangeWindow window(loop, watcher);
  if (!watcher.Start(window.Handle())) {
    EXPECT_NE(watcher.LastError().find("device events"), std::string::npos) << watcher.LastError();
    watcher.Stop();
    return;
  }
  EXPECT_EQ(watcher.LastError(), "");
  EXPECT_FALSE(watcher.Start(window.Handle()));
  EXPECT_NE(watcher.LastError().find("already"), std::string::npos) << watcher.LastError();
  watcher.Stop();  // returns: the thread waits on the stop event, not on time
  ASSERT_TRUE(watcher.Start(window.Handle())) << watcher.LastError();
}  // the destructor stops it

TEST(UdevDeviceWatcher, IsChosenWithoutADeviceFolder) {
  auto watcher = [] {
    const zr::testing::ScopedEnvironment deviceDir("ZR_DEVICE_DIR", std::nullopt);
    return MakeDeviceWatcher();
  }();
  EXPECT_NE(dynamic_cast<UdevDeviceWatcher*>(watcher.get()), nullptr);
}

}  // namespace
