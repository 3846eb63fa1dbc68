// Any bytes as the chosen image file: preparation (is it an archive, a
// legacy image?) and loading (into memory, version strings found and
// checked) must refuse or accept cleanly, and what they report must agree
// with what they hold. A file that happens to be a zip archive goes the
// archive's way, so the seeds hold a few tiny archives too.
//
// Byte 0: bit 0 development mode, bit 1 "Downgrade enable", bit 2 a phone
// was found, bits 3-4 the file's name (image, legacy image, other, SOCMX).
// The rest is the file.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr::upgrader::fuzz::ScratchRoot::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::upgrader;
  if (size == 0) return 0;
  static constexpr const char* kNames[] = {"ZRM_v2.15_ML_KQ.bin", "ZR_old.stf", "firmware.bin", "SOCMX_1.stf"};
  const std::uint8_t flags = data[0];
  const ImageOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};

  const auto& root = fuzz::ScratchRoot::Get();
  const std::string path = root.WriteFile(kNames[(flags >> 3) & 3], data + 1, size - 1);
  fuzz::QuietReporter reporter;
  FirmwareImage image;
  image.SetPath(path);
  (void)image.PrepareImage(options, reporter);  // any outcome is fine; only crashes count
  fuzz::CheckLegacy(image, path);
  fuzz::CheckLoaded(image, image.LoadImage(options, reporter));
  image.Release();
  if (!image.Image().Empty()) std::abort();
  root.CleanTemp();
  return 0;
}
