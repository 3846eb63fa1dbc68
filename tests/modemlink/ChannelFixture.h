/*
 * Commands go out as writes on the fake line, and notifications come back as messages in the
 * owner's recorder, which the helpers read after pumping the loop. Two kinds of time are in play:
 * polling runs on real time, while reply deadlines are reached only when a test advances the
 * manual clock. A test therefore first waits until the sender sits in its timed wait and then
 * advances; moving the clock earlier would shift the start of that wait as well.
 */
#pragma once
// A channel on a fake line, an owner window on the test thread, and a clock
// that records every timed wait so that tests can advance virtual time to a
// reply deadline exactly.

#include "FakeLine.h"
#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/MessageRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zr::test {

class RecordingClock final : public msg::Clock {
 public:
  struct TimedWait {
    msg::TimePoint start;
    msg::TimePoint deadline;
  };

  msg::TimePoint Now() const override { return inner_.Now(); }
  void SleepFor(msg::Duration d) override { inner_.SleepFor(d); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    // A wait without a deadline passes straight through, so a thread that merely idles is not
    // counted as waiting for a reply.
    if (deadline == msg::TimePoint::max()) return inner_.WaitUntil(cv, lock, deadline, done);
    {
      // This block ends before the inner wait starts, so the mutex is free while the thread sleeps
      // and the test can still read Waits() and Active().
      std::lock_guard guard(mutex_);
      waits_.push_back({inner_.Now(), deadline});
      ++active_;
    }
    const bool result = inner_.WaitUntil(cv, lock, deadline, done);
    std::lock_guard guard(mutex_);
    // Only the active count falls; the entry stays in waits_, so its size tells how many timed
    // waits have ever begun.
    --active_;
    return result;
  }
  WakerId AddWaker(std::function<void()> wake) override { return inner_.AddWaker(std::move(wake)); }
  void RemoveWaker(WakerId id) override { inner_.RemoveWaker(id); }

  void Advance(msg::Duration d) { inner_.Advance(d); }
  std::vector<TimedWait> Waits() const {
    std::lock_guard guard(mutex_);
    return waits_;
  }
  int Active() const {
    std::lock_guard guard(mutex_);
    return active_;
  }

 private:
  msg::ManualClock inner_;
  mutable std::mutex mutex_;
  std::vector<TimedWait> waits_;
  int active_ = 0;
};

using Response = std::pair<int, int>;  // kind, result

// An owner window on the test thread and the channel's virtual clock.
class OwnerFixture : public ::testing::Test {
 protected:
  // Polls (pumping the owner's messages) until `done` or 10 s.
  bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      // Pumping comes before the check, so that a condition on the recorder sees messages already
      // posted.
      loop.ProcessPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::vector<Response> Responses() {
    loop.ProcessPending();
    std::vector<Response> out;
    for (const auto& m : owner.MessagesOf(WM_AT_RESPONSE))
      out.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
    return out;
  }
  void ClearResponses() {
    loop.ProcessPending();
    owner.Clear();
  }
  int CountOf(Response response) {
    const auto all = Responses();
    return static_cast<int>(std::count(all.begin(), all.end(), response));
  }
  int Timeouts() { return CountOf({AT_RESPONSE_TIMEOUT, 0}); }

  RecordingClock clock;
  msg::MessageLoop loop;
  msg::MessageRecorder owner{loop};
};

class ChannelTest : public OwnerFixture {
 protected:
  ChannelTest()
      : link(std::make_unique<CModemLink>(
            zr::modemlink::ChannelSetup(owner.Handle(), &clock, [this](std::u16string_view path, std::uint32_t& error) {
              openedPaths.emplace_back(path);
              if (refuseOpen) {
                error = platform::kErrorFileNotFound;
                return std::unique_ptr<platform::SerialDevice>();
              }
              return line->OpenDevice(line);
            }))) {}

  void Open() { ASSERT_EQ(link->OpenPort(u"\\\\.\\COM7"), 1); }

  bool WaitForWrites(std::size_t n) {
    return Eventually([&] { return line->Writes().size() >= n; });
  }
  // Until the sender sits in its n-th reply wait.
  bool WaitForReplyWait(std::size_t n) {
    // Both halves are needed: the count alone also holds after the n-th wait has ended, and
    // Active() alone also holds during an earlier one.
    return Eventually([&] { return clock.Waits().size() >= n && clock.Active() > 0; });
  }
  std::chrono::milliseconds ReplyWaitLength(std::size_t index) {
    const auto w = clock.Waits().at(index);
    return std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - w.start);
  }

  // Feeds received bytes the way the reader thread would (port closed).
  void Receive(const std::string& bytes) {
    link->CollectRcvData(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
  }
  std::vector<std::u16string> TakeReceivedLines() {
    std::vector<std::u16string> lines;
    // An empty string ends the collection.
    for (auto l = link->GetAddrBookData(); !l.empty(); l = link->GetAddrBookData()) lines.push_back(l);
    return lines;
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  std::vector<std::u16string> openedPaths;
  bool refuseOpen = false;
  // Declared last, so it is built after the members its opener uses and destroyed before them.
  std::unique_ptr<CModemLink> link;
};

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  // Keeps only the low byte: U+3042 would come out as 0x42, "B".
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace zr::test
