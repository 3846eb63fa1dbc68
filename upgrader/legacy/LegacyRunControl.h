#pragma once
// Whether a legacy run may still be ended early. The program that hosts the
// run (the window on Exit, zrtool on Ctrl+C) asks for the end here; the
// worker marks the time it erases and writes the phone's flash, during which
// no request is taken: a phone left half written does not start again.

#include <atomic>
#include <mutex>

namespace zr::upgrader {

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

  // The worker is about to erase: false when an end was asked for first.
  [[nodiscard]] bool BeginFlashWork();
  void EndFlashWork();
  bool FlashWorkUnderway() const;

 private:
  // Takes the outside flag's request when it may be taken.
  void TakeFlagLocked() const;

  mutable std::mutex mutex_;
  const std::atomic<bool>* flag_ = nullptr;
  mutable bool stopRequested_ = false;
  bool flashWork_ = false;
};

}  // namespace zr::upgrader
