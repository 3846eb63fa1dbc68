// Image preparation and loading on zip archives built from the input, so
// that the entries' contents, names, sizes and flags are arbitrary while the
// archive itself stays readable (mutated zip bytes rarely get past the
// CRC). Legacy entries are extracted into the temp folder for real.
//
// Byte 0: options as in the plain file target (bits 0-2). Then up to eight
// entries, each:
//   flags: bit 0 deflated, bit 1 a link entry, bit 2 encrypted, bit 3 the
//          header declares another size, bit 4 another CRC, bits 5-6 the
//          name's start ("ZRM_v", "ZR_", "SOCMX_", nothing)
//   name length, name bytes, data length (2 bytes, little-endian), data,
//   and with bit 3 or 4 one more byte that skews the declared values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImageFuzzSupport.h"
#include "tools/mkimage/ZipWriter.h"

namespace {

constexpr std::size_t kMaxEntries = 8;

// Reads the input front to back; past the end every read gives 0 bytes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A few bytes more or fewer than the data, or just at and just over the
// image size limit.
std::uint64_t DeclaredSize(std::size_t actual, std::uint8_t skew) {
  if (skew == 0xFF) return zr::upgrader::kImageSizeLimit + 1;
  if (skew == 0xFE) return zr::upgrader::kImageSizeLimit;
  const auto declared = static_cast<std::int64_t>(actual) + skew - 128;
  return declared < 0 ? 0 : static_cast<std::uint64_t>(declared);
}

std::vector<zr::tool::ZipEntry> Entries(Reader& in) {
  static constexpr const char* kPrefixes[] = {"ZRM_v", "ZR_", "SOCMX_", ""};
  std::vector<zr::tool::ZipEntry> entries;
  while (!in.AtEnd() && entries.size() < kMaxEntries) {
    zr::tool::ZipEntry entry;
    const std::uint8_t flags = in.Byte();
    const auto name = in.Bytes(in.Byte());
    entry.name = kPrefixes[(flags >> 5) & 3];
    entry.name.append(name.begin(), name.end());
    const std::size_t length = in.Byte() | static_cast<std::size_t>(in.Byte()) << 8;
    entry.data = in.Bytes(length);
    entry.deflate = flags & 1;
    entry.symlink = flags & 2;
    if (flags & 4) entry.password = "secret";
    if (flags & 0x18) {
      const std::uint8_t skew = in.Byte();
      if (flags & 8) entry.declaredSize = DeclaredSize(entry.data.size(), skew);
      if (flags & 0x10) entry.declaredCrc = skew * 0x01010101u;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr::upgrader::fuzz::ScratchRoot::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::upgrader;
  if (size == 0) return 0;
  Reader in(data, size);
  const std::uint8_t flags = in.Byte();
  const ImageOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
  const auto entries = Entries(in);

  const auto& root = fuzz::ScratchRoot::Get();
  const std::string path = root.Path() + "/image.zip";
  if (!zr::tool::WriteZip(path, entries)) return 0;  // minizip would not write it: nothing to read
  fuzz::QuietReporter reporter;
  FirmwareImage image;
  image.SetPath(path);
  (void)image.PrepareImage(options, reporter);  // any outcome is fine; only crashes count
  fuzz::CheckLegacy(image, path);
  fuzz::CheckLoaded(image, image.LoadImage(options, reporter));
  root.CleanTemp();
  return 0;
}
