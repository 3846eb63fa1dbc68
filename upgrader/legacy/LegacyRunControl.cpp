/*
 * Settles under one mutex whether an end request or the flash work came first, so neither can slip
 * in between the other's test and its mark.
 */
#include "upgrader/legacy/LegacyRunControl.h"

namespace zr::upgrader {

bool LegacyRunControl::RequestStop() {
  std::lock_guard lock(mutex_);
  if (flashWork_) return false;
  stopRequested_ = true;
  return true;
}

void LegacyRunControl::StopWhen(const std::atomic<bool>* flag) {
  std::lock_guard lock(mutex_);
  flag_ = flag;
}

void LegacyRunControl::TakeFlagLocked() const {
  // Once taken, the request stays in stopRequested_, even if the outside flag is cleared later.
  if (!flashWork_ && flag_ && flag_->load()) stopRequested_ = true;
}

bool LegacyRunControl::StopRequested() const {
  std::lock_guard lock(mutex_);
  TakeFlagLocked();
  return stopRequested_;
}

bool LegacyRunControl::BeginFlashWork() {
  std::lock_guard lock(mutex_);
  TakeFlagLocked();
  if (stopRequested_) return false;
  flashWork_ = true;
  return true;
}

void LegacyRunControl::EndFlashWork() {
  std::lock_guard lock(mutex_);
  flashWork_ = false;
}

bool LegacyRunControl::FlashWorkUnderway() const {
  std::lock_guard lock(mutex_);
  return flashWork_;
}

}  // namespace zr::upgrader
