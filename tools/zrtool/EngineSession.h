#pragma once
// One upgrade engine for a zrtool command: the engine thread with the real
// serial port, port search, image and profile, and the headless dialog on
// the command's own thread.

#include "AtLogFile.h"
#include "HeadlessDialog.h"

#include "upgrader/engine/EngineWorld.h"
#include "upgrader/engine/RunRequest.h"
#include "upgrader/engine/UpgradeProc.h"

#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"

#include <functional>
#include <memory>
#include <string>

namespace zr::tool {

struct SessionOptions {
  HeadlessDialog::Answer answer = HeadlessDialog::Answer::Ask;
  std::string atLogPath;  // empty: no AT log
  bool developmentMode = false;
  // Set: the dialog reports to it instead of printing (see HeadlessDialog).
  IDialogWatcher* watcher = nullptr;
  // Every AT log line, with or without a log file.
  std::function<void(const upgrader::LogLine&)> logTap;
  // The engine's world; the defaults are the machine's.
  upgrader::EngineWorldOptions world;
};

class EngineSession {
 public:
  explicit EngineSession(SessionOptions options);
  ~EngineSession();

  // Starts the engine thread and waits until it is ready.
  [[nodiscard]] bool Start(std::string& error);
  // Ends the engine thread.
  void Close();

  // Counts the older phones as the main dialog does before a device check.
  int CountLegacyPhones();
  // The port of the last older phone counted, opened with the legacy port
  // settings; null when there is none or it cannot be opened.
  std::unique_ptr<platform::SerialDevice> OpenLegacyPort();

  // Posts a request to the engine and waits until the run it starts is over
  // (see RunEnd): boxes shown on the way do not end it.
  void Run(msg::UINT request, msg::LPARAM options = 0);
  // START as the window gives it: the image the front end read and checked
  // once, with the run's options, as one request; waits as Run does.
  void RunUpgrade(upgrader::RunRequest request);

  HeadlessDialog& Dialog() { return dialog_; }
  upgrader::ImageSource& Image() { return world_.Image(); }
  // The AT log file, or null without --at-log.
  upgrader::IAtLog* AtLog() { return options_.atLogPath.empty() ? nullptr : &atLog_; }
  upgrader::CUpgradeWorker& Engine() { return *proc_->Worker(); }
  // A copy of the engine's state, taken on its thread.
  upgrader::EngineState State();

 private:
  // Follows the run that `start` asks the engine for until it is over.
  void FollowRun(RunKind kind, const std::function<void()>& start);
  void AskEngineIdle();

  SessionOptions options_;
  msg::MessageLoop loop_;
  HeadlessDialog dialog_;
  upgrader::EngineWorld world_;
  AtLogFile atLog_;
  std::unique_ptr<upgrader::CUpgradeProc> proc_;
  std::u16string legacyPortPath_;
};

}  // namespace zr::tool
