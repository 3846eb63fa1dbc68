#pragma once
// The fixture of the end-to-end suites: one rig per test, with the image
// chosen, and the checks of the phone's flash.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/UpgradeRig.h"
#include "upgrader/protocol/DownloadRequests.h"

namespace zr::e2e {

inline std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& image, std::size_t from) {
  return {image.begin() + static_cast<std::ptrdiff_t>(from), image.end()};
}

class EndToEnd : public ::testing::Test {
 protected:
  void Start(RigOptions options, std::size_t imageSize = kSmallImage) {
    rig_ = std::make_unique<UpgradeRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig_->Start(error)) << error;
    ASSERT_TRUE(rig_->ChooseImage(TestImage(imageSize), error)) << error;
  }
  // The phone's flash after a stack-only download: the image without its
  // bootloader area, which stays erased.
  void ExpectStackOnlyInFlash() {
    EXPECT_TRUE(rig_->Phone().DownloadedArea() == Tail(rig_->Image(), upgrader::kBootloaderAreaSize));
    const auto flash = rig_->Phone().Flash();
    ASSERT_EQ(flash.size(), rig_->Image().size());
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + upgrader::kBootloaderAreaSize,
                            [](std::uint8_t b) { return b == sim::DownloadAgent::kErased; }));
  }
  std::string Log() const {
    std::string all;
    for (const auto& line : rig_->AtLog().Lines()) all += line;
    return all;
  }

  std::unique_ptr<UpgradeRig> rig_;
};

}  // namespace zr::e2e
