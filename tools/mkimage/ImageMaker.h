#pragma once
// Builds synthetic firmware images: a filler with the version strings placed
// where the upgrader looks for them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::tool {

enum class ImageFill {
  Zero,          // all zero bytes
  Compressible,  // a repeating ramp 00 01 .. FF (deflates well, holds no tag)
  Random,        // pseudo-random bytes from the seed (does not deflate)
  Files,         // the bytes of real files (machine code and data deflate as firmware does)
};

struct ImageSpec {
  std::size_t size = 1 << 20;
  ImageFill fill = ImageFill::Compressible;
  std::uint64_t seed = 1;
  // ImageFill::Files: these files one after another, from the start again
  // until the image is full.
  std::vector<std::string> contentFiles;
  // Each string is written with its terminating NUL; nullopt leaves it out.
  std::optional<std::string> boot;   // at offset 85
  std::optional<std::string> stack;  // after the 36-byte scan tag
  std::optional<std::string> mmi;
  std::optional<std::string> nv;
  std::size_t stackTagOffset = 0x200;
  std::size_t mmiOffset = 0x400;
  std::size_t nvOffset = 0x600;
};

// The image; throws std::invalid_argument when a string does not fit.
std::vector<std::uint8_t> MakeImage(const ImageSpec& spec);

// Fills `bytes` as `fill` would; throws std::invalid_argument for
// ImageFill::Files, which needs its files (FillFromFiles).
void FillBytes(std::uint8_t* bytes, std::size_t size, ImageFill fill, std::uint64_t seed);

// Fills `bytes` with the files' bytes, one file after another, from the
// first again until full. Throws std::invalid_argument when a file cannot be
// read or all of them are empty.
void FillFromFiles(std::uint8_t* bytes, std::size_t size, const std::vector<std::string>& files);

// Writes `text` and a NUL at `offset` (the NUL is dropped at the very end of
// the image); throws std::invalid_argument when it does not start inside.
void PutString(std::vector<std::uint8_t>& image, std::size_t offset, const std::string& text);

// An image of the older ZR phone: the marker at 28, the version block
// (" ZR_" and its fields) at `versionAt`, the boot header at 0x8000 when the
// image reaches it.
struct LegacyImageSpec {
  std::size_t size = 0x40000;
  ImageFill fill = ImageFill::Random;
  std::uint64_t seed = 3;
  std::vector<std::string> contentFiles;  // for ImageFill::Files
  std::string version = "ZR_1.23_R0_KQ";  // 13 bytes: digits at 3, 5, 6; code at 11..12
  std::string release1 = "2009-03-01A";   // 11 bytes
  std::string release2 = "B0000123";      // 8 bytes
  std::string nvTag = "NV_VER0105";       // 10 bytes (and a NUL)
  std::string bootHeader = "DW_VER1.00";  // 10 bytes (and a NUL)
  std::size_t versionAt = 0x100;          // where the block's space goes
};

// The legacy image; throws std::invalid_argument when a field has the wrong
// size or the block does not fit.
std::vector<std::uint8_t> MakeLegacyImage(const LegacyImageSpec& spec);

// A complete, acceptable set of strings: boot "SA0A1234567 V1.2.3", stack
// "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7", MMI "ZRM_v2.15_ML_KQ", NV "NV_VER0105".
ImageSpec DemoImageSpec(std::size_t size = 1 << 20);

}  // namespace zr::tool
