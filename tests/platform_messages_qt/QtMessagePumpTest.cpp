#include "platform/messages/MessageRecorder.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/messages/qt/QtWake.h"
#include "tests/support/QtEvents.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zr::msg;
using namespace std::chrono_literals;
using zr::testing::DrainEvents;
using zr::testing::RunEventsUntil;

namespace {

constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT WM_OPEN_BOX = WM_USER + 2;
constexpr UINT WM_ASK = WM_USER + 3;
constexpr UINT WM_CLOSE_BOX = WM_USER + 4;

bool PumpTimerIdle(const QtMessagePump& pump) {
  for (const QTimer* t : pump.findChildren<QTimer*>())
    if (t->isActive()) return false;
  return true;
}

// Records what happened, from any thread, in order.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Executes a box's or dialog's event loop until the test's own code ends it.
int ExecClosedBy(QDialog& box, const std::function<void()>& whenShown) {
  QTimer::singleShot(0, &box, whenShown);
  return box.exec();
}

TEST(QtMessagePump, PostsFromAnotherThreadArriveInOrderWithoutPolling) {
  MessageLoop loop;
  MessageRecorder window(loop);
  QtMessagePump pump(loop);
  DrainEvents();
  EXPECT_TRUE(PumpTimerIdle(pump));  // nothing armed: no timer runs

  constexpr WPARAM kCount = 500;
  std::thread poster([h = window.Handle()] {
    for (WPARAM i = 0; i < kCount; ++i) PostMessage(h, WM_PING, i);
  });
  poster.join();
  ASSERT_TRUE(RunEventsUntil([&] { return window.Messages().size() == kCount; }));
  for (WPARAM i = 0; i < kCount; ++i) EXPECT_EQ(window.Messages()[i].wParam, i);
  EXPECT_TRUE(PumpTimerIdle(pump));
}

TEST(QtMessagePump, WorkQueuedBeforeThePumpExistsIsDelivered) {
  MessageLoop loop;
  MessageRecorder window(loop);
  PostMessage(window.Handle(), WM_PING, 7);
  QtMessagePump pump(loop);
  EXPECT_TRUE(RunEventsUntil([&] { return window.Messages().size() == 1; }));
}

// A posted message's handler opens a modal dialog. While it runs, another
// thread posts and sends; the send's handler shows a box of its own. The
// sender must get the handler's answer only after that box has closed, and
// the later post closes the first dialog.
TEST(QtMessagePump, MessagesReachTheThreadWhileAModalBoxRuns) {
  MessageLoop loop;
  MessageRecorder window(loop);
  QtMessagePump pump(loop);
  Journal journal;
  QDialog outer;
  std::thread sender;
  std::atomic<LRESULT> answer{0};

  window.SetHandler([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    switch (msg) {
      case WM_OPEN_BOX:
        journal.Add("outer open");
        ExecClosedBy(outer, [&] {
          sender = std::thread([&, h = window.Handle()] {
            answer = SendMessage(h, WM_ASK);
            journal.Add("sender returned");
            PostMessage(h, WM_CLOSE_BOX);
          });
        });
        journal.Add("outer closed");
        return 0;
      case WM_ASK: {
        EXPECT_TRUE(loop.IsOwnerThread());
        QMessageBox box(QMessageBox::Question, "t", "Same version?", QMessageBox::Yes | QMessageBox::No);
        const int choice = ExecClosedBy(box, [&] {
          journal.Add("box shown");
          box.done(QMessageBox::Yes);
        });
        journal.Add("box closed");
        return choice == QMessageBox::Yes ? 6 : 7;
      }
      case WM_CLOSE_BOX: outer.accept(); return 0;
    }
    return 0;
  });

  PostMessage(window.Handle(), WM_OPEN_BOX);
  ASSERT_TRUE(RunEventsUntil([&] { return journal.Entries().size() == 5; }));
  sender.join();
  EXPECT_EQ(answer.load(), 6);
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"outer open", "box shown", "box closed", "sender returned", "outer closed"}));
}

TEST(QtMessagePump, TimersFollowTheLoopsClock) {
  ManualClock clock;
  MessageLoop loop(clock);
  MessageRecorder window(loop);
  QtMessagePump pump(loop);

  ASSERT_EQ(SetTimer(window.Handle(), 7, 1000), 7u);
  clock.Advance(999ms);
  DrainEvents();
  EXPECT_TRUE(window.MessagesOf(WM_TIMER).empty());
  clock.Advance(1ms);
  ASSERT_TRUE(RunEventsUntil([&] { return window.MessagesOf(WM_TIMER).size() == 1; }));
  EXPECT_EQ(window.MessagesOf(WM_TIMER)[0].wParam, 7u);
}

TEST(QtMessagePump, RealTimersExpireWithoutAnyMessage) {
  MessageLoop loop;
  MessageRecorder window(loop);
  QtMessagePump pump(loop);
  // Armed from another thread: the pump learns of it through the wake-up.
  std::thread([h = window.Handle()] { SetTimer(h, 3, 20); }).join();
  ASSERT_TRUE(RunEventsUntil([&] { return window.MessagesOf(WM_TIMER).size() >= 3; }));
  EXPECT_TRUE(window.MessagesOf(WM_PING).empty());

  KillTimer(window.Handle(), 3);
  EXPECT_TRUE(RunEventsUntil([&] { return PumpTimerIdle(pump); }));
}

TEST(QtMessagePump, TimersExpireInsideAModalDialog) {
  MessageLoop loop;
  MessageRecorder window(loop);
  QtMessagePump pump(loop);
  QDialog dialog;
  window.SetHandler([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) {
      KillTimer(window.Handle(), id);
      dialog.done(static_cast<int>(id));
    }
    return 0;
  });
  QTimer::singleShot(0, &dialog, [&] { SetTimer(window.Handle(), 42, 10); });
  // Without the timer the dialog would never end.
  QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });
  EXPECT_EQ(dialog.exec(), 42);
}

TEST(QtMessagePump, WindowGoneWhileMessagesAreQueued) {
  MessageLoop loop;
  QtMessagePump pump(loop);
  std::atomic<int> handled{0};

  struct Case {
    const char* name;
    bool destroyInFirstHandler;  // else destroyed before Qt runs at all
  };
  for (const Case& c : {Case{"before delivery", false}, Case{"by its own handler", true}}) {
    SCOPED_TRACE(c.name);
    handled = 0;
    auto window = std::make_unique<MessageRecorder>(loop);
    window->SetHandler([&](UINT, WPARAM, LPARAM) -> LRESULT {
      ++handled;
      if (c.destroyInFirstHandler) window.reset();  // the two messages behind it are still queued
      return 0;
    });
    const HWND handle = window->Handle();
    std::thread([handle] {
      for (int i = 0; i < 3; ++i) PostMessage(handle, WM_PING);
    }).join();
    if (!c.destroyInFirstHandler) window.reset();
    // A sentinel window shows that everything queued before it was handled.
    MessageRecorder sentinel(loop);
    PostMessage(sentinel.Handle(), WM_PING);
    ASSERT_TRUE(RunEventsUntil([&] { return !window && sentinel.Messages().size() == 1; }));
    DrainEvents();
    EXPECT_EQ(handled.load(), c.destroyInFirstHandler ? 1 : 0);
    EXPECT_FALSE(handle);
  }
}

TEST(QtMessagePump, PumpGoneWhileAnotherThreadKeepsPosting) {
  MessageLoop loop;
  MessageRecorder window(loop);
  std::atomic<bool> stop{false};
  auto pump = std::make_unique<QtMessagePump>(loop);
  std::thread poster([&, h = window.Handle()] {
    while (!stop) PostMessage(h, WM_PING);
  });
  ASSERT_TRUE(RunEventsUntil([&] { return !window.Messages().empty(); }));
  pump.reset();  // wake-ups still in flight find no pump
  DrainEvents();
  stop = true;
  poster.join();
  const auto delivered = window.Messages().size();
  DrainEvents();
  EXPECT_EQ(window.Messages().size(), delivered);  // nothing runs without a pump
}

// A wake that lands while the handler is being called must call it again:
// the poster's work would otherwise wait until some later wake, and with no
// later wake (the last reply of a transfer) for ever. Bursts of posts race
// the handler many thousands of times; after each burst, everything posted
// must be handled without any further wake.
TEST(QtWake, AWakeDuringTheCallIsNeverLost) {
  std::mutex mutex;
  std::size_t queued = 0;
  std::size_t handled = 0;
  QtWake wake([&] {
    std::lock_guard lock(mutex);
    handled += std::exchange(queued, 0);
  });
  const QtWake::Waker waker = wake.MakeWaker();
  constexpr std::size_t kBursts = 20000;
  constexpr std::size_t kPostsPerBurst = 50;
  std::atomic<std::size_t> burstsPosted{0};
  std::atomic<std::size_t> burstsAllowed{1};
  std::thread poster([&] {
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
      while (burstsAllowed.load() <= burst) std::this_thread::yield();
      for (std::size_t i = 0; i < kPostsPerBurst; ++i) {
        {
          std::lock_guard lock(mutex);
          ++queued;
        }
        waker();
      }
      burstsPosted = burst + 1;
    }
  });
  auto handledCount = [&] {
    std::lock_guard lock(mutex);
    return handled;
  };
  bool allHeard = true;
  for (std::size_t burst = 1; burst <= kBursts && allHeard; ++burst) {
    allHeard =
        RunEventsUntil([&] { return burstsPosted == burst && handledCount() == burst * kPostsPerBurst; }, 5s, 1000ms);
    if (!allHeard)
      ADD_FAILURE() << "burst " << burst << ": " << handledCount() << " handled of " << burst * kPostsPerBurst
                    << " posted; no wake came for the rest";
    burstsAllowed = allHeard ? burst + 1 : kBursts + 1;
  }
  poster.join();
}

}  // namespace
