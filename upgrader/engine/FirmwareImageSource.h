#pragma once
// The engine's image seam over the real image file code.

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/engine/EngineSeams.h"

#include <memory>

namespace zr::upgrader {

class FirmwareImageSource final : public IImageSource {
 public:
  FirmwareImageSource();
  ~FirmwareImageSource() override;

  // The dialog's side, while no run is active: store the chosen path and
  // prepare it.
  void SetPath(std::string nativePath);
  [[nodiscard]] bool PrepareImage(const ImageOptions& options, IImageReporter& reporter);
  bool IsLegacy() const;
  // The legacy image's file (extracted from its archive when it came in one).
  std::string LegacyPath() const;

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
  class Forwarder;
  std::unique_ptr<Forwarder> forwarder_;
  std::unique_ptr<FirmwareImage> image_;
};

}  // namespace zr::upgrader
