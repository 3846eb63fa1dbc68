#include "upgrader/legacy/LegacyImage.h"

#include "upgrader/legacy/FlashSectors.h"
#include "upgrader/legacy/LegacyAnswer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zr::upgrader {
namespace {

constexpr std::string_view kVersionBlockStart = " ZR_";

template <std::size_t N>
void CopyField(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::array<char, N>& field) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, field.begin());
}

// The offset of the "ZR_" of the first " ZR_" that starts before the last
// ten bytes; npos when there is none.
std::size_t FindVersionBlock(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() <= kVersionBlockTail) return std::string_view::npos;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t space = text.find(kVersionBlockStart);
  if (space == std::string_view::npos || space >= bytes.size() - kVersionBlockTail) return std::string_view::npos;
  return space + 1;
}

// The image's first 0x18000 bytes become the phone's boot area whenever it
// is rewritten: they must be a boot software (its block at 0x8000, as the
// bootloader shows its own), and the software must follow.
bool HoldsBootAreaAndSoftware(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() <= kBootAreaSize) return false;
  const std::string_view block(reinterpret_cast<const char*>(bytes.data()) + kBootHeaderOffset, kImageLeadSize);
  return IsBootBlock(block);
}

}  // namespace

bool HasLegacyMarker(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kLegacyMarkerOffset + kLegacyMarker.size()) return false;
  return std::equal(kLegacyMarker.begin(), kLegacyMarker.end(), bytes.begin() + kLegacyMarkerOffset);
}

LegacyImage ParseLegacyImage(std::vector<std::uint8_t> bytes) {
  LegacyImage image;
  image.bytes = std::move(bytes);
  const auto& data = image.bytes;
  image.lastSector = LastSectorToErase(data.size());
  const std::size_t block = FindVersionBlock(data);
  // A block cut off by the end of the file, or an image larger than the
  // flash, is no image for the phone.
  const bool wholeBlock = block != std::string_view::npos && block + kVersionBlockSize <= data.size();
  if (!wholeBlock || data.size() > kLegacyImageLimit) return image;
  CopyField(data, block, image.version);
  CopyField(data, block + kRelease1Offset, image.release1);
  CopyField(data, block + kRelease2Offset, image.release2);
  CopyField(data, block + kNvTagOffset, image.nvTag);
  if (data.size() > kBootHeaderOffset)
    std::copy_n(data.begin() + kBootHeaderOffset, std::min(kBootHeaderSize, data.size() - kBootHeaderOffset),
                image.bootHeader.begin());
  image.compatible = HoldsBootAreaAndSoftware(data);
  return image;
}

std::array<std::uint8_t, 10> LegacyImage::BootCompareBytes() const {
  std::array<std::uint8_t, 10> compare{};
  for (std::size_t i = 0; i < compare.size() && kBootHeaderOffset + i < bytes.size(); ++i)
    compare[i] = bytes[kBootHeaderOffset + i];
  return compare;
}

LegacyImageRead ReadLegacyImage(const std::string& path, LegacyImage& image) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return LegacyImageRead::FileMissing;
  std::vector<std::uint8_t> bytes;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  // Anything beyond the flash's size is refused below; read one byte more
  // than the flash so that such a file is seen as too big without reading
  // all of it.
  const auto wanted = static_cast<std::size_t>(std::min<std::streamoff>(size < 0 ? 0 : size, kLegacyImageLimit + 1));
  bytes.resize(wanted);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(wanted));
  if (!file) return LegacyImageRead::FileMissing;
  if (!HasLegacyMarker(bytes)) return LegacyImageRead::NoMarker;
  image = ParseLegacyImage(std::move(bytes));
  return LegacyImageRead::Ok;
}

}  // namespace zr::upgrader
