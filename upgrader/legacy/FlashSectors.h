#pragma once
// The older phone's flash: four 32 KiB sectors, then 255 sectors of 128 KiB
// (32 MiB in all). The bootloader erases by sector index.

#include <cstddef>
#include <cstdint>

namespace zr::upgrader {

constexpr int kFlashSectorCount = 259;
constexpr int kSmallSectorCount = 4;
constexpr std::uint32_t kSmallSectorSize = 0x8000;
constexpr std::uint32_t kLargeSectorSize = 0x20000;
constexpr std::uint64_t kFlashSize = 0x2000000;
// Sectors 0..2 hold the boot software; an upgrade erases from sector 3 on,
// and the boot area only when it is to be rewritten whole.
constexpr int kFirstImageSector = 3;
constexpr int kBootSectorCount = 3;
constexpr std::uint32_t kBootAreaSize = kBootSectorCount * kSmallSectorSize;  // 0x18000

struct FlashSector {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};

// Sector `index` (0..258) of the table.
constexpr FlashSector FlashSectorAt(int index) {
  if (index < kSmallSectorCount) return {static_cast<std::uint32_t>(index) * kSmallSectorSize, kSmallSectorSize};
  return {static_cast<std::uint32_t>(index - kSmallSectorCount + 1) * kLargeSectorSize, kLargeSectorSize};
}

// The index of the sector that holds `address`; the last sector for an
// address at or past the end of the flash.
constexpr int SectorOfAddress(std::uint64_t address) {
  if (address < kSmallSectorCount * static_cast<std::uint64_t>(kSmallSectorSize))
    return static_cast<int>(address / kSmallSectorSize);
  const std::uint64_t index = address / kLargeSectorSize + kSmallSectorCount - 1;
  return index >= kFlashSectorCount ? kFlashSectorCount - 1 : static_cast<int>(index);
}

// The last sector an upgrade with an image of `imageSize` bytes erases: the
// one holding the address equal to the size.
constexpr int LastSectorToErase(std::uint64_t imageSize) { return SectorOfAddress(imageSize); }

}  // namespace zr::upgrader
