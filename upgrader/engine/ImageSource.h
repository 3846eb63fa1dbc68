#pragma once
// The engine's image seam over the image file code, in one of two ways:
// the file a front end chose, read and checked by FirmwareImage on each
// START and held by this engine until the run's end; or one image read and
// checked once before any phone is touched and shared by several engines
// (zrtool upgrading many phones), which every engine reads and none frees.
// Either way the image is held once, as a PreparedImage, never copied.

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/engine/EngineSeams.h"

#include <atomic>
#include <memory>
#include <string>

namespace zr::upgrader {

class ImageSource final : public IImageSource {
 public:
  // The chosen file's image, read and checked on START.
  ImageSource();
  // The one image, checked already: loading only takes it up.
  explicit ImageSource(std::shared_ptr<const PreparedImage> shared);
  ~ImageSource() override;

  // The front end's side, while no run is active: store the chosen path and
  // prepare it (archive? legacy image? entries within the size limit?).
  void SetPath(std::string nativePath);
  [[nodiscard]] bool PrepareImage(const ImageOptions& options, IImageReporter& reporter);
  bool IsLegacy() const;
  // The legacy image's file (extracted from its archive when it came in one).
  std::string LegacyPath() const;

  [[nodiscard]] bool LoadImage(const ImageOptions& options, IImageReporter& reporter) override;
  [[nodiscard]] bool TakeUp(std::shared_ptr<const PreparedImage> image) override;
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
  // The image a run has taken up; null while none is.
  const PreparedImage* Taken() const;
  // The records shown: the taken image's, else what the last check found.
  const LoadedImage& Records() const;

  FirmwareImage file_;
  const std::shared_ptr<const PreparedImage> shared_;
  std::shared_ptr<const PreparedImage> loaded_;  // the file's image, held for the run
  // A shared image taken up by this engine's run (read on the engine's
  // thread and by zrtool asking whether the engine is idle).
  std::atomic<bool> sharedTaken_{false};
};

}  // namespace zr::upgrader
