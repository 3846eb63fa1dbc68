/*
 * Checks how waits keep or use up an event's set state, and what ends a wait: Set, a timeout on a
 * hand-moved clock, or one of several events. Waits that block run through std::async while the
 * test thread acts.
 */
#include "platform/messages/Event.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace zr::msg;
using namespace std::chrono_literals;

namespace {

TEST(Event, ManualResetStaysSet) {
  Event e(Event::Reset::Manual);
  EXPECT_FALSE(e.Wait(0ms));
  e.Set();
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_TRUE(e.Wait(0ms));
  e.ResetEvent();
  EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, AutoResetReleasesOneWait) {
  Event e(Event::Reset::Auto);
  e.Set();
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, TimesOutInVirtualTime) {
  ManualClock clock;
  Event e(Event::Reset::Manual, false, clock);
  auto waiting = std::async(std::launch::async, [&] { return e.Wait(2000ms); });
  // These 20ms are real time; virtual time stands still until Advance, and 1999 + 1 reaches the
  // 2000ms limit exactly.
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  clock.Advance(1999ms);
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  clock.Advance(1ms);
  EXPECT_FALSE(waiting.get());
}

TEST(Event, SetFromAnotherThreadEndsTheWait) {
  ManualClock clock;
  Event e(Event::Reset::Manual, false, clock);
  auto waiting = std::async(std::launch::async, [&] { return e.Wait(Event::kInfinite); });
  // Gives the wait time to begin; if Set still comes first, manual reset keeps it set.
  std::this_thread::sleep_for(5ms);
  e.Set();
  EXPECT_TRUE(waiting.get());
}

TEST(Event, WaitAnyReportsTheFirstSet) {
  Event send, close(Event::Reset::Auto);
  close.Set();
  EXPECT_EQ(Event::WaitAny({&send, &close}, 0ms), 1);
  EXPECT_EQ(Event::WaitAny({&send, &close}, 0ms), -1);  // auto reset consumed it
  send.Set();
  EXPECT_EQ(Event::WaitAny({&send, &close}, 10ms), 0);
}

}  // namespace
