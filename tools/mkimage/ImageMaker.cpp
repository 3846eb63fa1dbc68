/*
 * Builds firmware images in memory in two stages: a filler covers the whole buffer, then version
 * strings are written over it at their offsets. MakeImage places up to four optional strings,
 * while MakeLegacyImage places a marker, a block of fixed layout and a boot header. Both use the
 * same fillers and PutString. Overlaps are not checked, so a later string overwrites an earlier
 * one.
 */
#include "tools/mkimage/ImageMaker.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zr::tool {

namespace {
constexpr char kScanTag[] = "A0712639-C1F7-43ad-887E-42BA1473A4BB";
constexpr std::size_t kBootOffset = 85;

// Routes to the filler that has what it needs: file contents come from the list, the other kinds
// from the seed or the position.
void Fill(std::uint8_t* bytes, std::size_t size, ImageFill fill, std::uint64_t seed,
          const std::vector<std::string>& files) {
  if (fill == ImageFill::Files)
    FillFromFiles(bytes, size, files);
  else
    FillBytes(bytes, size, fill, seed);
}
}  // namespace

void FillBytes(std::uint8_t* bytes, std::size_t size, ImageFill fill, std::uint64_t seed) {
  switch (fill) {
    case ImageFill::Zero: std::memset(bytes, 0, size); break;
    case ImageFill::Compressible:
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
      break;
    case ImageFill::Random: {
      // The sequence depends on the seed alone, so the same seed and size give the same bytes
      // again.
      std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;  // splitmix64
      for (std::size_t i = 0; i < size; i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The last copy is shortened when the size is no multiple of 8: 20 bytes are written as 8,
        // 8 and 4.
        std::memcpy(bytes + i, &z, std::min<std::size_t>(8, size - i));
      }
      break;
    }
    case ImageFill::Files: throw std::invalid_argument("a fill from files needs the files");
  }
}

// Files of 3 and 2 bytes fill 7 bytes as 3, 2 and then the first 2 of the first file again. Files
// are reopened on each pass.
void FillFromFiles(std::uint8_t* bytes, std::size_t size, const std::vector<std::string>& files) {
  if (files.empty()) throw std::invalid_argument("no content file given");
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t before = filled;
    for (const std::string& path : files) {
      std::ifstream file(path, std::ios::binary);
      if (!file) throw std::invalid_argument("cannot read content file " + path);
      file.read(reinterpret_cast<char*>(bytes + filled), static_cast<std::streamsize>(size - filled));
      // Reaching the end of a file also sets the fail state, so only bad() counts as an error here
      // and gcount() tells how much arrived.
      if (file.bad()) throw std::invalid_argument("cannot read content file " + path);
      filled += static_cast<std::size_t>(file.gcount());
      if (filled == size) return;
    }
    // A whole pass that added nothing would otherwise repeat forever.
    if (filled == before) throw std::invalid_argument("the content files are empty");
  }
}

void PutString(std::vector<std::uint8_t>& image, std::size_t offset, const std::string& text) {
  // Subtracting from the size, after the offset is known to be inside, keeps the test free of
  // overflow.
  if (offset >= image.size() || text.size() > image.size() - offset)
    throw std::invalid_argument("string at offset " + std::to_string(offset) + " does not fit the image");
  std::memcpy(image.data() + offset, text.data(), text.size());
  // In a 16-byte image, four characters at 11 get their NUL at 15; at 12 they end the image
  // without one.
  if (offset + text.size() < image.size()) image[offset + text.size()] = 0;
}

std::vector<std::uint8_t> MakeImage(const ImageSpec& spec) {
  std::vector<std::uint8_t> image(spec.size);
  Fill(image.data(), image.size(), spec.fill, spec.seed, spec.contentFiles);
  if (spec.boot) PutString(image, kBootOffset, *spec.boot);
  // Tag and text are written as one string with no NUL between them; with the tag at 0x200 the
  // text starts at 0x224.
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

std::vector<std::uint8_t> MakeLegacyImage(const LegacyImageSpec& spec) {
  // The fields are later copied into fixed slots without a length check, so exact sizes are
  // enforced before anything is built.
  const auto sized = [](const std::string& field, std::size_t size, const char* name) {
    if (field.size() != size)
      throw std::invalid_argument(std::string(name) + " takes " + std::to_string(size) + " bytes");
  };
  sized(spec.version, 13, "the legacy version");
  sized(spec.release1, 11, "the first release field");
  sized(spec.release2, 8, "the second release field");
  sized(spec.nvTag, 10, "the NV tag");
  sized(spec.bootHeader, 10, "the boot header");
  constexpr std::size_t kMarkerAt = 28;
  constexpr std::size_t kBootHeaderAt = 0x8000;
  std::vector<std::uint8_t> image(spec.size);
  Fill(image.data(), image.size(), spec.fill, spec.seed, spec.contentFiles);
  PutString(image, kMarkerAt, "Astrova ZR New LCD");
  // The block: " " + version, then the fields at 0x0F, 0x1B and 0x27 from the "ZR_".
  const std::size_t s = spec.versionAt + 1;
  // The block takes 50 bytes after its leading space: with versionAt 0x100 it covers 0x101 to
  // 0x132.
  if (s + 0x27 + 11 > image.size()) throw std::invalid_argument("the version block does not fit the image");
  // Spaces remain in the gaps at 13-14, 26 and 35-38; the tag ends at 48 and the NUL takes 49.
  std::vector<std::uint8_t> block(0x27 + 11, ' ');
  std::copy(spec.version.begin(), spec.version.end(), block.begin());
  std::copy(spec.release1.begin(), spec.release1.end(), block.begin() + 0x0F);
  std::copy(spec.release2.begin(), spec.release2.end(), block.begin() + 0x1B);
  std::copy(spec.nvTag.begin(), spec.nvTag.end(), block.begin() + 0x27);
  block.back() = 0;
  image[spec.versionAt] = ' ';
  std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(s));
  // The header is cut to the room left, so an image of 0x8004 bytes keeps its first four
  // characters.
  if (kBootHeaderAt < image.size())
    PutString(image, kBootHeaderAt, spec.bootHeader.substr(0, image.size() - kBootHeaderAt));
  return image;
}

}  // namespace zr::tool
