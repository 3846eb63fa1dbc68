#pragma once
// `zrtool upgrade --all` and `--port` given several times: every phone in an
// engine world of its own (threads, port, clock) on a thread of its own, all
// reading one image that was read and checked once. A failure on one phone
// never stops the others; Ctrl+C starts nothing new and lets the phones
// under way finish (an older phone ends at its next safe step).

#include "HeadlessDialog.h"
#include "PhoneBoard.h"

#include <string>
#include <vector>

namespace zr::tool {

struct MultiUpgradeOptions {
  std::vector<std::string> images;  // at most one ZR-MAX and one legacy image
  std::vector<std::string> ports;   // the phones named on the command line
  bool all = false;                 // every phone found besides
  bool forceBootloader = false;
  bool allowDowngrade = false;
  bool developmentMode = false;
  HeadlessDialog::Answer answer = HeadlessDialog::Answer::No;
  BoardStyle style = BoardStyle::Plain;
};

// Runs the upgrades; the exit code is 0 only when every phone succeeded.
int RunMultiUpgrade(const MultiUpgradeOptions& options);

// Waits for ZR-MAX phones to be plugged in and upgrades each as it arrives,
// until SIGINT or SIGTERM; a phone is told apart by its adapter's identity,
// so one that comes back from its reset is not upgraded again. The exit code
// is 0 when no phone failed.
int RunWatchUpgrade(const MultiUpgradeOptions& options);

}  // namespace zr::tool
