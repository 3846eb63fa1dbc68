/*
 * Plays the upgrade window's part on a terminal: the engine's messages arrive on the command's own
 * loop, WindowProc turns them into progress, status and run state, and the outcome is printed or,
 * when a watcher is set, handed to it instead. A run needs FollowRun and MarkRunStart before the
 * request goes to the engine, since they reset what the incoming messages are judged against.
 * Settle comes last and lets messages still on their way arrive.
 */
#include "HeadlessDialog.h"

#include "upgrader/frontend/FrontEndCore.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

#include "platform/codepage/CodePage.h"

#include <iostream>
#include <string>

namespace zr::tool {

namespace {

using namespace zr::upgrader;

// A message of our own: "everything the engine had posted has arrived".
constexpr msg::UINT kSettled = msg::WM_USER + 0x7F0;
// And "the engine says whether it is idle" (w = 1 for idle).
constexpr msg::UINT kEngineReport = msg::WM_USER + 0x7F1;

// Strips trailing spaces only: "Ready  " becomes "Ready", leading spaces stay, and a text of
// nothing but spaces becomes empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string UpgraderTextUtf8(int number) { return platform::Utf16ToUtf8(TextOrUnknown(number)); }

HeadlessDialog::HeadlessDialog(msg::MessageLoop& loop, Options options) : msg::Window(loop), options_(options) {}

HeadlessDialog::~HeadlessDialog() {
  DestroyWindow();
  EndProgressLine();
}

// A round trip through the engine's loop: the task posts the barrier number back, so it lands
// behind what that loop had posted earlier. The first call waits for settled_ to reach 1, the
// second for 2. The engine's loop must still be running tasks, because this wait has no deadline.
void HeadlessDialog::Settle(msg::MessageLoop& engineLoop) {
  const std::uint64_t wanted = ++barrier_;
  const msg::HWND self = Handle();
  engineLoop.PostTask([self, wanted] { msg::PostMessage(self, kSettled, wanted); });
  Loop().RunUntil([&] { return settled_ >= wanted; });
}

// A fresh RunEnd keeps the end of an earlier run from counting for this one.
void HeadlessDialog::FollowRun(RunKind kind, std::function<void()> askEngine) {
  run_ = RunEnd(kind);
  askEngine_ = std::move(askEngine);
}

// Called on the engine's thread, so it only posts; run_ is touched when the dialog's own loop
// handles the message.
void HeadlessDialog::PostEngineReport(const msg::HWND& dialog, bool idle) {
  msg::PostMessage(dialog, kEngineReport, idle ? 1 : 0);
}

void HeadlessDialog::MarkRunStart() { runStartedAt_ = Loop().clock().Now(); }

void HeadlessDialog::ShowBox(int text) {
  // Recorded before the watcher branch, so boxes_ holds the number in both modes.
  boxes_.push_back(text);
  if (options_.watcher) {
    options_.watcher->OnBox(text);
    return;
  }
  EndProgressLine();
  PrintBox(text);
  std::fflush(options_.out);
}

// A person reads the box's text; the log keeps its number too.
void HeadlessDialog::PrintBox(int text) {
  const std::string shown = UpgraderTextUtf8(text);
  std::fprintf(options_.out, "%s\n", shown.c_str());
  if (options_.log)
    options_.log->Log(upgrader::LogLine{"[text " + std::to_string(text) + "] " + shown + "\n", upgrader::kColourBlack,
                                        upgrader::LogKind::Information});
}

msg::LRESULT HeadlessDialog::WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  switch (msg) {
    case WM_USER_THREAD_READY: ready_ = true; return 0;
    case WM_USER_THREAD_EXIT: exited_ = true; return 0;
    case WM_USER_PROG_SETUP:
      range_ = ProgressRangeFor(wParam, lParam);
      position_ = 0;
      segments_ = lParam == UPGRADE_PART;
      searching_ = lParam == CHECK_COM_PORT_PART;
      barSetAt_ = Loop().clock().Now();
      Draw();
      return 0;
    case WM_USER_PROG_PROC:
      position_ = ClampToRange(range_, lParam);
      Draw();
      return 0;
    case WM_USER_STATIC_LOG_CTRL:
      // An unknown text number leaves the previous status standing.
      if (FindUpgraderText(static_cast<int>(lParam))) {
        status_ = Trimmed(UpgraderTextUtf8(static_cast<int>(lParam)));
        Draw();
      }
      return 0;
    case WM_USER_BTN_CTRL:
      ++buttonMessages_;
      enabled_ = wParam == BTN_ENABLE;
      // Zero means the buttons change without a box.
      if (lParam != 0) ShowBox(static_cast<int>(lParam));
      // A box may come in the middle of a run: only the engine can say
      // whether the run goes on.
      if (run_.OnButtons() && askEngine_) askEngine_();
      return 0;
    case WM_USER_END: OnUpgradeEnd(static_cast<int>(lParam)); return 0;
    case WM_USER_SEARCH_RESULT: {
      // The reply is worked out first, and any box shown, before the run is told that the search
      // is over.
      const msg::LRESULT reply = OnSearchResult(static_cast<int>(wParam));
      run_.OnSearchResult();
      return reply;
    }
    case kEngineReport: run_.OnEngineReport(wParam != 0); return 0;
    case WM_USER_ASK_SAME_VERSION: return OnAskSameVersion(static_cast<int>(lParam));
    case WM_USER_PORT_SELECTED: return 0;
    case kSettled: settled_ = wParam; return 0;
    default: return 0;
  }
}

msg::LRESULT HeadlessDialog::OnSearchResult(int found) {
  searchTotal_ = found + legacyCount_;
  // No continuation here: each run is started by its own command.
  const PhoneCountDecision decision = PhoneCountRule(found, legacyCount_, false);
  if (decision.box != 0) ShowBox(decision.box);
  return decision.reply;
}

// Only an explicit yes gives a yes. With a watcher, Answer::Ask therefore counts as no; on the
// terminal, end of input, an empty line or a reply such as " y" with a leading space does too.
msg::LRESULT HeadlessDialog::OnAskSameVersion(int text) {
  const int question = SameVersionQuestionText(text);
  if (options_.watcher) {
    // No terminal to ask on: the question shows as a box with its answer.
    options_.watcher->OnBox(question);
    return SameVersionReply(options_.answer == Answer::Yes);
  }
  EndProgressLine();
  PrintBox(question);
  switch (options_.answer) {
    case Answer::Yes: std::fprintf(options_.out, "yes (--yes)\n"); return SameVersionReply(true);
    case Answer::No: std::fprintf(options_.out, "no (--no)\n"); return SameVersionReply(false);
    case Answer::Ask: break;
  }
  std::fprintf(options_.out, "[y/N] ");
  std::fflush(options_.out);
  std::string reply;
  if (!std::getline(std::cin, reply)) return SameVersionReply(false);
  return SameVersionReply(!reply.empty() && (reply[0] == 'y' || reply[0] == 'Y'));
}

void HeadlessDialog::OnUpgradeEnd(int text) {
  completed_ = true;
  run_.OnUpgradeEnd();
  enabled_ = true;
  // The int parameter does not hide the scope of the same name: before "::" C++ looks up only
  // namespaces and types.
  status_ = Trimmed(UpgraderTextUtf8(text::kUpgradeEnded));
  position_ = range_.maximum;
  Draw();
  // The watcher gets the closing text through OnCompleted alone, so on this path it does not enter
  // boxes_.
  if (options_.watcher) {
    options_.watcher->OnCompleted(text);
    return;
  }
  ShowBox(text);
  const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(Loop().clock().Now() - runStartedAt_);
  std::fprintf(options_.out, "time taken: %s\n", FormatDuration(taken).c_str());
  std::fflush(options_.out);
}

ProgressView HeadlessDialog::View() const {
  ProgressView view;
  // The bar's count: an empty range shows as an empty bar.
  view.range = range_.Empty() ? 0 : range_.maximum - range_.minimum;
  view.position = position_;
  view.segments = segments_;
  view.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Loop().clock().Now() - barSetAt_);
  view.status = status_;
  return view;
}

void HeadlessDialog::Draw() {
  if (options_.watcher) {
    options_.watcher->OnProgress(View(), searching_);
    return;
  }
  if (!options_.drawProgress) return;
  // "\r" goes back to the start of the line and "\x1b[K" erases what a longer earlier line left
  // behind.
  std::fprintf(options_.out, "\r%s\x1b[K", FormatProgressLine(View()).c_str());
  std::fflush(options_.out);
  progressDrawn_ = true;
}

// Must run before other output, which would otherwise continue on the progress line. Clearing the
// flag makes a repeated call print nothing.
void HeadlessDialog::EndProgressLine() {
  if (!progressDrawn_) return;
  std::fprintf(options_.out, "\n");
  progressDrawn_ = false;
}

}  // namespace zr::tool
