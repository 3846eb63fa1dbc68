/*
 * Presents one already read image to an engine. Loading and releasing only flip this object's
 * flag; the buffer itself stays with the shared pointer. The data, size and segment count follow
 * the flag, while the path, file size, records and version text are read from the shared image
 * directly.
 */
#include "upgrader/engine/SharedImageSource.h"

#include "platform/codepage/CodePage.h"

namespace zr::upgrader {

SharedImageSource::SharedImageSource(std::shared_ptr<const SharedImage> shared) : shared_(std::move(shared)) {}

bool SharedImageSource::LoadImage(const ImageOptions&, IImageReporter&) {
  taken_ = shared_ && !shared_->image.Empty();
  return taken_;
}

void SharedImageSource::ReleaseImage() { taken_ = false; }

// Readable before LoadImage(), since the engine logs path and file size first.
std::u16string SharedImageSource::Path() const { return platform::Utf8ToUtf16(shared_->path); }
std::uint64_t SharedImageSource::FileSize() const { return shared_->fileSize; }
const std::uint8_t* SharedImageSource::Data() const { return taken_ ? shared_->image.data.get() : nullptr; }
std::uint64_t SharedImageSource::Size() const { return taken_ ? shared_->image.size : 0; }
std::uint32_t SharedImageSource::Segments() const { return taken_ ? shared_->image.segments : 0; }
const bsp_info_s& SharedImageSource::BootRecord() const { return shared_->image.bsp; }
const stack_info_s& SharedImageSource::StackRecord() const { return shared_->image.stack; }
const mmi_info_s& SharedImageSource::MmiRecord() const { return shared_->image.mmi; }
std::string SharedImageSource::NvText() const { return shared_->image.nvVersion; }

}  // namespace zr::upgrader
