// The engine on its own thread: ready and exit messages, a device check
// answered across threads, a direct port choice from the dialog's thread.
#include "EngineFakes.h"

#include "upgrader/engine/UpgradeProc.h"

#include "platform/messages/MessageRecorder.h"

#include <gtest/gtest.h>

namespace zr::upgrader::testing {
namespace {

using namespace std::chrono_literals;

TEST(UpgradeProcTest, RunsTheEngineOnItsThreadUntilClosed) {
  msg::MessageLoop dialogLoop;
  msg::MessageRecorder dialog(dialogLoop);
  dialog.SetHandler([](msg::UINT m, msg::WPARAM, msg::LPARAM) -> msg::LRESULT { return m == WM_USER_SEARCH_RESULT; });
  FakeComPort port;
  FakeImage image;
  FakeAtLog atLog;  // touched only by the engine thread until it has ended
  EngineSeams seams;
  seams.port = &port;
  seams.image = &image;
  seams.atLog = &atLog;
  seams.searchPorts = [](const auto&) { return std::vector<port_info_s>{}; };

  CUpgradeProc proc(dialog.Handle(), seams);
  proc.Start();
  const auto has = [&](msg::UINT m) { return !dialog.MessagesOf(m).empty(); };
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_THREAD_READY); }, dialogLoop.clock().Now() + 10s));

  proc.Worker()->SelectPort(u"COM9", 460800);
  msg::PostMessage(proc.EngineWindow(), WM_USER_DEVICE_CHECK);
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_SEARCH_RESULT); }, dialogLoop.clock().Now() + 10s));
  EXPECT_EQ(dialog.MessagesOf(WM_USER_SEARCH_RESULT).front().wParam, 0u);

  msg::PostMessage(proc.EngineWindow(), WM_CLOSE);
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_THREAD_EXIT); }, dialogLoop.clock().Now() + 10s));
  proc.Join();
  EXPECT_FALSE(proc.EngineWindow());
  EXPECT_TRUE(port.shutDown);
  EXPECT_TRUE(atLog.Has("user select [COM9]port, [460800]baud rate \n"));
}

TEST(UpgradeProcTest, DestructorEndsARunningEngine) {
  msg::MessageLoop dialogLoop;
  msg::MessageRecorder dialog(dialogLoop);
  FakeComPort port;
  EngineSeams seams;
  seams.port = &port;
  {
    CUpgradeProc proc(dialog.Handle(), seams);
    proc.Start();
  }
  EXPECT_TRUE(port.shutDown);
  dialogLoop.ProcessPending();
  EXPECT_EQ(dialog.MessagesOf(WM_USER_THREAD_EXIT).size(), 1u);
}

}  // namespace
}  // namespace zr::upgrader::testing
