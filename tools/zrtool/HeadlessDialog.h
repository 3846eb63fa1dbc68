#pragma once
// The main dialog's part for the upgrade engine, on a terminal: a progress
// bar and status line, each box printed as its text number and text, the
// engine's questions answered from the command line or asked on the
// terminal, and the phone-count rule for search results.

#include "ProgressLine.h"
#include "RunEnd.h"

#include "upgrader/engine/UpgraderMessages.h"
#include "upgrader/frontend/FrontEndCore.h"

#include "platform/messages/MessageLoop.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr::tool {

// What the dialog would show, for a host that draws several phones itself.
// Called on the dialog's thread.
class IDialogWatcher {
 public:
  virtual ~IDialogWatcher() = default;
  // The bar or the status text changed; `searching` while the bar counts
  // port probes.
  virtual void OnProgress(const ProgressView& view, bool searching) = 0;
  virtual void OnBox(int text) = 0;
  // The upgrade completed with `text` (WM_USER_END).
  virtual void OnCompleted(int text) = 0;
};

class HeadlessDialog : public msg::Window {
 public:
  enum class Answer { Ask, Yes, No };
  struct Options {
    Answer answer = Answer::Ask;
    std::FILE* out = stdout;
    bool drawProgress = false;  // redraw a progress line (a terminal)
    // Set: everything shown goes to the watcher, nothing is printed, and
    // a question is answered No unless `answer` says Yes.
    IDialogWatcher* watcher = nullptr;
    // Set: every box and question is also logged there with its number
    // ("[text 57358] ..."), which the printed line leaves out.
    upgrader::ILogSink* log = nullptr;
  };

  HeadlessDialog(msg::MessageLoop& loop, Options options);
  ~HeadlessDialog() override;

  // Phones of the older kind counted by the dialog itself.
  void SetLegacyCount(int count) { legacyCount_ = count; }

  bool Ready() const { return ready_; }
  bool Exited() const { return exited_; }
  bool Enabled() const { return enabled_; }      // the last button message enabled the buttons
  bool Completed() const { return completed_; }  // WM_USER_END arrived
  std::optional<int> SearchTotal() const { return searchTotal_; }
  const std::vector<int>& Boxes() const { return boxes_; }
  std::uint64_t ButtonMessages() const { return buttonMessages_; }

  // Waits until everything the engine has posted so far has arrived.
  void Settle(msg::MessageLoop& engineLoop);

  // Follows a new run of `kind` to its end. After each button message,
  // `askEngine` is called on this thread; it has the engine's thread answer
  // with PostEngineReport.
  void FollowRun(RunKind kind, std::function<void()> askEngine);
  const RunEnd& Run() const { return run_; }
  // Tells `dialog` whether the engine is idle (from any thread).
  static void PostEngineReport(const msg::HWND& dialog, bool idle);

  // Prints a box: "[text N] TEXT".
  void ShowBox(int text);

  // The run whose time the end of an upgrade reports starts now.
  void MarkRunStart();

  // Ends a drawn progress line, so that what follows starts on a line of its own.
  void EndProgressLine();

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  // The box's text on the output, and with its number in the log.
  void PrintBox(int text);
  msg::LRESULT OnSearchResult(int found);
  msg::LRESULT OnAskSameVersion(int text);
  void Draw();
  void OnUpgradeEnd(int text);
  ProgressView View() const;

  Options options_;
  int legacyCount_ = 0;
  bool ready_ = false;
  bool exited_ = false;
  bool enabled_ = false;
  bool completed_ = false;
  std::optional<int> searchTotal_;
  std::vector<int> boxes_;
  std::uint64_t buttonMessages_ = 0;
  RunEnd run_;
  std::function<void()> askEngine_;
  std::uint64_t barrier_ = 0;
  std::uint64_t settled_ = 0;
  upgrader::ProgressRange range_;
  long long position_ = 0;
  bool segments_ = false;   // the bar counts segments being written
  bool searching_ = false;  // the bar counts port probes
  msg::TimePoint barSetAt_{};
  msg::TimePoint runStartedAt_{};
  std::string status_;
  bool progressDrawn_ = false;
};

// Text `number` of the upgrader's string table as UTF-8 ("Unknown error
// occurred" for a number it lacks).
std::string UpgraderTextUtf8(int number);

}  // namespace zr::tool
