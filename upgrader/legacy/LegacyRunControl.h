#pragma once
// Whether a legacy run may still be ended early. The program that hosts the
// run (the window on Exit, zrtool on Ctrl+C) asks for the end here; the
// worker marks the time it erases and writes the phone's flash, during which
// no request is taken: a phone left half written does not start again.

#include <atomic>
#include <mutex>

namespace zr::upgrader {

// Where a legacy run stands, for what ending the program now would leave.
enum class LegacyRunStage {
  Idle,       // no run under way
  PhoneWait,  // the phone is probed, switched into its bootloader and waited for: nothing erased yet
  FlashWork,  // the flash is being erased or written
  Finishing,  // the image is written; the NV reset and the phone's restart
};

class LegacyRunControl {
 public:
  // Asks the run to end at its next step. False, and nothing asked, while
  // the flash is being erased or written.
  [[nodiscard]] bool RequestStop();
  // An outside flag (a signal handler's) that asks for the end as
  // RequestStop does; a request that comes while the flash is erased or
  // written takes effect once that is done.
  void StopWhen(const std::atomic<bool>* flag);
  bool StopRequested() const;

  // The worker's run begins (the phone is waited for) and ends.
  void BeginRun();
  void EndRun();
  // The worker is about to erase: false when an end was asked for first.
  [[nodiscard]] bool BeginFlashWork();
  void EndFlashWork();
  bool FlashWorkUnderway() const;
  LegacyRunStage Stage() const;

 private:
  // Takes the outside flag's request when it may be taken.
  void TakeFlagLocked() const;

  mutable std::mutex mutex_;
  const std::atomic<bool>* flag_ = nullptr;
  mutable bool stopRequested_ = false;
  LegacyRunStage stage_ = LegacyRunStage::Idle;
};

}  // namespace zr::upgrader
