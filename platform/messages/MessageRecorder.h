#pragma once
// A window that records every message it receives: a stand-in for a dialog
// or owner window in tests and headless front ends.

#include "MessageLoop.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace zr::msg {

struct RecordedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const RecordedMessage&) const = default;
};

class MessageRecorder : public Window {
 public:
  explicit MessageRecorder(MessageLoop& loop) : Window(loop) {}
  ~MessageRecorder() override { DestroyWindow(); }

  // Optional handler that also gives the result of sent messages.
  void SetHandler(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::vector<RecordedMessage> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<RecordedMessage> MessagesOf(UINT msg) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedMessage> out;
    for (const auto& m : messages_)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::function<LRESULT(UINT, WPARAM, LPARAM)> handler;
    {
      std::lock_guard lock(mutex_);
      messages_.push_back({msg, wParam, lParam});
      handler = handler_;
    }
    return handler ? handler(msg, wParam, lParam) : 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedMessage> messages_;
  std::function<LRESULT(UINT, WPARAM, LPARAM)> handler_;
};

}  // namespace zr::msg
