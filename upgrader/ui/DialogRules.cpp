/*
 * Turns the raw numbers of the engine's messages into values that the main dialog applies to its
 * controls. ProgressRangeFor and ClampToRange serve the progress bar, PhoneCountRule picks the
 * next step after a phone search, and the box functions fill a BoxRequest whose text comes through
 * TextOrUnknown. No state is kept between calls, so the dialog passes in what it remembers, such
 * as the legacy count and the pending continuation.
 */
#include "upgrader/ui/DialogRules.h"

#include "upgrader/ui/resources/UpgraderStrings.h"

#include <algorithm>
#include <string>

namespace zr::upgrader {

namespace {

// The search makes six probes per candidate port.
constexpr std::int64_t kProbesPerPort = 6;
// The largest range of the control's 16-bit form.
constexpr std::int64_t kShortRangeLimit = 0x7FFF;

}  // namespace

// The low 32 bits of `range` are read as unsigned and widened before multiplying, so the product
// cannot overflow. Three candidate ports give 6 * 3 - 1 = 17, hence 0..17.
ProgressRange ProgressRangeFor(WPARAM range, LPARAM part) {
  ProgressRange result;
  const auto count = static_cast<std::int64_t>(static_cast<std::uint32_t>(range));
  if (part == CHECK_COM_PORT_PART) {
    // Without a candidate port 6 * 0 - 1 would turn the range around.
    result.maximum = std::max<std::int64_t>(kProbesPerPort * count - 1, 0);
    result.wide = result.maximum > kShortRangeLimit;
    return result;
  }
  result.upgradeRunning = true;
  result.maximum = count;
  result.wide = count > kShortRangeLimit;
  return result;
}

std::int64_t ClampToRange(const ProgressRange& range, std::int64_t position) {
  // std::clamp requires its low bound not to exceed its high one; the inner max keeps that true
  // for a reversed range, which then yields the minimum.
  return std::clamp(position, range.minimum, std::max(range.minimum, range.maximum));
}

// Both kinds of phone count together: one ZR-MAX and one legacy phone make 2 and give
// MultiplePhones. With 0 and 1 and a continuation pending, the result is ContinueLegacy with reply
// 1.
PhoneCountDecision PhoneCountRule(int zrMaxFound, int legacyCount, bool continueWithNextPhone) {
  const int total = zrMaxFound + legacyCount;
  PhoneCountDecision decision;
  if (total >= 2) {
    decision.action = PhoneCountAction::MultiplePhones;
  } else if (total <= 0) {
    decision.action = PhoneCountAction::NoPhone;
  } else {
    decision.reply = 1;
    if (!continueWithNextPhone)
      decision.action = PhoneCountAction::EnableButtons;
    else
      decision.action = legacyCount > 0 ? PhoneCountAction::ContinueLegacy : PhoneCountAction::Continue;
  }
  return decision;
}

std::u16string TitleWithVersion(std::u16string_view text) { return std::u16string(text) + u" " + kVersionSuffix; }

std::u16string PortTitle(std::u16string_view portName, std::int32_t baudRate) {
  // The digits are plain ASCII, so widening them one by one gives valid UTF-16: "COM3" at 115200
  // becomes "COM3 ( 115200bps ) - v(v1.0)".
  const std::string rate = std::to_string(baudRate);
  return std::u16string(portName) + u" ( " + std::u16string(rate.begin(), rate.end()) + u"bps ) - v" + kVersionSuffix;
}

std::u16string TextOrUnknown(int number) {
  const char16_t* found = FindUpgraderText(number);
  if (!found) found = FindUpgraderText(kTextUnknownError);
  return found ? std::u16string(found) : std::u16string(u"Unknown error occurred");
}

BoxRequest ButtonControlBox(int number) {
  BoxRequest box;
  box.text = TextOrUnknown(number);
  box.caption = kBoxCaption;
  box.icon = number == text::kUpgradeComplete || number == text::kInformationB ? BoxIcon::Information : BoxIcon::Error;
  return box;
}

BoxRequest SameVersionQuestion(int number) {
  BoxRequest box;
  box.text = TextOrUnknown(number);
  box.caption = kBoxCaption;
  box.icon = BoxIcon::Question;
  box.buttons = BoxButtons::YesNo;
  return box;
}

// The buttons stay at the default Ok; callers that need a choice, such as the battery warning, set
// OkCancel on the returned request.
BoxRequest DialogWarning(int number) {
  BoxRequest box;
  box.text = TextOrUnknown(number);
  box.caption = UpgraderText(text::kProgramName);
  box.icon = BoxIcon::Warning;
  return box;
}

LPARAM StartOptionBits(bool forceBootloader, bool downgrade) {
  return (forceBootloader ? kStartOptionForceBootloader : 0) + (downgrade ? kStartOptionForceMmi : 0);
}

}  // namespace zr::upgrader
