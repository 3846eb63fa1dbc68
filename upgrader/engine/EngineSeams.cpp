/*
 * Turns a null pointer or an empty function among the seams into an exception that names it.
 */
#include "upgrader/engine/EngineSeams.h"

#include <stdexcept>
#include <string>

namespace zr::upgrader {

namespace {

// Tests in declaration order and stops at the first gap: with image and atLog both unset it gives
// "image". An empty view means complete.
std::string_view FirstMissing(const EngineSeams& seams) {
  if (!seams.port) return "port";
  if (!seams.image) return "image";
  if (!seams.settings) return "settings";
  if (!seams.atLog) return "atLog";
  if (!seams.searchPorts) return "searchPorts";
  if (!seams.cableLostWarning) return "cableLostWarning";
  if (!seams.messageBox) return "messageBox";
  if (!seams.portDialog) return "portDialog";
  return {};
}

}  // namespace

void RequireComplete(const EngineSeams& seams) {
  const std::string_view missing = FirstMissing(seams);
  if (!missing.empty())
    throw std::invalid_argument("upgrade engine built without its " + std::string(missing) + " seam");
}

}  // namespace zr::upgrader
