#pragma once
// The upgrader's front-end core: the rules a front end applies to what the
// engine says, the same for the desktop window and zrtool's headless dialog.
// The progress bar's range, the phone-count rule, the same-version question
// and the text shown for a number the table lacks. Pure functions.

#include "upgrader/engine/UpgraderMessages.h"

#include <cstdint>
#include <string>

namespace zr::upgrader {

// The front ends' own text numbers.
namespace text {
constexpr int kUpgradeEnded = 141;  // status line after WM_USER_END
constexpr int kUnknownError = 168;  // shown in place of a number the table lacks
}  // namespace text

// ------------------------------------------------------------ progress bar
// The range WM_USER_PROG_SETUP asks for. `wide` marks a range beyond 16
// bits: the control takes the 32-bit form then (QProgressBar is int
// throughout; the rule stays visible so the bar is never cut to 16 bits).
// A count of 0 (no candidate port, no segment) gives the empty range 0..0.
struct ProgressRange {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  bool wide = false;
  bool upgradeRunning = false;  // the download's range: exit must ask first
  bool Empty() const { return maximum <= minimum; }
};
ProgressRange ProgressRangeFor(WPARAM range, LPARAM part);
// A position kept inside the range (the control ignores any other).
std::int64_t ClampToRange(const ProgressRange& range, std::int64_t position);

// ------------------------------------------------------------ phone count
enum class PhoneCountAction {
  EnableButtons,   // one phone, no continuation pending
  Continue,        // one phone and "&Upgrade" was chosen: prepare and START by itself
  ContinueLegacy,  // as above, with the older phone: the legacy image check
  MultiplePhones,  // box 143
  NoPhone,         // box 57358
};
struct PhoneCountDecision {
  PhoneCountAction action = PhoneCountAction::EnableButtons;
  msg::LRESULT reply = 0;  // nonzero exactly when the total is one phone
  int box = 0;             // the text to show (143, 57358), 0 for none
};
PhoneCountDecision PhoneCountRule(int zrMaxFound, int legacyCount, bool continueWithNextPhone);

// ------------------------------------------------------------ texts
// `number` when the string table has it, else 168.
int KnownTextOr168(int number);
// Text `number`, or 168's text when the table lacks it.
std::u16string TextOrUnknown(int number);
// The question WM_USER_ASK_SAME_VERSION asks: its text number (168 when unknown).
inline int SameVersionQuestionText(LPARAM number) { return KnownTextOr168(static_cast<int>(number)); }
// The reply to WM_USER_ASK_SAME_VERSION.
inline msg::LRESULT SameVersionReply(bool yes) { return yes ? kAnswerYes : kAnswerNo; }

}  // namespace zr::upgrader
