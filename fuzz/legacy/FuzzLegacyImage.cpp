// Any bytes as a legacy image together with any answer of the phone to
// "AT+SYSVer": the image's fields are read without reaching past its end,
// and the comparison with the answer stays inside both.
//
// Byte 0: the answer's length (at most 127); then the answer; the rest is
// the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "upgrader/legacy/FlashSectors.h"
#include "upgrader/legacy/LegacyImage.h"
#include "upgrader/legacy/LegacyVersionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t answerSize = std::min<std::size_t>(data[0] & 0x7F, size - 1);
  const std::string_view answer(reinterpret_cast<const char*>(data + 1), answerSize);
  std::vector<std::uint8_t> bytes(data + 1 + answerSize, data + size);
  const bool marked = zr::upgrader::HasLegacyMarker(bytes);
  const zr::upgrader::LegacyImage image = zr::upgrader::ParseLegacyImage(std::move(bytes));
  if (image.lastSector < 0 || image.lastSector >= zr::upgrader::kFlashSectorCount) std::abort();
  (void)image.BootCompareBytes();
  (void)marked;
  if (!image.compatible) return 0;
  // A compatible image starts its version with "ZR_", and holds the whole
  // boot area with software after it.
  if (image.VersionText().substr(0, 3) != "ZR_") std::abort();
  if (image.bytes.size() <= zr::upgrader::kBootAreaSize) std::abort();
  (void)zr::upgrader::CompareLegacyVersions(image, answer);
  return 0;
}
