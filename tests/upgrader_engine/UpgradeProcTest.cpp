// The engine on its own thread: ready and exit messages, a device check
// answered across threads, a direct port choice from the dialog's thread.
#include "EngineFakes.h"

#include "upgrader/engine/UpgradeProc.h"

#include "platform/messages/MessageRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zr::upgrader::testing {
namespace {

using namespace std::chrono_literals;

// Runs an engine on its own thread while the test plays the dialog's thread with a real message
// loop. CUpgradeProc starts the thread and announces it with a ready message, takes work through
// its window or its worker, and posts an exit message once WM_CLOSE has ended it. The fakes are
// shared between both threads, so they are read only after the engine's thread has finished.
TEST(UpgradeProcTest, RunsTheEngineOnItsThreadUntilClosed) {
  msg::MessageLoop dialogLoop;
  msg::MessageRecorder dialog(dialogLoop);
  // A nonzero reply to the search result means that the dialog accepts it. Other messages get 0.
  dialog.SetHandler([](msg::UINT m, msg::WPARAM, msg::LPARAM) -> msg::LRESULT { return m == WM_USER_SEARCH_RESULT; });
  FakeComPort port;
  FakeImage image;
  FakeSettings settings;
  FakeAtLog atLog;  // touched only by the engine thread until it has ended
  const EngineSeams seams = QuietSeams(port, image, settings, atLog);

  CUpgradeProc proc(dialog.Handle(), seams);
  proc.Start();
  const auto has = [&](msg::UINT m) { return !dialog.MessagesOf(m).empty(); };
  // The worker and the engine's window are used only after the ready message. The ten seconds are
  // an upper limit, so a hanging thread fails the test instead of blocking it.
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_THREAD_READY); }, dialogLoop.clock().Now() + 10s));

  proc.Worker()->SelectPort(u"COM9", 460800);
  msg::PostMessage(proc.EngineWindow(), WM_USER_DEVICE_CHECK);
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_SEARCH_RESULT); }, dialogLoop.clock().Now() + 10s));
  EXPECT_EQ(dialog.MessagesOf(WM_USER_SEARCH_RESULT).front().wParam, 0u);

  msg::PostMessage(proc.EngineWindow(), WM_CLOSE);
  ASSERT_TRUE(dialogLoop.RunUntil([&] { return has(WM_USER_THREAD_EXIT); }, dialogLoop.clock().Now() + 10s));
  // The exit message is posted by the thread itself, so the thread may still be running when it
  // arrives. Join makes the reads of port and atLog below free of races.
  proc.Join();
  EXPECT_FALSE(proc.EngineWindow());
  EXPECT_TRUE(port.shutDown);
  EXPECT_TRUE(atLog.Has("user select [COM9]port, [460800]baud rate \n"));
}

TEST(UpgradeProcTest, DestructorEndsARunningEngine) {
  msg::MessageLoop dialogLoop;
  msg::MessageRecorder dialog(dialogLoop);
  FakeComPort port;
  FakeImage image;
  FakeSettings settings;
  FakeAtLog atLog;
  const EngineSeams seams = QuietSeams(port, image, settings, atLog);
  {
    // The fakes are declared outside this block because the destructor still needs them while it
    // ends the engine.
    CUpgradeProc proc(dialog.Handle(), seams);
    proc.Start();
  }
  EXPECT_TRUE(port.shutDown);
  // The exit message waits in the dialog's queue until this loop handles it.
  dialogLoop.ProcessPending();
  EXPECT_EQ(dialog.MessagesOf(WM_USER_THREAD_EXIT).size(), 1u);
}

// Every seam is required: an engine missing one is refused when it is built,
// on the caller's thread, instead of failing later in a run.
TEST(UpgradeProcTest, RefusesSeamsWithOneMissing) {
  FakeComPort port;
  FakeImage image;
  FakeSettings settings;
  FakeAtLog atLog;
  const std::vector<std::pair<const char*, std::function<void(EngineSeams&)>>> removals = {
      {"port", [](EngineSeams& s) { s.port = nullptr; }},
      {"image", [](EngineSeams& s) { s.image = nullptr; }},
      {"settings", [](EngineSeams& s) { s.settings = nullptr; }},
      {"atLog", [](EngineSeams& s) { s.atLog = nullptr; }},
      {"searchPorts", [](EngineSeams& s) { s.searchPorts = nullptr; }},
      {"cableLostWarning", [](EngineSeams& s) { s.cableLostWarning = nullptr; }},
      {"messageBox", [](EngineSeams& s) { s.messageBox = nullptr; }},
      {"portDialog", [](EngineSeams& s) { s.portDialog = nullptr; }},
  };
  msg::MessageLoop loop;
  msg::MessageRecorder dialog(loop);
  for (const auto& [name, remove] : removals) {
    SCOPED_TRACE(name);
    // Built afresh for each round, so that exactly one seam is missing each time.
    EngineSeams seams = QuietSeams(port, image, settings, atLog);
    remove(seams);
    EXPECT_THROW(CUpgradeProc(dialog.Handle(), seams), std::invalid_argument);
    EXPECT_THROW(CUpgradeWorker(loop, dialog.Handle(), seams), std::invalid_argument);
  }
  // The counterpart: with all seams present the same construction succeeds, so the exceptions
  // above come from the missing one.
  EXPECT_NO_THROW(CUpgradeWorker(loop, dialog.Handle(), QuietSeams(port, image, settings, atLog)));
}

}  // namespace
}  // namespace zr::upgrader::testing
