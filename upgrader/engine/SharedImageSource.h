#pragma once
// An image read and checked once, handed to several engines at the same
// time (zrtool upgrading many phones): every engine reads the one buffer and
// none of them owns or frees it. Each engine still "loads" and "releases"
// the image on its own, so that its run state says whether it holds one.

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/engine/EngineSeams.h"

#include <atomic>
#include <memory>
#include <string>

namespace zr::upgrader {

// The checked image and where it came from; never changed once shared.
struct SharedImage {
  std::string path;  // native path of the file it was read from
  std::uint64_t fileSize = 0;
  LoadedImage image;
};

class SharedImageSource final : public IImageSource {
 public:
  explicit SharedImageSource(std::shared_ptr<const SharedImage> shared);

  // The image was checked when it was read; loading only takes it up.
  [[nodiscard]] bool LoadImage(const ImageOptions& options, IImageReporter& reporter) override;
  void ReleaseImage() override;
  std::u16string Path() const override;
  std::uint64_t FileSize() const override;
  const std::uint8_t* Data() const override;
  std::uint64_t Size() const override;
  std::uint32_t Segments() const override;
  const bsp_info_s& BootRecord() const override;
  const stack_info_s& StackRecord() const override;
  const mmi_info_s& MmiRecord() const override;
  std::string NvText() const override;

 private:
  const std::shared_ptr<const SharedImage> shared_;
  // Taken up by this engine's run (read on the engine's thread and by
  // zrtool asking whether the engine is idle).
  std::atomic<bool> taken_{false};
};

}  // namespace zr::upgrader
