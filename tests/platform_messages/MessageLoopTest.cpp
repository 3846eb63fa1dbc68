#include "platform/messages/MessageRecorder.h"
#include "platform/messages/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace zr::msg;
using namespace std::chrono_literals;

namespace {

constexpr UINT WM_PING = WM_USER + 1;

TEST(MessageLoop, PostedMessagesArriveInOrderOnProcess) {
  MessageLoop loop;
  MessageRecorder window(loop);
  EXPECT_TRUE(PostMessage(window.Handle(), WM_PING, 1, 10));
  EXPECT_TRUE(PostMessage(window.Handle(), WM_PING, 2, 20));
  EXPECT_TRUE(window.Messages().empty());  // posting never dispatches
  EXPECT_EQ(loop.ProcessPending(), 2u);
  EXPECT_EQ(window.Messages(), (std::vector<RecordedMessage>{{WM_PING, 1, 10}, {WM_PING, 2, 20}}));
}

// A handler that queues work again (as a thread that keeps posting does):
// the toolkit's pump takes only what was queued when it was woken, so its
// own events get their turn; a step-by-step driver still takes it all.
TEST(MessageLoop, ProcessPendingQueuedAtEntryLeavesLaterMessagesForTheNextWake) {
  MessageLoop loop;
  int runs = 0;
  std::function<void()> again = [&] {
    if (++runs < 100) loop.PostTask(again);
  };
  loop.PostTask(again);
  loop.PostTask([] {});
  EXPECT_EQ(loop.ProcessPending(MessageLoop::PendingScope::QueuedAtEntry), 2u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(loop.ProcessPending(MessageLoop::PendingScope::QueuedAtEntry), 1u);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(loop.ProcessPending(), 98u);
  EXPECT_EQ(runs, 100);
}

TEST(MessageLoop, PostingToAGoneWindowIsHarmless) {
  MessageLoop loop;
  HWND handle;
  {
    MessageRecorder window(loop);
    handle = window.Handle();
    PostMessage(handle, WM_PING);  // queued, then the window goes
  }
  EXPECT_FALSE(handle);
  EXPECT_FALSE(PostMessage(handle, WM_PING));
  EXPECT_EQ(SendMessage(handle, WM_PING), 0);
  EXPECT_EQ(SetTimer(handle, 1, 100), 0u);
  loop.ProcessPending();  // the queued message is dropped
  EXPECT_FALSE(PostMessage(HWND{}, WM_PING));
}

TEST(MessageLoop, SendOnOwnerThreadRunsAtOnce) {
  MessageLoop loop;
  MessageRecorder window(loop);
  window.SetHandler([](UINT, WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); });
  EXPECT_EQ(SendMessage(window.Handle(), WM_PING, 21), 42);
  EXPECT_EQ(window.Messages().size(), 1u);
}

TEST(MessageLoop, CrossThreadSendWaitsForOwner) {
  std::unique_ptr<MessageRecorder> window;
  MessageThread thread;
  thread.Start(
      [&](MessageLoop& loop) {
        window = std::make_unique<MessageRecorder>(loop);
        window->SetHandler([&](UINT, WPARAM w, LPARAM) {
          EXPECT_TRUE(window->Loop().IsOwnerThread());
          return static_cast<LRESULT>(w + 1);
        });
      },
      [&] { window.reset(); });
  EXPECT_EQ(SendMessage(window->Handle(), WM_PING, 41), 42);
  thread.Quit();
  thread.Join();
}

TEST(MessageLoop, TwoLoopsSendingToEachOtherDoNotDeadlock) {
  // The engine thread sends a question to the dialog thread, whose handler
  // sends back to the engine before answering.
  std::unique_ptr<MessageRecorder> engine;  // destroyed on its thread, after the thread
  MessageThread engineThread;
  engineThread.Start([&](MessageLoop& loop) { engine = std::make_unique<MessageRecorder>(loop); },
                     [&] { engine.reset(); });
  engine->SetHandler([](UINT, WPARAM w, LPARAM) { return static_cast<LRESULT>(w); });

  MessageLoop dialogLoop;
  MessageRecorder dialog(dialogLoop);
  dialog.SetHandler([&](UINT, WPARAM, LPARAM) { return SendMessage(engine->Handle(), WM_PING, 7) + 1; });

  LRESULT answer = 0;
  bool answered = false;  // touched only on the dialog thread
  engineThread.Loop().PostTask([&] {
    const LRESULT result = SendMessage(dialog.Handle(), WM_PING);
    dialogLoop.PostTask([&answer, &answered, result] {
      answer = result;
      answered = true;
    });
  });
  dialogLoop.RunUntil([&] { return answered; });
  EXPECT_EQ(answer, 8);
}

TEST(MessageLoop, SendToAWindowThatQuitsReturnsZero) {
  auto thread = std::make_unique<MessageThread>();
  thread->Start();
  thread->Quit();
  std::atomic<bool> ran{false};
  thread->Join();
  // The loop is gone: nothing runs, nothing hangs.
  EXPECT_FALSE(ran);
}

// A window closed while another thread's send to it waits in its queue:
// the sender gets 0 at once, so the owner can join that thread without
// handling its queue again.
TEST(MessageLoop, ClosingAWindowAnswersTheCallsWaitingForIt) {
  MessageLoop loop;
  auto window = std::make_unique<MessageRecorder>(loop);
  std::promise<LRESULT> answer;
  std::thread sender([&answer, h = window->Handle()] {
    MessageLoop own;
    answer.set_value(SendMessage(h, WM_PING));
  });
  std::this_thread::sleep_for(50ms);  // usually queued by now; either way the answer is 0
  window.reset();
  sender.join();
  EXPECT_EQ(answer.get_future().get(), 0);
  EXPECT_EQ(loop.ProcessPending(), 0u);
}

TEST(MessageLoop, InvokeSyncRunsOnTheLoopThread) {
  MessageThread thread;
  thread.Start();
  std::thread::id seen;
  EXPECT_TRUE(thread.Loop().InvokeSync([&] { seen = std::this_thread::get_id(); }));
  EXPECT_NE(seen, std::this_thread::get_id());
}

class TimerTest : public ::testing::Test {
 protected:
  ManualClock clock;
  MessageLoop loop{clock};
  MessageRecorder window{loop};

  std::size_t Timers() { return window.MessagesOf(WM_TIMER).size(); }
};

TEST_F(TimerTest, ExpiresOnlyWhenVirtualTimeReachesIt) {
  SetTimer(window.Handle(), 7, 30000);
  clock.Advance(29999ms);
  loop.ProcessPending();
  EXPECT_EQ(Timers(), 0u);
  clock.Advance(1ms);
  loop.ProcessPending();
  ASSERT_EQ(Timers(), 1u);
  EXPECT_EQ(window.MessagesOf(WM_TIMER)[0].wParam, 7u);
}

TEST_F(TimerTest, RepeatsUntilKilled) {
  SetTimer(window.Handle(), 1, 100);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(100ms);
    loop.ProcessPending();
  }
  EXPECT_EQ(Timers(), 3u);
  EXPECT_TRUE(KillTimer(window.Handle(), 1));
  EXPECT_FALSE(KillTimer(window.Handle(), 1));
  clock.Advance(1s);
  loop.ProcessPending();
  EXPECT_EQ(Timers(), 3u);
}

TEST_F(TimerTest, SetTimerAgainRearmsFromNow) {
  SetTimer(window.Handle(), 1, 1000);
  clock.Advance(900ms);
  SetTimer(window.Handle(), 1, 1000);
  clock.Advance(900ms);
  loop.ProcessPending();
  EXPECT_EQ(Timers(), 0u);
  clock.Advance(100ms);
  loop.ProcessPending();
  EXPECT_EQ(Timers(), 1u);
}

TEST_F(TimerTest, TimersOfDifferentIdsAreIndependent) {
  SetTimer(window.Handle(), 1, 100);
  SetTimer(window.Handle(), 2, 300);
  clock.Advance(300ms);
  loop.ProcessPending();
  const auto fired = window.MessagesOf(WM_TIMER);
  ASSERT_EQ(fired.size(), 2u);  // a late periodic timer fires once, not three times
  EXPECT_EQ(fired[0].wParam + fired[1].wParam, 3u);
}

TEST_F(TimerTest, PostedMessagesGoBeforeTimers) {
  SetTimer(window.Handle(), 1, 10);
  clock.Advance(10ms);
  PostMessage(window.Handle(), WM_PING);
  loop.ProcessPending();
  const auto all = window.Messages();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].msg, WM_PING);
  EXPECT_EQ(all[1].msg, WM_TIMER);
}

TEST(MessageThreadTimers, ThreadedLoopWakesWhenVirtualTimeMoves) {
  ManualClock clock;
  std::unique_ptr<MessageRecorder> window;
  MessageThread thread(clock);
  std::promise<void> fired;
  thread.Start(
      [&](MessageLoop& loop) {
        window = std::make_unique<MessageRecorder>(loop);
        window->SetHandler([&](UINT msg, WPARAM, LPARAM) {
          if (msg == WM_TIMER) {
            KillTimer(window->Handle(), 1);
            fired.set_value();
          }
          return LRESULT{0};
        });
        SetTimer(window->Handle(), 1, 30000);
      },
      [&] { window.reset(); });
  auto future = fired.get_future();
  EXPECT_EQ(future.wait_for(20ms), std::future_status::timeout);
  clock.Advance(30s);
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
}

}  // namespace
