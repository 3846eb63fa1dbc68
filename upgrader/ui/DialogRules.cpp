#include "upgrader/ui/DialogRules.h"

#include "upgrader/ui/resources/UpgraderStrings.h"

#include <string>

namespace zr::upgrader {

namespace {

// The serial port's own failures (57356, 57357).
constexpr int kTextComReadFailed = 57356;
constexpr int kTextComWriteFailed = 57357;

}  // namespace

std::u16string TitleWithVersion(std::u16string_view text) { return std::u16string(text) + u" " + kVersionSuffix; }

std::u16string PortTitle(std::u16string_view portName, std::int32_t baudRate) {
  // The digits are plain ASCII, so widening them one by one gives valid UTF-16: "COM3" at 115200
  // becomes "COM3 ( 115200bps ) - v(v1.0)".
  const std::string rate = std::to_string(baudRate);
  return std::u16string(portName) + u" ( " + std::u16string(rate.begin(), rate.end()) + u"bps ) - v" + kVersionSuffix;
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
  RunRequest request;
  request.forceBootloader = forceBootloader;
  request.forceMmi = downgrade;
  return StartBitsOf(request);
}

bool RunUnderWay(WindowMode mode) {
  switch (mode) {
    case WindowMode::Searching:
    case WindowMode::Upgrading:
    case WindowMode::LegacyRunning:
    case WindowMode::LegacyEnding: return true;
    default: return false;
  }
}

bool EngineUpgradeUnderWay(WindowMode mode) { return mode == WindowMode::Searching || mode == WindowMode::Upgrading; }

bool AtRest(WindowMode mode) { return mode == WindowMode::Idle || mode == WindowMode::ImageReady; }

WindowControls ControlsFor(const WindowState& state) {
  WindowControls controls;
  controls.developmentShown = state.development;
  // The device check keeps the path and the options as they were: only
  // START and OPEN wait for its result.
  const bool editable = AtRest(state.mode) || state.mode == WindowMode::Checking;
  controls.open = AtRest(state.mode);
  controls.start = AtRest(state.mode) && !state.startRefused;
  controls.path = editable;
  controls.forceBootloader = editable;
  controls.portSetupEngine = editable;
  controls.portSetupDialog = editable && state.development;
  return controls;
}

ExitAction ExitActionFor(WindowMode mode, LegacyRunStage legacy) {
  if (mode == WindowMode::Closing || mode == WindowMode::Ended) return ExitAction::Ignore;
  if (legacy == LegacyRunStage::FlashWork) return ExitAction::RefuseFlashWork;
  // From "+START" to the finish response the phone runs its download agent:
  // ending here would leave it without its software.
  if (mode == WindowMode::Upgrading) return ExitAction::RefuseDownload;
  if (!RunUnderWay(mode)) return ExitAction::Close;
  return legacy == LegacyRunStage::PhoneWait ? ExitAction::AskBootloaderWait : ExitAction::Ask;
}

BoxRequest ExitQuestion() {
  BoxRequest question;
  question.text = UpgraderText(text::kAskExit);
  question.caption = kBoxCaption;
  question.icon = BoxIcon::Question;
  question.buttons = BoxButtons::YesNo;
  question.defaultAnswer = BoxAnswer::No;
  return question;
}

BoxRequest BootloaderWaitExitQuestion() {
  BoxRequest question = ExitQuestion();
  question.text = std::u16string(kBootloaderWaitExitText) + u"\r\n" + question.text;
  return question;
}

std::optional<RunEnding> EndingOfLegacyRun(LegacyRunEnd end) {
  switch (end) {
    case LegacyRunEnd::Completed: return RunEnding::Completed;
    // Said no before anything reached the phone.
    case LegacyRunEnd::NoImage:
    case LegacyRunEnd::Incompatible: return RunEnding::Refused;
    // The phone did not answer or do as asked.
    case LegacyRunEnd::NoPhone:
    case LegacyRunEnd::EraseFailed:
    case LegacyRunEnd::BootCheckFailed:
    case LegacyRunEnd::NvNotErased: return RunEnding::Failed;
    // Its port could not be opened or stopped taking bytes.
    case LegacyRunEnd::PortFailed: return RunEnding::CableLost;
    case LegacyRunEnd::Cancelled:
    case LegacyRunEnd::Stopped: return std::nullopt;
  }
  return RunEnding::Failed;
}

std::optional<RunEnding> EndingOfButtons(int text) {
  switch (text) {
    case 0: return std::nullopt;
    case text::kUpgradeComplete: return RunEnding::Completed;
    // The run broke off on the way: the phone or the line stopped answering.
    case text::kUpgradeFailed:
    case text::kConnectionFailed:
    case kTextComReadFailed:
    case kTextComWriteFailed: return RunEnding::Failed;
    // Anything else is a check that said no before the phone was written.
    default: return RunEnding::Refused;
  }
}

std::u16string EndingStatus(RunEnding ending) {
  switch (ending) {
    case RunEnding::Completed: return UpgraderText(text::kUpgradeEnded);
    case RunEnding::Failed: return std::u16string(kStatusFailed);
    case RunEnding::Refused: return std::u16string(kStatusRefused);
    case RunEnding::CableLost: return std::u16string(kStatusCableLost);
  }
  return {};
}

}  // namespace zr::upgrader
