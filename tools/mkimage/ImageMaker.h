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
};

struct ImageSpec {
  std::size_t size = 1 << 20;
  ImageFill fill = ImageFill::Compressible;
  std::uint64_t seed = 1;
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

// Fills `bytes` as `fill` would.
void FillBytes(std::uint8_t* bytes, std::size_t size, ImageFill fill, std::uint64_t seed);

// Writes `text` and a NUL at `offset` (the NUL is dropped at the very end of
// the image); throws std::invalid_argument when it does not start inside.
void PutString(std::vector<std::uint8_t>& image, std::size_t offset, const std::string& text);

// A complete, acceptable set of strings: boot "SA0A1234567 V1.2.3", stack
// "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7", MMI "ZRM_v2.15_ML_KQ", NV "NV_VER0105".
ImageSpec DemoImageSpec(std::size_t size = 1 << 20);

}  // namespace zr::tool
