#include "upgrader/legacy/LegacyRunControl.h"

namespace zr::upgrader {

bool LegacyRunControl::RequestStop() {
  std::lock_guard lock(mutex_);
  if (stage_ == LegacyRunStage::FlashWork) return false;
  stopRequested_ = true;
  return true;
}

void LegacyRunControl::StopWhen(const std::atomic<bool>* flag) {
  std::lock_guard lock(mutex_);
  flag_ = flag;
}

void LegacyRunControl::TakeFlagLocked() const {
  if (stage_ != LegacyRunStage::FlashWork && flag_ && flag_->load()) stopRequested_ = true;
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
  stage_ = LegacyRunStage::FlashWork;
  return true;
}

void LegacyRunControl::EndFlashWork() {
  std::lock_guard lock(mutex_);
  if (stage_ == LegacyRunStage::FlashWork) stage_ = LegacyRunStage::Finishing;
}

void LegacyRunControl::BeginRun() {
  std::lock_guard lock(mutex_);
  stage_ = LegacyRunStage::PhoneWait;
}

void LegacyRunControl::EndRun() {
  std::lock_guard lock(mutex_);
  stage_ = LegacyRunStage::Idle;
}

bool LegacyRunControl::FlashWorkUnderway() const { return Stage() == LegacyRunStage::FlashWork; }

LegacyRunStage LegacyRunControl::Stage() const {
  std::lock_guard lock(mutex_);
  return stage_;
}

}  // namespace zr::upgrader
