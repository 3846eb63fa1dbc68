#pragma once
// A firmware image of the older ZR phone, read whole into memory: the
// marker that makes it one, its version block (found after " ZR_") with the
// version text, two release fields and the NV tag, and the boot header at
// 0x8000 that tells whether the phone's boot area must be rewritten.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

inline constexpr std::string_view kLegacyMarker = "Astrova ZR New LCD";
constexpr std::size_t kLegacyMarkerOffset = 28;
constexpr std::size_t kBootHeaderOffset = 0x8000;
constexpr std::size_t kBootHeaderSize = 11;
// The version block starts before the image's last ten bytes.
constexpr std::size_t kVersionBlockTail = 10;
// Offsets inside the version block, from its "ZR_".
constexpr std::size_t kVersionTextSize = 13;
constexpr std::size_t kRelease1Offset = 0x0F;
constexpr std::size_t kRelease1Size = 11;
constexpr std::size_t kRelease2Offset = 0x1B;
constexpr std::size_t kRelease2Size = 8;
constexpr std::size_t kNvTagOffset = 0x27;
constexpr std::size_t kNvTagSize = 11;
constexpr std::size_t kVersionBlockSize = kNvTagOffset + kNvTagSize;
// The first bytes of the image go to the phone before the write blocks.
constexpr std::size_t kImageLeadSize = 64;
// The flash holds at most this much.
constexpr std::uint64_t kLegacyImageLimit = 0x2000000;

enum class LegacyImageRead {
  Ok,
  FileMissing,  // cannot be opened: text 57351
  NoMarker,     // "Binary file open Fail...!!!"
};

struct LegacyImage {
  std::vector<std::uint8_t> bytes;
  // False when the phone must not take it: text 57361 at START. It needs a
  // whole version block, at most the flash's size, and the whole boot area
  // (a boot block at 0x8000) plus software after it: more than 0x18000
  // bytes. A shorter image would leave the boot area part erased, or be
  // written over a boot area that was never erased.
  bool compatible = false;
  std::array<char, kVersionTextSize> version{};  // I: digits at 3, 5, 6; code at 11..12
  std::array<char, kRelease1Size> release1{};
  std::array<char, kRelease2Size> release2{};
  std::array<char, kNvTagSize> nvTag{};
  std::array<char, kBootHeaderSize> bootHeader{};  // zeros where the image is shorter
  // The image's bytes 0x8000..0x8009 (zeros past its end), compared with the
  // bootloader's version block.
  std::array<std::uint8_t, 10> BootCompareBytes() const;
  int lastSector = 0;  // the last flash sector the image reaches

  std::string_view VersionText() const { return {version.data(), version.size()}; }
  std::string_view NvTagPrefix() const { return {nvTag.data(), 10}; }
};

// True when `bytes` carry the legacy marker at offset 28.
bool HasLegacyMarker(const std::vector<std::uint8_t>& bytes);

// The image's fields from its bytes (which must carry the marker).
LegacyImage ParseLegacyImage(std::vector<std::uint8_t> bytes);

// Reads the file at `path` whole and parses it.
LegacyImageRead ReadLegacyImage(const std::string& path, LegacyImage& image);

}  // namespace zr::upgrader
