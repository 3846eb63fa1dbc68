#pragma once
// What one run of the engine is asked to do, fixed when the run starts: an
// upgrade with its options and its image, or the device check of the
// automatic continuation. The engine keeps the request of the run under way and
// nothing else about it; the options are read from it, never copied into
// flags of their own.

#include "upgrader/device/FirmwareImage.h"

#include "platform/messages/Messages.h"

#include <memory>

namespace zr::upgrader {

enum class RunKind { Upgrade, DeviceCheck };

struct RunRequest {
  RunKind kind = RunKind::Upgrade;
  bool forceBootloader = false;  // write the boot area whatever its version says
  bool forceMmi = false;         // a lower MMI or stack version is written too (downgrade)
  // The image the front end has read and checked for this run; null: the
  // engine reads and checks its image source's file on START.
  std::shared_ptr<const PreparedImage> image;
  bool operator==(const RunRequest&) const = default;
};

// The upgrade WM_USER_START_UPGRADE asks for: its l carries the option bits
// the Windows program sends (kStartOptionForceBootloader, kStartOptionForceMmi).
RunRequest UpgradeRequestFromBits(msg::LPARAM bits);
// And the bits of an upgrade's request, for the message.
msg::LPARAM StartBitsOf(const RunRequest& request);

}  // namespace zr::upgrader
