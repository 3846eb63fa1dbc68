/*
 * Shows one legacy upgrade run as text. Status and percentage are stored as they come and drawn
 * over one another on a single line, while boxes, the cable question and the end of the run take
 * lines of their own. Each of those calls EndProgressLine first, since its text would otherwise
 * run on behind the drawn bar.
 */
#include "LegacyConsoleHost.h"

#include "ProgressLine.h"

#include "platform/codepage/CodePage.h"

#include <iostream>

namespace zr::tool {

std::string LegacyBoxLine(upgrader::LegacyBox box) {
  const int text = upgrader::LegacyBoxTextId(box);
  // The text's number is for scripts and the log, not for the reader.
  if (text == 0) return platform::Utf16ToUtf8(upgrader::LegacyBoxFixedText(box));
  return UpgraderTextUtf8(text);
}

LegacyConsoleHost::LegacyConsoleHost(Options options, msg::Clock& clock)
    : options_(options), clock_(clock), startedAt_(clock.Now()) {}

LegacyConsoleHost::~LegacyConsoleHost() { EndProgressLine(); }

void LegacyConsoleHost::SetStatus(std::u16string_view text) {
  status_ = platform::Utf16ToUtf8(text);
  while (!status_.empty() && status_.back() == ' ') status_.pop_back();
  Draw();
}

void LegacyConsoleHost::SetProgress(int percent) {
  percent_ = percent;
  Draw();
}

void LegacyConsoleHost::ShowBox(upgrader::LegacyBox box) {
  EndProgressLine();
  boxes_.push_back(box);
  std::fprintf(options_.out, "%s\n", LegacyBoxLine(box).c_str());
  std::fflush(options_.out);
}

// Only a reply that starts with y or Y goes on: "yes" does, " y" does not, and an empty line or
// the end of input counts as Cancel.
bool LegacyConsoleHost::ConfirmCableWarning() {
  EndProgressLine();
  std::fprintf(options_.out, "%s\n", UpgraderTextUtf8(upgrader::kTextCableWarning).c_str());
  switch (options_.answer) {
    case HeadlessDialog::Answer::Yes: std::fprintf(options_.out, "OK (--yes)\n"); return true;
    case HeadlessDialog::Answer::No: std::fprintf(options_.out, "Cancel (--no)\n"); return false;
    case HeadlessDialog::Answer::Ask: break;
  }
  std::fprintf(options_.out, "[y/N] ");
  std::fflush(options_.out);
  std::string reply;
  if (!std::getline(std::cin, reply)) return false;
  return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y');
}

void LegacyConsoleHost::Finished(upgrader::LegacyRunEnd end) {
  end_ = end;
  EndProgressLine();
  if (end != upgrader::LegacyRunEnd::Completed) {
    // The worker's runs end with the status line that says so.
    if (status_ == platform::Utf16ToUtf8(upgrader::kNotCompletedText))
      std::fprintf(options_.out, "%s\n", status_.c_str());
    std::fflush(options_.out);
    return;
  }
  const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - startedAt_);
  // Measured from the construction of this object, so time spent waiting at the cable question is
  // included.
  std::fprintf(options_.out, "%s\ntime taken: %s\n", status_.c_str(), FormatDuration(taken).c_str());
  std::fflush(options_.out);
}

void LegacyConsoleHost::Draw() {
  // Callers store the status and percentage before this, so Finished has the last status even when
  // nothing is drawn.
  if (!options_.drawProgress) return;
  ProgressView view;
  view.range = 100;
  view.position = percent_;
  view.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - startedAt_);
  view.status = status_;
  std::fprintf(options_.out, "\r%s\x1b[K", FormatProgressLine(view).c_str());
  std::fflush(options_.out);
  progressDrawn_ = true;
}

void LegacyConsoleHost::EndProgressLine() {
  // The flag makes a second call harmless: without a drawn line no blank line is printed.
  if (!progressDrawn_) return;
  std::fprintf(options_.out, "\n");
  progressDrawn_ = false;
}

}  // namespace zr::tool
