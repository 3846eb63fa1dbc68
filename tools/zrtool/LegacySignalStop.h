#pragma once
// zrtool's legacy run and the terminal: Ctrl+C, a closed terminal (SIGHUP)
// or SIGTERM while the run goes on ask it to end at its next step instead of
// ending the program, which would leave the phone half erased or half
// written. The run never stops while the phone's flash is erased or
// written (LegacyRunControl); a request then takes effect once that is
// done. A closed pipe on the output no longer ends the program either.

#include <atomic>
#include <csignal>

namespace zr::tool {

class LegacySignalStop {
 public:
  // Takes the signals over from now on, for one run at a time.
  LegacySignalStop();
  // Gives them back as they were.
  ~LegacySignalStop();
  LegacySignalStop(const LegacySignalStop&) = delete;
  LegacySignalStop& operator=(const LegacySignalStop&) = delete;

  // Set once a signal has come; hand it to LegacyRunControl::StopWhen.
  const std::atomic<bool>& Flag() const;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};
  struct sigaction previous_[4];
};

}  // namespace zr::tool
