/*
 * Serves the engine one image from either of two holders: shared_, fixed at construction, or
 * loaded_, filled by LoadImage from file_ or by TakeUp. Data, Size and Segments go through Taken
 * and give null or 0 until an image is taken up, while the path, file size and version records can
 * be read before that. ReleaseImage ends the run's hold, so a pointer from Data must not be kept
 * past it.
 */
#include "upgrader/engine/ImageSource.h"

#include "platform/codepage/CodePage.h"

#include <filesystem>
#include <system_error>

namespace zr::upgrader {

namespace {

// The error_code overload turns a missing or unreadable path into size 0 instead of a
// filesystem_error exception.
std::uint64_t SizeOfFile(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

ImageSource::ImageSource() = default;

ImageSource::ImageSource(std::shared_ptr<const PreparedImage> shared) : shared_(std::move(shared)) {}

ImageSource::~ImageSource() = default;

void ImageSource::SetPath(std::string nativePath) { file_.SetPath(std::move(nativePath)); }

bool ImageSource::PrepareImage(const ImageOptions& options, IImageReporter& reporter) {
  return file_.PrepareImage(options, reporter);
}

bool ImageSource::IsLegacy() const { return file_.IsLegacy(); }

std::string ImageSource::LegacyPath() const { return file_.LegacyPath(); }

bool ImageSource::LoadImage(const ImageOptions& options, IImageReporter& reporter) {
  if (shared_) {
    sharedTaken_ = !shared_->image.Empty();
    return sharedTaken_;
  }
  // Dropped before the read, so a failed load leaves no earlier image behind and two buffers are
  // not held at once.
  loaded_.reset();
  if (!file_.LoadImage(options, reporter)) return false;
  // The buffer moves into the run's image: the file code holds none after.
  loaded_ = std::make_shared<const PreparedImage>(file_.TakePrepared());
  return true;
}

bool ImageSource::TakeUp(std::shared_ptr<const PreparedImage> image) {
  // A refusal leaves loaded_ as it was; a source built on a shared image accepts no other.
  if (shared_ || !image || image->image.Empty()) return false;
  loaded_ = std::move(image);
  return true;
}

void ImageSource::ReleaseImage() {
  sharedTaken_ = false;
  loaded_.reset();
  file_.Release();
}

const PreparedImage* ImageSource::Taken() const {
  // A shared image outlives ReleaseImage, so the flag, not the pointer, tells whether this run
  // holds it.
  if (shared_) return sharedTaken_ ? shared_.get() : nullptr;
  return loaded_.get();
}

const LoadedImage& ImageSource::Records() const {
  if (shared_) return shared_->image;
  return loaded_ ? loaded_->image : file_.Image();
}

std::u16string ImageSource::Path() const {
  if (const PreparedImage* image = shared_ ? shared_.get() : loaded_.get()) return platform::Utf8ToUtf16(image->path);
  return platform::Utf8ToUtf16(file_.Path());
}

std::uint64_t ImageSource::FileSize() const {
  if (const PreparedImage* image = shared_ ? shared_.get() : loaded_.get()) return image->fileSize;
  return SizeOfFile(file_.Path());
}

const std::uint8_t* ImageSource::Data() const {
  const PreparedImage* taken = Taken();
  return taken ? taken->image.data.get() : nullptr;
}

std::uint64_t ImageSource::Size() const {
  const PreparedImage* taken = Taken();
  return taken ? taken->image.size : 0;
}

std::uint32_t ImageSource::Segments() const {
  const PreparedImage* taken = Taken();
  return taken ? taken->image.segments : 0;
}

const bsp_info_s& ImageSource::BootRecord() const { return Records().bsp; }
const stack_info_s& ImageSource::StackRecord() const { return Records().stack; }
const mmi_info_s& ImageSource::MmiRecord() const { return Records().mmi; }
std::string ImageSource::NvText() const { return Records().nvVersion; }

}  // namespace zr::upgrader
