/*
 * Turns step counts into a percentage and passes it to the host through Show, which drops repeats;
 * Begin must open each phase.
 */
#include "upgrader/legacy/LegacyProgress.h"

#include <algorithm>
#include <cstdio>

namespace zr::upgrader {

std::u16string LegacyProgressText(LegacyPhase phase, int percent) {
  char number[16];
  std::snprintf(number, sizeof number, " (%3d%%)", percent);
  std::u16string text(phase == LegacyPhase::Erase ? kErasePhaseText : kWritePhaseText);
  for (const char* c = number; *c; ++c) text.push_back(static_cast<char16_t>(*c));
  return text;
}

void LegacyProgress::Begin(LegacyPhase phase) {
  phase_ = phase;
  shown_ = -1;
  Show(0);
}

void LegacyProgress::Update(long long done, long long total) {
  // A total of zero or less counts as finished. The division truncates: 2 of 259 gives 0, 3 of 259
  // gives 1.
  const long long percent = total <= 0 ? 100 : done * 100 / total;
  Show(static_cast<int>(std::clamp(percent, 0LL, 100LL)));
}

void LegacyProgress::Show(int percent) {
  if (percent == shown_) return;
  shown_ = percent;
  host_.SetStatus(LegacyProgressText(phase_, percent));
  host_.SetProgress(percent);
}

}  // namespace zr::upgrader
