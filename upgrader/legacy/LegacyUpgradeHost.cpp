/*
 * Maps the legacy path's boxes and run results to what a host can show: a string table number, a
 * built-in text, an icon and a short name. The number and the built-in text complement each other,
 * so a box whose number is 0 needs an entry in LegacyBoxFixedText. The functions keep no state and
 * can be called in any order.
 */
#include "upgrader/legacy/LegacyUpgradeHost.h"

namespace zr::upgrader {

// The switch has no default, which lets a compiler warn when a new box is not handled; the last
// return serves values outside the enum.
int LegacyBoxTextId(LegacyBox box) {
  switch (box) {
    case LegacyBox::FileMissing: return 57351;
    case LegacyBox::BinaryOpenFail: return 0;
    case LegacyBox::SameSoftware: return 57353;
    case LegacyBox::LowerVersion: return 57354;
    case LegacyBox::ForeignSoftware: return 57355;
    case LegacyBox::NoUpgradeFile: return 57359;
    case LegacyBox::IncompatibleImage: return 57361;
    case LegacyBox::ConfirmPortSetting: return 57363;
    case LegacyBox::PortUnreadable: return 57356;
    case LegacyBox::PortUnwritable: return 57357;
    case LegacyBox::EraseFailed:
    case LegacyBox::NvNotErased:
    case LegacyBox::BootAreaPending: return 0;
  }
  return 0;
}

std::u16string_view LegacyBoxFixedText(LegacyBox box) {
  switch (box) {
    case LegacyBox::BinaryOpenFail: return kBinaryOpenFailText;
    case LegacyBox::EraseFailed:
      return u"The upgrade did not complete: the phone did not finish erasing its flash.\r\n"
             u"Run the upgrade again.";
    case LegacyBox::NvNotErased:
      return u"The upgrade did not complete: the phone did not confirm the reset of its settings.\r\n"
             u"Run the upgrade again.";
    case LegacyBox::BootAreaPending:
      return u"The upgrade did not complete. The phone is in its bootloader:\r\n"
             u"do not unplug it, and run the upgrade again.";
    default: return {};
  }
}

// A box not listed here gets the error icon, so a new warning has to be added to the list.
LegacyBoxIcon LegacyBoxIconOf(LegacyBox box) {
  switch (box) {
    case LegacyBox::SameSoftware:
    case LegacyBox::LowerVersion:
    case LegacyBox::ForeignSoftware:
    case LegacyBox::NoUpgradeFile:
    case LegacyBox::ConfirmPortSetting: return LegacyBoxIcon::Warning;
    default: return LegacyBoxIcon::Error;
  }
}

// The "?" is reached only by a value outside the enum.
std::string_view LegacyRunEndName(LegacyRunEnd end) {
  switch (end) {
    case LegacyRunEnd::Completed: return "completed";
    case LegacyRunEnd::NoImage: return "no image";
    case LegacyRunEnd::Cancelled: return "cancelled";
    case LegacyRunEnd::Incompatible: return "incompatible image";
    case LegacyRunEnd::NoPhone: return "no phone answered";
    case LegacyRunEnd::EraseFailed: return "erase failed";
    case LegacyRunEnd::PortFailed: return "port failed";
    case LegacyRunEnd::BootCheckFailed: return "no boot block";
    case LegacyRunEnd::NvNotErased: return "NV not reset";
    case LegacyRunEnd::Stopped: return "stopped";
  }
  return "?";
}

}  // namespace zr::upgrader
