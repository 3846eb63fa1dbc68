#pragma once
// One phone's whole upgrade for zrtool's several-phone runs, on the calling
// thread: a ZR-MAX phone in an engine world of its own that reads the shared
// image, or an older ZR phone on the legacy path with its own clock. Each
// reports to its row of the board and ends with the phone's result there.

#include "MultiUpgrade.h"
#include "PhoneBoard.h"

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/device/PortInfo.h"
#include "upgrader/engine/ImageSource.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zr::tool {

// The images of the run: read and checked once, before any phone is touched.
struct ImageSet {
  ImageSet();
  ~ImageSet();
  std::unique_ptr<upgrader::IImageReporter> reporter;           // the check's boxes, on stderr
  std::vector<std::unique_ptr<upgrader::FirmwareImage>> files;  // keep extracted legacy files
  std::shared_ptr<const upgrader::PreparedImage> zrMax;
  std::string legacyPath;
};

// Reads and checks every image of `options` (at most one per kind of
// phone); false after the refusal's box.
[[nodiscard]] bool LoadImages(const MultiUpgradeOptions& options, ImageSet& set);

// One phone to upgrade.
struct Target {
  std::string port;
  PhoneKind kind = PhoneKind::ZrMax;
  upgrader::port_info_s candidate;  // ZR-MAX: the port its engine searches
  std::u16string devicePath;        // older phone: the port it answered on
  bool named = false;               // named on the command line (else found)
  int row = -1;                     // its row on the board when it has one already
};

// One ZR-MAX phone, start to end; true when it was upgraded. A phone that
// was found (not named) joins the board only once it has answered.
bool UpgradeZrMax(const Target& target, const ImageSet& images, const MultiUpgradeOptions& options, PhoneBoard& board,
                  const std::atomic<bool>& stop);

// One older phone by its own path, start to end. `stop` ends the run at its
// next step, never while the phone's flash is erased or written.
void UpgradeLegacy(const Target& target, const ImageSet& images, const MultiUpgradeOptions& options, PhoneBoard& board,
                   const std::atomic<bool>& stop);

}  // namespace zr::tool
