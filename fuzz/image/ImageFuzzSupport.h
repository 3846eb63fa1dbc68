#pragma once
// Shared by the image preparation targets: a reporter that only counts, a
// private scratch folder per process that also serves as the temp
// directory (so legacy extraction lands there and a long campaign cannot
// fill the machine's /tmp), and the checks that hold after every run.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "upgrader/device/FirmwareImage.h"

namespace zr::upgrader::fuzz {

class QuietReporter : public IImageReporter {
 public:
  void Log(const LogLine&) override {}
  void ButtonControl(int) override { ++boxes; }
  void FailUpgrade(int) override { ++failures; }
  void ShowInformation(std::u16string_view) override {}
  int boxes = 0;
  int failures = 0;
};

// <tmp>/zr-fuzz-image-XXXXXX, made once per process and removed at exit;
// TMPDIR points at its "tmp" subfolder.
class ScratchRoot {
 public:
  static const ScratchRoot& Get() {
    static const ScratchRoot root;
    return root;
  }
  const std::string& Path() const { return path_; }
  const std::string& Temp() const { return temp_; }

  // Writes the input as the file `name` of the scratch folder.
  std::string WriteFile(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    const std::string file = path_ + "/" + std::string(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();  // the scratch folder itself failed: no finding of the code under test
    return file;
  }

  // Empties the temp folder, so extracted images do not pile up.
  void CleanTemp() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  ScratchRoot() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zr-fuzz-image-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    temp_ = path_ + "/tmp";
    if (::mkdir(temp_.c_str(), 0700) != 0) std::abort();
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
  std::string temp_;
};

// The outcome of LoadImage agrees with what is held.
inline void CheckLoaded(const FirmwareImage& image, bool loaded) {
  const LoadedImage& held = image.Image();
  if (!loaded) {
    if (!held.Empty() || held.size != 0) std::abort();
    return;
  }
  if (held.Empty() || held.size > kImageSizeLimit) std::abort();
  if (held.segments != ImageSegmentCount(held.size)) std::abort();
}

// An extracted legacy image is a regular file of its own inside the temp
// folder, never a link and never outside.
inline void CheckLegacy(const FirmwareImage& image, std::string_view chosenPath) {
  if (!image.IsLegacy() || image.LegacyPath() == chosenPath) return;
  const std::string& path = image.LegacyPath();
  const std::string inside = ScratchRoot::Get().Temp() + "/" + kLegacyTempFolderName + "/";
  if (path.compare(0, inside.size(), inside) != 0) std::abort();
  if (path.find("/../") != std::string::npos) std::abort();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
}

}  // namespace zr::upgrader::fuzz
