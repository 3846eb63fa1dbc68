#include "RunEnd.h"

namespace zr::tool {

bool EngineIdle(const EngineActivity& activity) {
  if (activity.deviceCheck) return false;
  return !activity.upgradeRequested || !activity.imageLoaded;
}

void RunEnd::End() {
  if (!Over()) outcome_ = RunOutcome::Ended;
}

// The completion decides how the run ended even when it is handled after
// the end itself was seen (the engine posts it after its Disconnect).
void RunEnd::OnUpgradeEnd() { outcome_ = RunOutcome::Completed; }

// An upgrade's search reports only after Disconnect (no phone, several) or
// not at all (one phone: the upgrade goes on); a device check ends with it.
void RunEnd::OnSearchResult() {
  if (kind_ == RunKind::DeviceCheck) End();
}

void RunEnd::OnEngineReport(bool idle) {
  if (idle) End();
}

}  // namespace zr::tool
