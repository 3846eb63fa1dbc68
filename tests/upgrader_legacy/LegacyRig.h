#pragma once
// A legacy run in virtual time: the simulated older phone on a VirtualLine,
// the real serial legacy line with the legacy port settings, and a host that
// records what the dialog would show.

#include "tests/upgrader_legacy/VirtualLine.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/LegacyPhone.h"
#include "upgrader/device/LegacyPhones.h"
#include "upgrader/legacy/LegacyUpgradePath.h"
#include "upgrader/legacy/SerialLegacyLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zr::testing {

class RecordingLegacyHost final : public upgrader::ILegacyUpgradeHost {
 public:
  void SetStatus(std::u16string_view text) override {
    statuses.emplace_back(text);
    if (onStatus) onStatus(text);
  }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void ShowBox(upgrader::LegacyBox box) override { boxes.push_back(box); }
  bool ConfirmCableWarning() override {
    ++questions;
    return answerOk;
  }
  void SetControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
  void SetStartEnabled(bool enabled) override { startEnabled = enabled; }
  void RefreshControls() override { ++refreshes; }
  void StoreControls() override { ++stores; }
  void Finished(upgrader::LegacyRunEnd end) override { ends.push_back(end); }

  bool answerOk = true;
  std::function<void(std::u16string_view)> onStatus;
  std::vector<std::u16string> statuses;
  std::vector<int> progress;
  std::vector<upgrader::LegacyBox> boxes;
  int questions = 0;
  bool controlsEnabled = true;
  std::optional<bool> startEnabled;
  int refreshes = 0;
  int stores = 0;
  std::vector<upgrader::LegacyRunEnd> ends;
};

// A scratch file that is removed afterwards.
class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<std::uint8_t>& bytes, const std::string& name = "ZR_image.bin") {
    dir_ = std::filesystem::temp_directory_path() /
           ("zr-legacy-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / name).string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::string path_;
};

class LegacyRig {
 public:
  explicit LegacyRig(sim::LegacyPhoneOptions options = {}) : phone(std::move(options)), line(clock, phone) {}
  LegacyRig(const LegacyRig&) = delete;
  LegacyRig& operator=(const LegacyRig&) = delete;

  // The image check of `image`, then START and the worker; the run's end
  // (nullopt when START did not start the worker).
  std::optional<upgrader::LegacyRunEnd> Upgrade(const std::vector<std::uint8_t>& image) {
    ScratchFile file(image);
    path.CheckImage(file.path(), false);
    return StartAndRun();
  }
  std::optional<upgrader::LegacyRunEnd> StartAndRun() {
    bool skip = false;
    if (!path.Start(skip)) return std::nullopt;
    return path.RunWorker();
  }

  std::vector<std::uint8_t> FlashOf(std::size_t size) const { return phone.Flash(0, size); }
  // The bootloader commands and command lines of one kind the phone received.
  std::vector<std::string> Received(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const auto& entry : phone.Received())
      if (entry.rfind(prefix, 0) == 0) matching.push_back(entry);
    return matching;
  }

  SteppingClock clock;
  sim::LegacyPhone phone;
  VirtualLine line;
  RecordingLegacyHost host;
  upgrader::SerialLegacyLine legacyLine{[this]() -> std::unique_ptr<platform::SerialDevice> {
                                          std::uint32_t error = 0;
                                          auto port = line.Open(error);
                                          if (port && !upgrader::LegacyPhones::ApplyLegacyPortSettings(*port))
                                            return nullptr;
                                          return port;
                                        },
                                        clock};
  upgrader::LegacyRunControl control;
  upgrader::LegacyUpgradePath path{legacyLine, clock, host, &control};
};

// A phone whose software is older than the test image and whose boot and NV
// match it, with erases slow enough for the ten-second rule.
inline sim::LegacyPhoneOptions OlderPhone() {
  sim::LegacyPhoneOptions options;
  options.version = "ZR_1.22_R0_KQ";
  options.nvTag = "NV_VER0105";
  options.bootHeader = "DW_VER1.00";
  options.eraseTime = std::chrono::milliseconds(6000);
  return options;
}

inline tool::LegacyImageSpec TestImage(std::size_t size) {
  tool::LegacyImageSpec spec;
  spec.size = size;
  return spec;
}

}  // namespace zr::testing
