#pragma once
// What the legacy path tells its host (the main dialog, or zrtool): status
// text and progress, boxes and the one question, the control refresh, and
// the end of a run. The worker calls it on its own thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::upgrader {

// The boxes of the legacy path.
enum class LegacyBox {
  FileMissing,         // 57351 "The file does not exist."
  BinaryOpenFail,      // "Binary file open Fail...!!!" (not in the string table)
  SameSoftware,        // 57353
  LowerVersion,        // 57354
  ForeignSoftware,     // 57355
  NoUpgradeFile,       // 57359
  IncompatibleImage,   // 57361
  ConfirmPortSetting,  // 57363: the phone answered neither probe
  PortUnreadable,      // 57356: the phone's port could not be opened mid-run
  PortUnwritable,      // 57357: the phone stopped taking bytes mid-run
  // Not in the string table (LegacyBoxFixedText):
  EraseFailed,      // the erase was not confirmed or took under ten seconds
  NvNotErased,      // "USB_DIR_ERASE" never confirmed
  BootAreaPending,  // the run failed after touching the boot area
};

enum class LegacyBoxIcon { Warning, Error };

// The box's number in the upgrader's string table; 0 for the one text the
// table lacks (LegacyBoxFixedText).
int LegacyBoxTextId(LegacyBox box);
inline constexpr std::u16string_view kBinaryOpenFailText = u"Binary file open Fail...!!!";
// The text of a box whose number is 0; empty for the others.
std::u16string_view LegacyBoxFixedText(LegacyBox box);
LegacyBoxIcon LegacyBoxIconOf(LegacyBox box);

// The question before the run: text 57360 with OK and Cancel.
constexpr int kTextCableWarning = 57360;

// The status line of every run that ended without "Upgrade completed".
inline constexpr std::u16string_view kNotCompletedText = u"Upgrade not completed";
// Why the program does not end while the phone's flash is being erased or
// written.
inline constexpr std::u16string_view kExitRefusedText =
    u"The phone is being erased and written now: the program cannot end before the upgrade has finished.\r\n"
    u"Do not unplug the phone.";

// How a legacy run ended.
enum class LegacyRunEnd {
  Completed,        // "Upgrade completed": the whole image was written
  NoImage,          // 57359 or 57351
  Cancelled,        // Cancel in the cable warning
  Incompatible,     // 57361
  NoPhone,          // 57363
  EraseFailed,      // not confirmed, or it took less than ten seconds: the boot area untouched
  PortFailed,       // 57356 / 57357, or the boot area pending when it was touched
  BootCheckFailed,  // the bootloader showed no boot block: nothing erased
  NvNotErased,      // the image is written; its NV was not reset
  Stopped,          // the program ended the run (never while erasing or writing)
};

std::string_view LegacyRunEndName(LegacyRunEnd end);

class ILegacyUpgradeHost {
 public:
  virtual ~ILegacyUpgradeHost() = default;

  virtual void SetStatus(std::u16string_view text) = 0;
  // The progress bar, 0..100.
  virtual void SetProgress(int percent) = 0;
  virtual void ShowBox(LegacyBox box) = 0;
  // Text 57360; true for OK.
  [[nodiscard]] virtual bool ConfirmCableWarning() = 0;
  // OPEN, START and the other controls together.
  virtual void SetControlsEnabled(bool enabled) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  // 0x0464: show the fields in the controls. 0x0465: the reverse.
  virtual void RefreshControls() = 0;
  virtual void StoreControls() = 0;
  // The run is over and the controls are enabled again. After Completed the
  // dialog colours the bar blue (50,106,197) and offers to upgrade another
  // phone.
  virtual void Finished(LegacyRunEnd end) = 0;
};

}  // namespace zr::upgrader
