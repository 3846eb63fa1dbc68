#include "upgrader/legacy/LegacyVersionCheck.h"

#include <algorithm>
#include <string>

namespace zr::upgrader {
namespace {

// The answer as the dialog's 64-byte buffer holds it: what did not arrive
// reads as zero. Room for every field read below, wherever "ZR_" is.
constexpr std::size_t kAnswerBuffer = 128;

std::size_t PhoneVersionStart(std::string_view answer) {
  const std::size_t at = answer.substr(0, kPhoneVersionSearch).find("ZR_");
  return at == std::string_view::npos ? kPhoneVersionSearch : at;
}

bool PrefixDiffers(const LegacyImage& image, const std::string& a) {
  // Ten bytes of the phone plus a terminating zero against the 11 bytes of
  // the image's header.
  std::string phone = a.substr(kPhoneBootHeaderOffset, kPhoneBootHeaderSize);
  phone.push_back('\0');
  return !std::equal(phone.begin(), phone.end(), image.bootHeader.begin());
}

LegacyVerdict CompareSameCode(const LegacyImage& image, std::string_view p) {
  const auto& i = image.version;
  for (const std::size_t digit : {3u, 5u, 6u}) {
    const auto phone = static_cast<unsigned char>(p[digit]);
    const auto mine = static_cast<unsigned char>(i[digit]);
    if (phone == mine) continue;
    if (phone > mine) return LegacyVerdict::LowerVersion;
    return digit == 5 ? LegacyVerdict::NewerMinor : LegacyVerdict::Proceed;
  }
  return LegacyVerdict::Proceed;
}

}  // namespace

LegacyVersionResult CompareLegacyVersions(const LegacyImage& image, std::string_view answer) {
  std::string a(answer.substr(0, std::min(answer.size(), kAnswerBuffer)));
  a.resize(kAnswerBuffer, '\0');
  const std::size_t m = PhoneVersionStart(answer);
  const std::string_view p = std::string_view(a).substr(m, kVersionTextSize);

  LegacyVersionResult result;
  // Bytes the phone did not send are no boot header of its own (a phone in
  // its bootloader answers nothing or "ERROR"): only the boot check decides then.
  result.prefixDiffers = answer.size() >= kPhoneBootHeaderOffset + kPhoneBootHeaderSize && PrefixDiffers(image, a);
  if (p == image.VersionText()) {
    const bool sameRelease1 =
        std::equal(image.release1.begin(), image.release1.end(), a.begin() + m + kPhoneRelease1Offset);
    const bool sameRelease2 =
        std::equal(image.release2.begin(), image.release2.end(), a.begin() + m + kPhoneRelease2Offset);
    if (sameRelease1 && sameRelease2) result.verdict = LegacyVerdict::SameSoftware;
    return result;
  }
  const std::string_view phoneCode = p.substr(11, 2);
  if (phoneCode == image.VersionText().substr(11, 2)) {
    result.verdict = CompareSameCode(image, p);
  } else if (phoneCode == kForeignCode) {
    result.verdict = LegacyVerdict::ForeignSoftware;
  }
  return result;
}

}  // namespace zr::upgrader
