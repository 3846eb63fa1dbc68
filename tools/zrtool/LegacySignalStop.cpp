#include "LegacySignalStop.h"

#include <unistd.h>

#include <cstring>

namespace zr::tool {
namespace {

std::atomic<bool> signalled{false};

constexpr char kNote[] =
    "\nzrtool upgrade: the upgrade stops at its next step (not while the phone's flash is erased or written)\n";

void OnSignal(int) {
  signalled = true;
  // Only async-signal-safe calls here; a closed terminal makes it fail, which is fine.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

}  // namespace

LegacySignalStop::LegacySignalStop() {
  signalled = false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // A write to a closed pipe fails with EPIPE instead of ending the program.
    action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : &OnSignal;
    ::sigaction(kSignals[i], &action, &previous_[i]);
  }
}

LegacySignalStop::~LegacySignalStop() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
}

const std::atomic<bool>& LegacySignalStop::Flag() const { return signalled; }

}  // namespace zr::tool
