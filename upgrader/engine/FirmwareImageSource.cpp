/*
 * Adapts one long-lived FirmwareImage to the engine's image interface. PrepareImage and LoadImage
 * take a reporter per call, so a guard points the forwarder, which the image was built with, at
 * the caller's reporter until the call returns. The accessors read the image's present state; Data
 * hands out a raw pointer that the image still owns.
 */
#include "upgrader/engine/FirmwareImageSource.h"

#include "platform/codepage/CodePage.h"

#include <filesystem>
#include <system_error>

namespace zr::upgrader {

// FirmwareImage keeps one reporter for its life; each call names its own.
class FirmwareImageSource::Forwarder final : public IImageReporter {
 public:
  // Null outside PrepareImage and LoadImage; a report that arrives then is dropped.
  IImageReporter* target = nullptr;
  void Log(const LogLine& line) override {
    if (target) target->Log(line);
  }
  void ButtonControl(int textNumber) override {
    if (target) target->ButtonControl(textNumber);
  }
  void FailUpgrade(int textNumber) override {
    if (target) target->FailUpgrade(textNumber);
  }
  void ShowInformation(std::u16string_view text) override {
    if (target) target->ShowInformation(text);
  }
};

namespace {

// Clears the slot on every exit, an exception included, so the forwarder keeps no pointer to a
// reporter that may be gone. It sets null and does not restore the previous target, so these calls
// must not nest on one source.
struct Target {
  Target(IImageReporter*& slot, IImageReporter& reporter) : slot_(slot) { slot_ = &reporter; }
  ~Target() { slot_ = nullptr; }
  IImageReporter*& slot_;
};

}  // namespace

// The image holds a reference to the forwarder, so forwarder_ must stay declared first: it is then
// built before the image and destroyed after it.
FirmwareImageSource::FirmwareImageSource()
    : forwarder_(std::make_unique<Forwarder>()), image_(std::make_unique<FirmwareImage>(*forwarder_)) {}

FirmwareImageSource::~FirmwareImageSource() = default;

void FirmwareImageSource::SetPath(std::string nativePath) { image_->SetPath(std::move(nativePath)); }

bool FirmwareImageSource::PrepareImage(const ImageOptions& options, IImageReporter& reporter) {
  Target target(forwarder_->target, reporter);
  return image_->PrepareImage(options);
}

bool FirmwareImageSource::IsLegacy() const { return image_->IsLegacy(); }

std::string FirmwareImageSource::LegacyPath() const { return image_->LegacyPath(); }

bool FirmwareImageSource::LoadImage(const ImageOptions& options, IImageReporter& reporter) {
  Target target(forwarder_->target, reporter);
  return image_->LoadImage(options);
}

void FirmwareImageSource::ReleaseImage() { image_->Release(); }

std::u16string FirmwareImageSource::Path() const { return platform::Utf8ToUtf16(image_->Path()); }

std::uint64_t FirmwareImageSource::FileSize() const {
  std::error_code error;
  // Asks the disk, not the loaded image. With the error_code overload a missing file gives 0 and
  // does not throw, so 0 can also mean that the size could not be read.
  const auto size = std::filesystem::file_size(image_->Path(), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

const std::uint8_t* FirmwareImageSource::Data() const { return image_->Image().data.get(); }
std::uint64_t FirmwareImageSource::Size() const { return image_->Image().size; }
std::uint32_t FirmwareImageSource::Segments() const { return image_->Image().segments; }
const bsp_info_s& FirmwareImageSource::BootRecord() const { return image_->Image().bsp; }
const stack_info_s& FirmwareImageSource::StackRecord() const { return image_->Image().stack; }
const mmi_info_s& FirmwareImageSource::MmiRecord() const { return image_->Image().mmi; }
std::string FirmwareImageSource::NvText() const { return image_->Image().nvVersion; }

}  // namespace zr::upgrader
