// Any bytes as an image and as the phone's answers: the scan and every
// version parser must stay inside their input and never crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "upgrader/device/ImageScan.h"
#include "upgrader/device/VersionParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::upgrader;
  const auto strings = ScanImage(std::span<const std::uint8_t>(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  bsp_info_s bsp;
  stack_info_s stack;
  mmi_info_s mmi;
  for (const bool downgrade : {false, true}) {
    (void)parse_bsp_ver(strings.boot, VersionSide::Image, downgrade, bsp);
    (void)parse_bsp_ver(text, VersionSide::Phone, downgrade, bsp);
  }
  (void)parse_binary_stack_version(strings.stack, stack);
  (void)parse_binary_stack_version(text, stack);
  (void)parse_target_stack_version(text, stack);
  (void)parse_mmi_version(strings.mmi, VersionSide::Image, mmi);
  (void)parse_mmi_version(text, VersionSide::Phone, mmi);
  ParseNvVersion(strings.nv);
  return 0;
}
