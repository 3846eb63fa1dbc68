#pragma once
// The main dialog's rules that need no window: the progress bar's range,
// the phone-count rule, the window title, the boxes' icons and texts and the
// option bits of START. Pure functions, so each rule is tested on its own.

#include "upgrader/engine/UpgraderMessages.h"

#include <cstdint>
#include <string>

namespace zr::upgrader {

// The dialog's own text numbers.
namespace text {
constexpr int kUpgradeEnded = 141;        // status line after WM_USER_END
constexpr int kInformationB = 150;        // shown with an information icon, like 149
constexpr int kUnknownError = 168;        // a box whose text number is unknown
constexpr int kAskExit = 169;             // exit while an upgrade runs
constexpr int kNotice = 176;              // the about box's notice line
constexpr int kProgramName = 177;         // box caption
constexpr int kDeviceCheckStatus = 202;   // status line of the device check
constexpr int kApplicationTitle = 57344;  // the profile's application name
constexpr int kBatteryWarning = 57350;
constexpr int kSelectFile = 57359;
}  // namespace text

// ------------------------------------------------------------ progress bar
// The range WM_USER_PROG_SETUP asks for. `wide` marks a range beyond 16
// bits: the control takes the 32-bit form then (QProgressBar is int
// throughout; the rule stays visible so the bar is never cut to 16 bits).
// A count of 0 (no candidate port, no segment) gives the empty range 0..0.
struct ProgressRange {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  bool wide = false;
  bool upgradeRunning = false;  // the download's range: exit must ask first
  bool Empty() const { return maximum <= minimum; }
};
ProgressRange ProgressRangeFor(WPARAM range, LPARAM part);
// A position kept inside the range (the control ignores any other).
std::int64_t ClampToRange(const ProgressRange& range, std::int64_t position);

// ------------------------------------------------------------ phone count
enum class PhoneCountAction {
  EnableButtons,   // one phone, no continuation pending
  Continue,        // one phone and "&Upgrade" was chosen: prepare and START by itself
  ContinueLegacy,  // as above, with the older phone: the legacy image check
  MultiplePhones,  // box 143
  NoPhone,         // box 57358
};
struct PhoneCountDecision {
  PhoneCountAction action = PhoneCountAction::EnableButtons;
  msg::LRESULT reply = 0;  // nonzero exactly when the total is one phone
};
PhoneCountDecision PhoneCountRule(int zrMaxFound, int legacyCount, bool continueWithNextPhone);

// ------------------------------------------------------------ title
constexpr const char16_t* kVersionSuffix = u"(v1.0)";
constexpr const char16_t* kPlainTitle = u"Astrova ZR-MAX Upgrader";
constexpr const char16_t* kDevelopmentTitle = u"DEVELPEMENT mode enable - v";
// "<text> (v1.0)".
std::u16string TitleWithVersion(std::u16string_view text);
// "%s ( %dbps ) - v%s" with the port, the rate and "(v1.0)".
std::u16string PortTitle(std::u16string_view portName, std::int32_t baudRate);

// ------------------------------------------------------------ boxes
enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

struct BoxRequest {
  std::u16string text;
  std::u16string caption;
  BoxIcon icon = BoxIcon::Error;
  BoxButtons buttons = BoxButtons::Ok;
  bool operator==(const BoxRequest&) const = default;
};

// The caption of the dialog's own boxes and questions.
constexpr const char16_t* kBoxCaption = u"Astrova ZR-MAX Upgrader";

// The box of WM_USER_BTN_CTRL: text `number` (168 when unknown), an
// information icon for 149 and 150, an error icon otherwise.
BoxRequest ButtonControlBox(int number);
// The question of WM_USER_ASK_SAME_VERSION (text fallback 168).
BoxRequest SameVersionQuestion(int number);
// A warning box of the dialog's own (57359, 143, 57358), caption text 177.
BoxRequest DialogWarning(int number);
// Text `number`, or 168's text when the table lacks it.
std::u16string TextOrUnknown(int number);

// ------------------------------------------------------------ START
// l of WM_USER_START_UPGRADE from the two option check boxes.
LPARAM StartOptionBits(bool forceBootloader, bool downgrade);

}  // namespace zr::upgrader
