#pragma once
// The main dialog's part of the legacy path, without the window: the image
// check (read the image, ask the phone its version, compare), the start
// rules (the cable warning, an incompatible image) and the worker run. The
// dialog runs RunWorker() on a thread of its own; zrtool runs it in place.

#include "upgrader/legacy/LegacyImage.h"
#include "upgrader/legacy/LegacyLine.h"
#include "upgrader/legacy/LegacyRunControl.h"
#include "upgrader/legacy/LegacyUpgradeHost.h"
#include "upgrader/legacy/LegacyVersionCheck.h"

#include "platform/messages/Clock.h"

#include <optional>
#include <string>

namespace zr::upgrader {

inline constexpr std::u16string_view kReadyToStartText = u"Ready to Start";
inline constexpr std::u16string_view kUpgradeReadyText = u"Upgrade Ready...";
inline constexpr std::u16string_view kReadyToStartPaddedText = u"Ready to Start       ";

// How the image check ended.
enum class LegacyCheck {
  FileMissing,  // 57351
  NoMarker,     // "Binary file open Fail...!!!"
  Checked,      // the image is loaded (compatible or not) and compared
  PhoneSilent,  // loaded, but the phone could not be asked
};

class LegacyUpgradePath {
 public:
  // `control` (may be null) carries the host's request to end a run early.
  LegacyUpgradePath(ILegacyLine& line, msg::Clock& clock, ILegacyUpgradeHost& host,
                    LegacyRunControl* control = nullptr);

  // The legacy image check from the file on: `automatic` is set while the
  // dialog continues by itself with the next phone (START is then neither
  // shown nor enabled here).
  LegacyCheck CheckImage(const std::string& path, bool automatic);

  // START with a legacy phone counted: true when the worker is to run
  // (status "Erasing current version...    (1/2)"). `skipNextWarning` is
  // the dialog's flag; it is cleared when it saved the question. An
  // incompatible image is refused before the phone is sent anything.
  [[nodiscard]] bool Start(bool& skipNextWarning);

  // The worker, on the caller's thread.
  LegacyRunEnd RunWorker();

  bool ImageLoaded() const { return image_.has_value(); }
  const LegacyImage* Image() const { return image_ ? &*image_ : nullptr; }
  const std::string& ImagePath() const { return path_; }
  // The last comparison with the phone (none when it could not be asked).
  const std::optional<LegacyVersionResult>& Comparison() const { return comparison_; }

 private:
  // The phone's answer to "AT+SYSVer"; nullopt when its port cannot be opened.
  std::optional<std::string> AskPhoneVersion();
  void ApplyVerdict(LegacyVerdict verdict);
  void TouchPhone();

  ILegacyLine& line_;
  msg::Clock& clock_;
  ILegacyUpgradeHost& host_;
  LegacyRunControl* control_;
  std::string path_;
  std::optional<LegacyImage> image_;
  std::optional<LegacyVersionResult> comparison_;
};

}  // namespace zr::upgrader
