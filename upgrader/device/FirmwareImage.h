#pragma once
// The firmware image file of the upgrader: PrepareImage (run when a file has
// been chosen: archive? legacy image? entries within the size limit?) and
// LoadImage (run on START: the image into memory, its version strings found
// and parsed). Refusals and log lines go to the IImageReporter each call is
// given (the engine's window messages on START, the dialog's boxes on OPEN).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "upgrader/device/ImageArchive.h"
#include "upgrader/device/ImageScan.h"
#include "upgrader/device/VersionParsers.h"

namespace zr::upgrader {

// 54 MiB: a file of exactly this size is accepted, one byte more is refused.
constexpr std::uint64_t kImageSizeLimit = 0x3600000;
// The image is sent in segments of this size.
constexpr std::size_t kImageSegmentSize = 65536;
// Name of the folder for extracted legacy images inside the temp directory.
constexpr char kLegacyTempFolderName[] = "15a82b0b-4b06-40ce-a9be-46547918955f";

// Text numbers of the upgrader's string table used by the image code.
constexpr int IDS_FILE_OPEN_FAIL = 133;
constexpr int IDS_FILE_SIZE_BIG = 134;
constexpr int IDS_MEM_ALLOC_FAIL = 135;
constexpr int IDS_WRONG_BSP_VER = 137;
constexpr int kTextNotZrMaxBinary = 138;
constexpr int kTextBinaryVersionUnknown = 153;
constexpr int kTextExtractFailed = 200;
constexpr int kTextForeignEntryName = 201;
constexpr int kTextIncompatibleBinary = 57361;

// What the image code tells its owner (the engine).
class IImageReporter : public ILogSink {
 public:
  // WM_USER_BTN_CTRL (BTN_ENABLE, text): enable the dialog's buttons and
  // show the text in a box.
  virtual void ButtonControl(int textNumber) = 0;
  // The engine's failure routine: the upgrade attempt ends with this text.
  virtual void FailUpgrade(int textNumber) = 0;
  // Development mode's information box.
  virtual void ShowInformation(std::u16string_view text) = 0;
};

struct ImageOptions {
  bool developmentMode = false;
  bool downgrade = false;   // the "Downgrade enable" option of START
  bool phoneFound = false;  // a device check found exactly one ZR-MAX phone
};

// An image held in memory after a successful LoadImage.
struct LoadedImage {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::uint32_t segments = 0;  // size / 65536 rounded up
  ImageStrings strings;        // boot, stack, MMI and NV strings as found
  std::string nvVersion;       // four characters after "NV_VER", or empty
  bool nvFound = false;
  bsp_info_s bsp;         // image boot version
  bsp_info_s archiveBsp;  // the archive check's record (bytes 85..148)
  stack_info_s stack;     // image stack version
  mmi_info_s mmi;         // image MMI version

  std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
  bool Empty() const { return data == nullptr; }
};

// A checked image and where it came from; never changed once made. The
// buffer moves in from FirmwareImage::TakeImage and is never copied.
struct PreparedImage {
  std::string path;  // native path of the file it was read from
  std::uint64_t fileSize = 0;
  LoadedImage image;
};

class FirmwareImage {
 public:
  FirmwareImage();
  ~FirmwareImage();
  FirmwareImage(const FirmwareImage&) = delete;
  FirmwareImage& operator=(const FirmwareImage&) = delete;

  // The chosen file (a native path).
  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }

  // True when the choice may proceed ("Ready to Start"); sets the legacy
  // flag and path for the legacy path of the older phone.
  [[nodiscard]] bool PrepareImage(const ImageOptions& options, IImageReporter& reporter);
  // True with the image in memory and its records filled. After a refusal
  // no image is held (the strings and records found so far stay readable).
  [[nodiscard]] bool LoadImage(const ImageOptions& options, IImageReporter& reporter);
  // Frees the image (the engine's Disconnect).
  void Release();

  const LoadedImage& Image() const { return image_; }
  // Hands the loaded image over (to be shared by several engines); none is
  // held afterwards.
  LoadedImage TakeImage() { return std::exchange(image_, LoadedImage{}); }
  // The loaded image with its path and file size, taken over as above.
  PreparedImage TakePrepared();
  bool IsLegacy() const { return legacy_; }
  const std::string& LegacyPath() const { return legacyPath_; }

 private:
  enum class Outcome { Ok, Refused, Failed };
  // Each step reports to the reporter of the call it belongs to.
  Outcome ReadPlainFile(IImageReporter& reporter);
  Outcome ReadFromArchive(IImageReporter& reporter, ImageArchive& archive);
  [[nodiscard]] bool ArchiveCheck(IImageReporter& reporter, const ImageOptions& options);
  [[nodiscard]] bool CheckImage(IImageReporter& reporter, const ImageOptions& options);
  [[nodiscard]] bool ExtractLegacyEntry(IImageReporter& reporter, ImageArchive& archive, const ArchiveEntry& entry);
  static void Log(IImageReporter& reporter, std::string_view utf8Line, std::uint32_t colour = kColourBlack);
  static void Refuse(IImageReporter& reporter, int textNumber, std::string_view utf8Line = {},
                     std::uint32_t colour = kColourBlack);
  [[nodiscard]] bool RefuseWithGeneralText(IImageReporter& reporter);

  std::string path_;
  bool legacy_ = false;
  std::string legacyPath_;
  LoadedImage image_;
};

// Segment count of an image of `size` bytes.
constexpr std::uint32_t ImageSegmentCount(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + kImageSegmentSize - 1) / kImageSegmentSize);
}

// Whether a plain file is a legacy image: its name (after the last '/' or
// '\\') begins with "ZR_".
bool IsLegacyFileName(std::string_view path);

}  // namespace zr::upgrader
