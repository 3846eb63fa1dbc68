#pragma once
// The comparison of a legacy image with the phone's answer to "AT+SYSVer":
// the same software, an older image, another maker's software, and whether
// the phone's boot area differs from the image's.

#include "upgrader/legacy/LegacyImage.h"

#include <string_view>

namespace zr::upgrader {

enum class LegacyVerdict {
  Proceed,          // the upgrade may go on
  SameSoftware,     // text 57353; nothing else happens
  LowerVersion,     // text 57354; START disabled
  NewerMinor,       // the phone's minor digit is lower: the dialog copies its controls into its fields
  ForeignSoftware,  // text 57355; START disabled
};

struct LegacyVersionResult {
  LegacyVerdict verdict = LegacyVerdict::Proceed;
  // The phone's boot header (answer bytes 45..54) differs from the image's:
  // the boot area is erased too. Never set by an answer that stops short of
  // byte 54.
  bool prefixDiffers = false;
};

// The phone's version begins at the first "ZR_" within the answer's first
// 13 bytes (at 13 when there is none).
constexpr std::size_t kPhoneVersionSearch = 13;
constexpr std::size_t kPhoneBootHeaderOffset = 45;
constexpr std::size_t kPhoneBootHeaderSize = 10;
// Offsets of the release fields in the answer, from the phone's "ZR_".
constexpr std::size_t kPhoneRelease1Offset = 14;
constexpr std::size_t kPhoneRelease2Offset = 26;

// The phone's code that the dialog refuses, whatever the image.
inline constexpr std::string_view kForeignCode = "AT";

// `answer` is what the phone sent (up to 64 bytes); bytes it did not send
// count as zero.
LegacyVersionResult CompareLegacyVersions(const LegacyImage& image, std::string_view answer);

}  // namespace zr::upgrader
