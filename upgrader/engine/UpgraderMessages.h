#pragma once
// The window messages between the upgrader's main dialog, the engine thread
// and the engine window, the engine's timers, log colours and the text
// numbers the engine names. One header for the engine, its dialogs and the
// headless front end (zrtool), so every side agrees on the numbers.

#include "platform/messages/MessagePayload.h"
#include "platform/messages/Messages.h"
#include "upgrader/device/ComMessages.h"
#include "upgrader/device/LogLine.h"

#include <cstdint>
#include <string>

namespace zr::upgrader {

using msg::LPARAM;
using msg::UINT;
using msg::WPARAM;

// ---------------------------------------------------------------- messages
// Absolute numbers: the first user message (0x0400) plus 2000 is 0x0BD0.
constexpr UINT WM_USER_THREAD_READY = 0x0BD0;     // engine thread -> dialog, post
constexpr UINT WM_USER_START_UPGRADE = 0x0BD1;    // dialog -> engine, post; l = option bits, w below
constexpr UINT WM_USER_END = 0x0BD2;              // engine -> dialog, post; l = 149
constexpr UINT WM_USER_PROG_SETUP = 0x0BD3;       // engine -> dialog, post; w = range, l = 101/102
constexpr UINT WM_USER_PROG_PROC = 0x0BD4;        // engine -> dialog, post; l = position
constexpr UINT WM_USER_BTN_CTRL = 0x0BD5;         // engine -> dialog; w = BTN_ENABLE or 0, l = text or 0
constexpr UINT WM_USER_STATIC_LOG_CTRL = 0x0BD6;  // engine -> dialog, post; l = status text
// WM_USER_LOG_INFO (0x0BD7) comes with the serial port's messages: the port logs through it too.
constexpr UINT WM_USER_LOG_TX = 0x0BD8;       // as above, transmitted line
constexpr UINT WM_USER_LOG_RX = 0x0BD9;       // as above, received line
constexpr UINT WM_USER_AT_LOG_CTRL = 0x0BDA;  // dialog or AT log -> engine, post; l = 8001/8002
constexpr UINT WM_USER_DEV_MODE = 0x0BDB;     // dialog -> engine, post; l = 7001/7002
constexpr UINT WM_USER_THREAD_EXIT = 0x0BDC;  // engine thread -> dialog, post
constexpr UINT WM_USER_PORT_SETUP = 0x0BDD;   // dialog -> engine, post
constexpr UINT WM_USER_PORT_SELECTED =
    0x0BDE;  // engine -> dialog, send; w = const std::u16string*, l = const std::int32_t*
// The port chosen in the engine's port dialog, with its rate.
using PortSelectedMessage = msg::PointerPairMessage<WM_USER_PORT_SELECTED, const std::u16string, const std::int32_t>;
constexpr UINT WM_USER_DEVICE_CHECK = 0x0BE2;      // dialog -> engine, post
constexpr UINT WM_USER_SEARCH_RESULT = 0x0BE4;     // engine -> dialog, send; w = phones found
constexpr UINT WM_USER_ASK_SAME_VERSION = 0x0BE5;  // engine -> dialog, send; l = 204; reply 6/7

// The framework's close request; the engine window ends its thread on it.
constexpr UINT WM_CLOSE = 0x0010;

// Parameters.
constexpr WPARAM BTN_ENABLE = 1;
constexpr WPARAM BTN_DISABLE = 0;
constexpr LPARAM CHECK_COM_PORT_PART = 101;  // WM_USER_PROG_SETUP: range = candidate ports
constexpr LPARAM UPGRADE_PART = 102;         // WM_USER_PROG_SETUP: range = segments
// WM_USER_START_UPGRADE's w: the whole request (image included) waits in
// the engine (CUpgradeWorker::StartUpgrade); 0: the bits are the request.
constexpr WPARAM kStartRequestWaiting = 1;
constexpr LPARAM kStartOptionForceMmi = 1 << 0;
constexpr LPARAM kStartOptionForceBootloader = 1 << 2;
constexpr LPARAM kAtLogShowHide = 8001;
constexpr LPARAM kAtLogToggleDump = 8002;
constexpr LPARAM kDevModeOff = 7001;
constexpr LPARAM kDevModeOn = 7002;
constexpr msg::LRESULT kAnswerYes = 6;
constexpr msg::LRESULT kAnswerNo = 7;

// ---------------------------------------------------------------- timers
constexpr msg::UINT_PTR IDT_CONNECT_RESPONSE = 1;
constexpr msg::UINT_PTR IDT_SETUP_RESPONSE = 2;
constexpr msg::UINT_PTR IDT_WRITE_RESPONSE = 4;
constexpr msg::UINT_PTR IDT_FINISH_RESPONSE = 5;
constexpr msg::UINT_PTR IDT_BOOT_LOADER_TIMER_TEMP = 9;
constexpr msg::UINT_PTR IDT_PORT_SEARCH = 10;
constexpr msg::UINT_PTR IDT_WAIT_COM_RESTORE = 11;
// Our own guards of the AT dialogue, beyond the waits above: the NV and
// system-version steps together, "+START" after "AT+UPGRADE\r", and the
// delay before "AT+UPGRADE\r" is repeated after "ERROR".
constexpr msg::UINT_PTR IDT_VERSION_STEPS_GUARD = 12;
constexpr msg::UINT_PTR IDT_START_GUARD = 13;
constexpr msg::UINT_PTR IDT_UPGRADE_REPEAT = 14;

constexpr std::uint32_t kConnectResponseMs = 1000;
constexpr std::uint32_t kSetupResponseMs = 30000;
constexpr std::uint32_t kFinishResponseMs = 30000;
constexpr std::uint32_t kBootLoaderAfterUsbDownloadMs = 3000;
constexpr std::uint32_t kBootLoaderAfterUpappMs = 15000;
constexpr std::uint32_t kPortSearchMs = 500;
constexpr std::uint32_t kWaitComRestoreMs = 400;

// The name each timer is logged under ("%s timer set\n").
const char* TimerName(msg::UINT_PTR id);

// ---------------------------------------------------------------- log
// The colours, COLORREF and LogKind come from upgrader/device/LogLine.h.

// ---------------------------------------------------------------- texts
// Numbers of the upgrader's string table that the engine sends.
namespace text {
constexpr int kInitInProgress = 139;     // IDS_INIT_IN_PROGRESS, status line
constexpr int kUpgradeInProgress = 140;  // IDS_UPGRADE_IN_PROGRESS, status line
constexpr int kUpgradeFailed = 146;
constexpr int kConnectionFailed = 147;
constexpr int kUpgradeComplete = 149;
constexpr int kLowerVersion = 151;
constexpr int kVersionsUnknown = 152;
constexpr int kBaseMismatch = 156;
constexpr int kStandardMismatch = 157;
constexpr int kTypeMismatch = 158;
constexpr int kBootLower = 160;
constexpr int kBootUnknownBoth = 162;
constexpr int kBootUnknownImage = 163;
constexpr int kBootUnknownPhone = 164;
constexpr int kHardwareUpgradeRequired = 171;
constexpr int kWrongFirmware = 201;
constexpr int kInitInProgressProbe = 203;  // status line during the port search
constexpr int kSameVersionQuestion = 204;
constexpr int kMultiplePhones = 143;  // shown by the dialog
constexpr int kNotConnected = 57358;  // shown by the dialog
}  // namespace text

// Run phases (the engine's 8-bit phase field).
enum class Phase : std::uint8_t { CheckComPort = 0, Upgrade = 1 };

}  // namespace zr::upgrader
