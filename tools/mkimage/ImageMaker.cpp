#include "tools/mkimage/ImageMaker.h"

#include <cstring>
#include <stdexcept>

namespace zr::tool {

namespace {
constexpr char kScanTag[] = "A0712639-C1F7-43ad-887E-42BA1473A4BB";
constexpr std::size_t kBootOffset = 85;
}  // namespace

void FillBytes(std::uint8_t* bytes, std::size_t size, ImageFill fill, std::uint64_t seed) {
  switch (fill) {
    case ImageFill::Zero: std::memset(bytes, 0, size); break;
    case ImageFill::Compressible:
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
      break;
    case ImageFill::Random: {
      std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;  // splitmix64
      for (std::size_t i = 0; i < size; i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(bytes + i, &z, std::min<std::size_t>(8, size - i));
      }
      break;
    }
  }
}

void PutString(std::vector<std::uint8_t>& image, std::size_t offset, const std::string& text) {
  if (offset >= image.size() || text.size() > image.size() - offset)
    throw std::invalid_argument("string at offset " + std::to_string(offset) + " does not fit the image");
  std::memcpy(image.data() + offset, text.data(), text.size());
  if (offset + text.size() < image.size()) image[offset + text.size()] = 0;
}

std::vector<std::uint8_t> MakeImage(const ImageSpec& spec) {
  std::vector<std::uint8_t> image(spec.size);
  FillBytes(image.data(), image.size(), spec.fill, spec.seed);
  if (spec.boot) PutString(image, kBootOffset, *spec.boot);
  if (spec.stack) PutString(image, spec.stackTagOffset, std::string(kScanTag) + *spec.stack);
  if (spec.mmi) PutString(image, spec.mmiOffset, *spec.mmi);
  if (spec.nv) PutString(image, spec.nvOffset, *spec.nv);
  return image;
}

ImageSpec DemoImageSpec(std::size_t size) {
  ImageSpec spec;
  spec.size = size;
  spec.boot = "SA0A1234567 V1.2.3";
  spec.stack = "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ";
  spec.mmi = "ZRM_v2.15_ML_KQ";
  spec.nv = "NV_VER0105";
  return spec;
}

}  // namespace zr::tool
