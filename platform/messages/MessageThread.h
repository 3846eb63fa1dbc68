#pragma once
// A thread that runs a MessageLoop: the home of windows that must not live
// on the caller's thread (the upgrade engine, serial readers' owners, ...).

#include "MessageLoop.h"

#include <functional>
#include <memory>
#include <thread>

namespace zr::msg {

class MessageThread {
 public:
  explicit MessageThread(Clock& clock = SystemClock());
  ~MessageThread();  // quits and joins
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Starts the thread. `init` runs on it before the loop (create its windows
  // there); `exit` runs after the loop ended (destroy them there). Returns
  // once `init` has finished.
  void Start(std::function<void(MessageLoop&)> init = {}, std::function<void()> exit = {});

  void Quit(int code = 0);
  void Join();
  bool Running() const { return thread_.joinable(); }

  // Valid between Start() and Join().
  MessageLoop& Loop() { return *loop_; }

 private:
  Clock& clock_;
  std::thread thread_;
  MessageLoop* loop_ = nullptr;
};

}  // namespace zr::msg
