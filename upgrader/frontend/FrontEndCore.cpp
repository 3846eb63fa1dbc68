#include "upgrader/frontend/FrontEndCore.h"

#include "upgrader/ui/resources/UpgraderStrings.h"

#include <algorithm>

namespace zr::upgrader {

namespace {

// The search makes six probes per candidate port.
constexpr std::int64_t kProbesPerPort = 6;
// The largest range of the control's 16-bit form.
constexpr std::int64_t kShortRangeLimit = 0x7FFF;

static_assert(text::kUnknownError == kTextUnknownError);

}  // namespace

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
  return std::clamp(position, range.minimum, std::max(range.minimum, range.maximum));
}

PhoneCountDecision PhoneCountRule(int zrMaxFound, int legacyCount, bool continueWithNextPhone) {
  const int total = zrMaxFound + legacyCount;
  PhoneCountDecision decision;
  if (total >= 2) {
    decision.action = PhoneCountAction::MultiplePhones;
    decision.box = text::kMultiplePhones;
  } else if (total <= 0) {
    decision.action = PhoneCountAction::NoPhone;
    decision.box = text::kNotConnected;
  } else {
    decision.reply = 1;
    if (!continueWithNextPhone)
      decision.action = PhoneCountAction::EnableButtons;
    else
      decision.action = legacyCount > 0 ? PhoneCountAction::ContinueLegacy : PhoneCountAction::Continue;
  }
  return decision;
}

int KnownTextOr168(int number) { return FindUpgraderText(number) ? number : text::kUnknownError; }

std::u16string TextOrUnknown(int number) {
  const char16_t* found = FindUpgraderText(KnownTextOr168(number));
  return found ? std::u16string(found) : std::u16string(u"Unknown error occurred");
}

}  // namespace zr::upgrader
