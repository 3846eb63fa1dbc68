#pragma once
// The main dialog's rules that need no window: the window's state and the
// controls it derives, the window title, the boxes' icons and texts and the
// option bits of START. Pure functions, so each rule is tested on its own.
// What every front end makes of the engine's messages (progress ranges, the
// phone count, the same-version question) is the front-end core's.

#include "upgrader/engine/RunRequest.h"
#include "upgrader/engine/UpgraderMessages.h"
#include "upgrader/frontend/FrontEndCore.h"
#include "upgrader/legacy/LegacyRunControl.h"
#include "upgrader/legacy/LegacyUpgradeHost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zr::upgrader {

// The dialog's own text numbers.
namespace text {
constexpr int kInformationB = 150;        // shown with an information icon, like 149
constexpr int kAskExit = 169;             // exit while an upgrade runs
constexpr int kNotice = 176;              // the about box's notice line
constexpr int kProgramName = 177;         // box caption
constexpr int kDeviceCheckStatus = 202;   // status line of the device check
constexpr int kApplicationTitle = 57344;  // the profile's application name
constexpr int kBatteryWarning = 57350;
constexpr int kSelectFile = 57359;
}  // namespace text

// ------------------------------------------------------------ window state
// What the window is doing. Every handler moves between these; the
// controls follow from the mode alone (ControlsFor), so no mode can leave
// the user without a way on: EXIT always, OPEN and START whenever no run
// and no device check is under way.
enum class WindowMode {
  Starting,       // built, InitDialog not through yet: every control off
  Idle,           // nothing prepared yet (START refuses with box 57359)
  ImageReady,     // OPEN prepared an image: "Ready to Start"
  Checking,       // the device check of the automatic continuation (timer or engine)
  Searching,      // START posted: the engine looks for the phone, AT dialogue
  Upgrading,      // "+START" came ("Upgrade is in progress"): the download runs to the finish response
  LegacyRunning,  // the older phone's start and worker (erase and write)
  LegacyEnding,   // the worker said it is done; its thread has not ended yet
  Closing,        // WM_CLOSE sent to the engine; waiting for its thread to end
  Ended,          // the engine thread has ended; the dialog is done
};

// The window's whole state apart from its texts and its bar.
struct WindowState {
  WindowMode mode = WindowMode::Starting;
  bool development = false;            // development mode: its controls shown
  bool startRefused = false;           // the legacy image check disabled START
  bool continueWithNextPhone = false;  // "&Upgrade" chosen: START runs the device check first
  bool skipNextWarning = false;        // the legacy cable warning is skipped once
  bool startPressed = false;           // a run was started (development mode keeps the options)
  bool legacyImageChecked = false;     // the continuation checked the legacy image for START
  bool forceBootloader = false;        // the option boxes' ticks
  bool downgrade = false;
  bool zrMaxPhoneFound = false;  // a device check found exactly one ZR-MAX phone
  std::int32_t zrMaxCount = 1;
  std::int32_t legacyCount = 0;
};

// A run of either phone is under way: Exit asks first.
bool RunUnderWay(WindowMode mode);
// The engine's upgrade (not a device check) is under way.
bool EngineUpgradeUnderWay(WindowMode mode);
// START and OPEN may act (the window is not busy).
bool AtRest(WindowMode mode);

// What each control shows, derived from the state alone.
struct WindowControls {
  bool open = false;
  bool start = false;
  bool exit = true;
  bool path = false;
  bool forceBootloader = false;  // and the downgrade box beside it
  bool portSetupEngine = false;
  bool portSetupDialog = false;   // the dialog's own port choice: only with the engine idle
  bool developmentShown = false;  // the two Port Setup buttons and the forced-bootloader box
  bool operator==(const WindowControls&) const = default;
};
WindowControls ControlsFor(const WindowState& state);

// What EXIT (or the window's close) does in a mode. `legacy`: where the
// older phone's run stands. A run that can still be left asks first (No by
// default), and while the older phone is switched into its bootloader and
// waited for the question says that it stays there; a run that is writing
// the phone refuses with a box saying why, and goes on.
enum class ExitAction { Close, Ask, AskBootloaderWait, RefuseFlashWork, RefuseDownload, Ignore };
ExitAction ExitActionFor(WindowMode mode, LegacyRunStage legacy);

// Why the program does not end while the ZR-MAX's software is downloaded.
inline constexpr std::u16string_view kDownloadExitRefusedText =
    u"The software is being written to the Astrova ZR-MAX now: the program cannot end before the upgrade has "
    u"finished.\r\nDo not disconnect the cable.";

// ------------------------------------------------------------ endings
// How a run of the engine ended, for the status line and the bar: every
// ending says what happened instead of leaving the run's last status.
enum class RunEnding { Completed, Failed, Refused, CableLost };
// The ending of a run whose buttons came back with `text` (nothing: 0,
// where the box of the search result or the cable says why).
std::optional<RunEnding> EndingOfButtons(int text);
// The status line of an ending.
std::u16string EndingStatus(RunEnding ending);
inline constexpr std::u16string_view kStatusFailed = u"Upgrade has failed";
inline constexpr std::u16string_view kStatusRefused = u"Upgrade has been refused";
inline constexpr std::u16string_view kStatusCableLost = u"The cable has been disconnected";
// The ending of an older phone's run; nothing where the status already
// says what is so (Cancel in the cable warning leaves "Ready to Start",
// the program's own end leaves nothing to show).
std::optional<RunEnding> EndingOfLegacyRun(LegacyRunEnd end);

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
  // The button Enter presses; none given: the box's first.
  std::optional<BoxAnswer> defaultAnswer;
  bool operator==(const BoxRequest&) const = default;
};

// The caption of the dialog's own boxes and questions.
constexpr const char16_t* kBoxCaption = u"Astrova ZR-MAX Upgrader";

// The question of Exit while a run can still be left: text 169, No by default.
BoxRequest ExitQuestion();
// The question of Exit while the older phone is switched into its
// bootloader and waited for: what ending now leaves, then text 169, No by
// default.
BoxRequest BootloaderWaitExitQuestion();
inline constexpr std::u16string_view kBootloaderWaitExitText =
    u"The phone is being switched into its bootloader for the upgrade; nothing has been erased yet.\r\n"
    u"If the program ends now, the phone stays in its bootloader until the upgrade is run again.";

// The box of WM_USER_BTN_CTRL: text `number` (168 when unknown), an
// information icon for 149 and 150, an error icon otherwise.
BoxRequest ButtonControlBox(int number);
// The question of WM_USER_ASK_SAME_VERSION (text fallback 168).
BoxRequest SameVersionQuestion(int number);
// A warning box of the dialog's own (57359, 143, 57358), caption text 177.
BoxRequest DialogWarning(int number);

// ------------------------------------------------------------ START
// l of WM_USER_START_UPGRADE from the two option check boxes.
LPARAM StartOptionBits(bool forceBootloader, bool downgrade);

}  // namespace zr::upgrader
