/*
 * Runs a message loop on the stack of its own thread; Start hands back its address once init has
 * run, and Join forgets it.
 */
#include "MessageThread.h"

#include <future>

namespace zr::msg {

MessageThread::MessageThread(Clock& clock) : clock_(clock) {}

MessageThread::~MessageThread() {
  // Quit comes first: Join alone would wait for as long as the loop runs.
  Quit();
  Join();
}

void MessageThread::Start(std::function<void(MessageLoop&)> init, std::function<void()> exit) {
  std::promise<MessageLoop*> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started, init = std::move(init), exit = std::move(exit)] {
    MessageLoop loop(clock_);
    if (init) init(loop);
    started.set_value(&loop);
    loop.Run();
    if (exit) exit();
  });
  loop_ = ready.get();
}

void MessageThread::Quit(int code) {
  if (loop_) loop_->Quit(code);
}

void MessageThread::Join() {
  if (thread_.joinable()) thread_.join();
  loop_ = nullptr;
}

}  // namespace zr::msg
