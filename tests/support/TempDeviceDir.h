#pragma once
// A private device folder for one test (never /dev), removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zr::testing {

class TempDeviceDir {
 public:
  TempDeviceDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-devices-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDeviceDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDeviceDir(const TempDeviceDir&) = delete;
  TempDeviceDir& operator=(const TempDeviceDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zr::testing
