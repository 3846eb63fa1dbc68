#pragma once
// The firmware decision's rule: is the phone's software new enough for the
// editor (newer than 1.2.3 of the Japanese KQ build)? Pure text logic.

#include <string>
#include <string_view>

namespace zr::contactdeck {

enum class FirmwareVerdict : int {
  kNotSupported = -1,  // not a ZRM / ZRM2 JP_KQ firmware
  kTooOld = 0,         // 1.2.3 or older: the upgrader is offered
  kNewEnough = 1,
};

struct FirmwareCheck {
  FirmwareVerdict verdict = FirmwareVerdict::kNotSupported;
  std::u16string version;  // the SYSVer text up to its first blank
  std::u16string number;   // the version without prefix and suffix; empty when unsupported
};

// `sysVer` is the phone's "AT+SYSVer" answer ("ZRM_v1.2.4_JP_KQ 2024/01/10").
FirmwareCheck CheckFirmware(std::u16string_view sysVer);

}  // namespace zr::contactdeck
