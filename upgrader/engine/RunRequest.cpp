/*
 * Converts between an upgrade's request and its start message bits; only the two force options
 * travel, so kind and image come back as their defaults.
 */
#include "upgrader/engine/RunRequest.h"

#include "upgrader/engine/UpgraderMessages.h"

namespace zr::upgrader {

RunRequest UpgradeRequestFromBits(msg::LPARAM bits) {
  RunRequest request;
  request.forceBootloader = (bits & kStartOptionForceBootloader) != 0;
  request.forceMmi = (bits & kStartOptionForceMmi) != 0;
  return request;
}

msg::LPARAM StartBitsOf(const RunRequest& request) {
  return (request.forceBootloader ? kStartOptionForceBootloader : 0) | (request.forceMmi ? kStartOptionForceMmi : 0);
}

}  // namespace zr::upgrader
