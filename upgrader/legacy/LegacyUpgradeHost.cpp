#include "upgrader/legacy/LegacyUpgradeHost.h"

namespace zr::upgrader {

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
  }
  return 0;
}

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

std::string_view LegacyRunEndName(LegacyRunEnd end) {
  switch (end) {
    case LegacyRunEnd::Completed: return "completed";
    case LegacyRunEnd::NoImage: return "no image";
    case LegacyRunEnd::Cancelled: return "cancelled";
    case LegacyRunEnd::Incompatible: return "incompatible image";
    case LegacyRunEnd::NoPhone: return "no phone answered";
    case LegacyRunEnd::EraseFailed: return "erase failed";
    case LegacyRunEnd::PortFailed: return "port failed";
  }
  return "?";
}

}  // namespace zr::upgrader
