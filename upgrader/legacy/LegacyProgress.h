#pragma once
// The legacy run's progress: the phase's text with the percentage in the
// status line, the same percentage in the bar, both changed only when the
// percentage changes.

#include "upgrader/legacy/LegacyUpgradeHost.h"

#include <string>

namespace zr::upgrader {

enum class LegacyPhase { Erase = 1, Write = 2 };

// From START to the first erase: the phone is probed, switched into its
// bootloader and waited for (about 45 s of fixed waits).
inline constexpr std::u16string_view kWaitingForPhoneText = u"Waiting for the phone...";
inline constexpr std::u16string_view kErasePhaseText = u"Erasing current version...    (1/2)";
inline constexpr std::u16string_view kWritePhaseText = u"Upgrading MMI...    (2/2)";

// "%s (%3d%s)": "Upgrading MMI...    (2/2) ( 40%)".
std::u16string LegacyProgressText(LegacyPhase phase, int percent);

class LegacyProgress {
 public:
  explicit LegacyProgress(ILegacyUpgradeHost& host) : host_(host) {}

  // Starts a phase at 0%.
  void Begin(LegacyPhase phase);
  // `done` of `total` steps of the phase.
  void Update(long long done, long long total);

 private:
  void Show(int percent);

  ILegacyUpgradeHost& host_;
  LegacyPhase phase_ = LegacyPhase::Erase;
  int shown_ = -1;
};

}  // namespace zr::upgrader
