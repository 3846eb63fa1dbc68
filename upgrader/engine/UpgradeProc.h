#pragma once
// CUpgradeProc: the engine's thread. It builds the engine window on its own
// message loop, tells the dialog when the engine is ready and when it has
// ended. The dialog ends it by posting WM_CLOSE to the engine window.

#include "upgrader/engine/UpgradeWorker.h"

#include "platform/messages/MessageThread.h"

#include <memory>

namespace zr::upgrader {

class CUpgradeProc {
 public:
  CUpgradeProc(msg::HWND dialog, EngineSeams seams, msg::Clock& clock = msg::SystemClock());
  ~CUpgradeProc();  // closes the engine if it still runs, and joins
  CUpgradeProc(const CUpgradeProc&) = delete;
  CUpgradeProc& operator=(const CUpgradeProc&) = delete;

  // Starts the thread; returns once the engine window exists and
  // WM_USER_THREAD_READY has been posted.
  void Start();
  // Waits for the thread to end (after WM_CLOSE to the engine window).
  void Join();

  msg::HWND EngineWindow() const { return engineWindow_; }
  // The engine object, for the two direct calls of the dialog (valid until
  // WM_USER_THREAD_EXIT).
  CUpgradeWorker* Worker() const { return worker_.get(); }

 private:
  void InitInstance(msg::MessageLoop& loop);
  void ExitInstance();

  msg::HWND dialog_;
  EngineSeams seams_;
  msg::MessageThread thread_;
  std::unique_ptr<CUpgradeWorker> worker_;
  msg::HWND engineWindow_;
};

}  // namespace zr::upgrader
