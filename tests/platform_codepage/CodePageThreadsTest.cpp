// Conversions in the configured code page from several threads at once, as
// several phones' channels convert their received lines: each gets the
// right text, and (under ThreadSanitizer) working out the code page races
// with nothing.
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zr::platform;

namespace {

TEST(CodePageThreads, ConversionsOnManyThreadsAtOnce) {
  ForgetConfiguredAnsiCodePage();
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // All start together, so that the first conversions overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        if (AnsiToWide("+CIND: 5,99,1") != u"+CIND: 5,99,1") wrong.fetch_add(1);
        if (WideToAnsi(u"OK") != "OK") wrong.fetch_add(1);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
