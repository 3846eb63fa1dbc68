#pragma once
// The version rules: may the loaded image be written to the connected phone,
// and how much of it. Pure functions over the parsed version records; what
// the user and the log see goes through a RuleReporter.

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/device/VersionParsers.h"
#include "upgrader/engine/UpgraderMessages.h"
#include "upgrader/protocol/DownloadRequests.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::upgrader {

// Where the rules' output goes: the engine posts and logs it, tests record it.
class RuleReporter : public ILogSink {
 public:
  // Log: an information line of the AT log.
  // Asks the dialog to show text `text` (WM_USER_BTN_CTRL (w, text), posted).
  virtual void ShowText(WPARAM w, int text) = 0;
  // Asks whether the same version is to be written again (WM_USER_ASK_SAME_VERSION,
  // sent); the reply is kAnswerYes or anything else.
  virtual msg::LRESULT AskSameVersion() = 0;
};

// The bytes to download and how the setup request announces them.
struct DownloadPlan {
  std::uint64_t start = 0;  // offset into the image
  std::uint64_t size = 0;
  std::int32_t setupMode = 0;  // 1 = whole image, 0 = without the bootloader area
  std::uint32_t segments = 0;
  bool operator==(const DownloadPlan&) const = default;
};

DownloadPlan WholeImagePlan(std::uint64_t imageSize);

// Versions compare as unsigned numbers, major first; the first differing
// component decides. Negative, zero or positive like strcmp.
int CompareVersions(std::int32_t aMajor, std::int32_t aMinor, std::int32_t aPatch, std::int32_t bMajor,
                    std::int32_t bMinor, std::int32_t bPatch);

// NV rule: what to do with the phone's NV version. Logs the two versions.
enum class NvAction { Update, Same, Missing };
[[nodiscard]] NvAction ApplyNvRule(std::string_view imageNv, std::string_view phoneNv, RuleReporter& reporter);
// "AT+MMI=\"NEW_NVM_VERSION\",%s\r" formatted into a 64-byte buffer.
std::string NvUpdateCommand(std::string_view imageNv);

// MMI check. Refusals other than the user's No post their text.
[[nodiscard]] bool CheckMmiVersion(const mmi_info_s& image, const mmi_info_s& phone, bool developmentMode,
                                   RuleReporter& reporter);

// Stack check: computed and logged, shows nothing itself. `refusalText` is
// the text the engine shows when it acts on a refusal.
struct StackVerdict {
  bool accepted = false;
  int refusalText = 0;
};
[[nodiscard]] StackVerdict CheckStackVersion(const stack_info_s& image, const stack_info_s& phone, bool developmentMode,
                                             RuleReporter& reporter);

// Boot check. On accept `plan` holds what to download.
[[nodiscard]] bool CheckBootVersion(const bsp_info_s& image, const bsp_info_s& phone, bool developmentMode,
                                    std::uint64_t imageSize, DownloadPlan& plan, RuleReporter& reporter);

// Force bootloader: the whole image, whatever the boot check said.
DownloadPlan ForceBootloaderPlan(std::uint64_t imageSize, RuleReporter& reporter);

}  // namespace zr::upgrader
