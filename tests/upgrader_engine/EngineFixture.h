/*
 * Drives a real CUpgradeWorker through posted messages and lets a test see everything it does to
 * the outside. SetUp wires the fakes into the engine's seams; the test then adds ports or changes
 * replies, posts a message and runs the loop. The seam callbacks read the fixture's members when
 * they are called, so changes made after SetUp still count. Results are read back from the
 * recorder, the fakes and the counters.
 */
#pragma once
// An engine on the test thread's loop, in virtual time, with fakes behind
// every seam and a recorder standing in for the main dialog.

#include "EngineFakes.h"

#include "platform/messages/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace zr::upgrader::testing {

class EngineFixture : public ::testing::Test {
 protected:
  // The loop needs the clock and the recorder needs the loop, so these three members must stay
  // declared in that order.
  EngineFixture() : loop_(clock_), dialog_(loop_) {
    dialog_.SetHandler([this](msg::UINT m, msg::WPARAM w, msg::LPARAM l) { return OnDialog(m, w, l); });
  }

  void SetUp() override { CreateEngine(); }

  // Calling this again replaces the engine while the fakes keep their state; the new one is built
  // before the old one is destroyed.
  void CreateEngine() {
    EngineSeams seams;
    seams.port = &port_;
    seams.image = &image_;
    seams.settings = &settings_;
    seams.atLog = &atLog_;
    seams.searchPorts = [this](ILogSink&) {
      std::vector<port_info_s> ports;
      for (const auto& name : candidates_) {
        port_info_s info;
        info.port_name = name;
        ports.push_back(info);
      }
      return ports;
    };
    seams.cableLostWarning = [this] { ++cableWarnings_; };
    seams.messageBox = [this](std::u16string_view text) { boxes_.emplace_back(text); };
    seams.portDialog = [this](std::u16string_view, std::int32_t) { return portChoice_; };
    engine_ = std::make_unique<CUpgradeWorker>(loop_, dialog_.Handle(), seams);
  }

  // Handles everything due now, then jumps from timer to timer until no
  // timer is armed or `budget` of virtual time has passed.
  void RunUntilIdle(msg::Duration budget = std::chrono::minutes(10)) {
    const msg::TimePoint end = clock_.Now() + budget;
    for (;;) {
      // Handling a message can post others, so the queue is drained until a pass handles none.
      while (loop_.ProcessPending() > 0) {
      }
      const auto due = loop_.NextTimerDue();
      // A timer beyond the budget stays armed and the clock is not moved to it, which bounds a
      // timer that keeps rearming.
      if (!due || *due > end) return;
      if (*due > clock_.Now()) clock_.Advance(*due - clock_.Now());
    }
  }
  void Post(msg::UINT m, msg::WPARAM w = 0, msg::LPARAM l = 0) { msg::PostMessage(engine_->Handle(), m, w, l); }

  // Such a port opens but never answers. A name that is not added fails to open with error 2.
  void AddPort(const std::u16string& name) {
    candidates_.push_back(name);
    port_.existing.insert(name);
  }
  void AddPhone(const std::u16string& name, FakePhone phone = {}) {
    AddPort(name);
    port_.phones[name] = std::move(phone);
  }

  std::vector<msg::LPARAM> ProgressPositions() const {
    std::vector<msg::LPARAM> out;
    for (const auto& m : dialog_.MessagesOf(WM_USER_PROG_PROC)) out.push_back(m.lParam);
    return out;
  }
  std::vector<msg::RecordedMessage> Of(msg::UINT m) const { return dialog_.MessagesOf(m); }
  // The search result the dialog was told, or -1 when none.
  msg::WPARAM SearchResult() const {
    const auto results = Of(WM_USER_SEARCH_RESULT);
    EXPECT_LE(results.size(), 1u);
    return results.empty() ? static_cast<msg::WPARAM>(-1) : results.back().wParam;
  }

  msg::LRESULT OnDialog(msg::UINT m, msg::WPARAM w, msg::LPARAM l) {
    if (m == WM_USER_SEARCH_RESULT) return searchReply_ < 0 ? (w == 1 ? 1 : 0) : searchReply_;
    if (m == WM_USER_ASK_SAME_VERSION) {
      ++sameVersionQuestions_;
      return sameVersionReply_;
    }
    if (m == WM_USER_PORT_SELECTED) {
      // The parameters are addresses in the sender, so the values are copied during the call.
      selectedPort_ = *reinterpret_cast<const std::u16string*>(w);
      selectedBaud_ = *reinterpret_cast<const std::int32_t*>(l);
    }
    return 0;
  }

  msg::ManualClock clock_;
  msg::MessageLoop loop_;
  msg::MessageRecorder dialog_;
  FakeComPort port_;
  FakeImage image_;
  FakeSettings settings_;
  FakeAtLog atLog_;
  std::vector<std::u16string> candidates_;
  int cableWarnings_ = 0;
  std::vector<std::u16string> boxes_;
  std::optional<PortChoice> portChoice_;
  msg::LRESULT searchReply_ = -1;  // -1: nonzero exactly for one phone
  msg::LRESULT sameVersionReply_ = kAnswerYes;
  int sameVersionQuestions_ = 0;
  std::u16string selectedPort_;
  std::int32_t selectedBaud_ = 0;
  // Declared last and so destroyed first, while the port, image and log it points to still exist.
  std::unique_ptr<CUpgradeWorker> engine_;
};

}  // namespace zr::upgrader::testing
