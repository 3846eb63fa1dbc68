/*
 * Runs the engine on a thread of its own. Start() has that thread build the worker on its message
 * loop; WM_CLOSE to the engine window quits the loop, and the worker is then destroyed on the same
 * thread.
 */
#include "upgrader/engine/UpgradeProc.h"

namespace zr::upgrader {

CUpgradeProc::CUpgradeProc(msg::HWND dialog, EngineSeams seams, msg::Clock& clock)
    : dialog_(std::move(dialog)), seams_(std::move(seams)), thread_(clock) {
  // Refused here, on the caller's thread, rather than on the engine's.
  RequireComplete(seams_);
}

CUpgradeProc::~CUpgradeProc() {
  if (thread_.Running()) {
    msg::PostMessage(engineWindow_, WM_CLOSE);
    thread_.Join();
  }
}

void CUpgradeProc::Start() {
  thread_.Start([this](msg::MessageLoop& loop) { InitInstance(loop); }, [this] { ExitInstance(); });
}

void CUpgradeProc::Join() { thread_.Join(); }

void CUpgradeProc::InitInstance(msg::MessageLoop& loop) {
  worker_ = std::make_unique<CUpgradeWorker>(loop, dialog_, seams_);
  engineWindow_ = worker_->Handle();
  msg::PostMessage(dialog_, WM_USER_THREAD_READY);
}

void CUpgradeProc::ExitInstance() {
  // Before the exit message, so the dialog hears of it once the engine is gone.
  worker_.reset();
  msg::PostMessage(dialog_, WM_USER_THREAD_EXIT);
}

}  // namespace zr::upgrader
