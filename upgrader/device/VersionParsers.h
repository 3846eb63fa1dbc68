#pragma once
// Version strings of a firmware image and of the phone: the boot (BSP), stack
// and MMI records and their parsers. The parsers are pure; the few lines they
// log go to an optional ILogSink.

#include "upgrader/device/LogLine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::upgrader {

// Which side a version string comes from: the image file or the phone.
enum class VersionSide { Image, Phone };

constexpr std::size_t kBspTextSize = 64;
constexpr std::size_t kBspHardwareCodes = 7;

// Parsed boot (BSP) version, e.g. "SA0A1234567 V1.2.3".
struct bsp_info_s {
  bool valid = false;
  char text[kBspTextSize] = {};  // the raw string (not necessarily NUL-terminated)
  std::uint32_t family = 0;      // 'S', 'T' or 0
  std::uint32_t standard = 0;    // second character; '0' when not acceptable
  std::uint32_t boot_type = 0;   // third character; 0 when not acceptable
  std::uint32_t variant = 0;     // 'A' or 'B'; 0 when not acceptable
  std::uint32_t hardware[kBspHardwareCodes] = {};
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;

  std::string_view Text() const;  // text up to its first NUL
};

// Build date of the phone's stack software ("Jan 15 2024 10:20:30").
struct build_date_s {
  bool valid = false;
  std::int32_t month = 0;  // 1..12 (0 for the filler entry of the month table)
  std::int32_t day = 0;
  std::int32_t year = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

constexpr std::size_t kVersionStringMax = 255;

// Parsed stack version: image side "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7", phone
// side "ZR_SAT..._V1.2.3 ... Jan 15 2024 10:20:30" or "EMERGENCY".
struct stack_info_s {
  bool valid = false;
  bool emergency = false;       // phone side only
  std::int32_t stack_type = 0;  // image side: 2 "QTA_", 1 "VLD_"
  std::int32_t normal = 0;      // image side: 1 for a "NORMAL" image
  std::string text;             // at most kVersionStringMax bytes
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
  build_date_s build_date;  // phone side only
};

// Parsed MMI version, e.g. "ZRM_v2.15_ML_KQ".
struct mmi_info_s {
  bool valid = false;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;    // 0 for a two-part version
  std::int32_t edition = 0;  // 1 "ML", 2 "GL", unchanged otherwise
  std::int32_t region = 0;   // 2 for "KQ", else 0
};

enum class BspParse { Complete, StoppedEarly, Invalid };

// Boot version. Image side: `downgrade` is the "Downgrade enable" option;
// it is ignored on the phone side. Returns true only for a complete parse;
// a parse that stops early leaves `valid` as it was, an invalid one clears it.
// Only the first 64 bytes of `text` are read. On the phone side, family 'S'
// with standard 'A' afterwards (whatever the result) is the mark of a ZR-MAX
// phone that the port search records.
[[nodiscard]] bool parse_bsp_ver(std::string_view text, VersionSide side, bool downgrade, bsp_info_s& info,
                                 ILogSink* log = nullptr);
BspParse ParseBspVersion(std::string_view text, VersionSide side, bool downgrade, bsp_info_s& info,
                         ILogSink* log = nullptr);

// Image side stack version; true on success (valid flag set).
[[nodiscard]] bool parse_binary_stack_version(std::string_view text, stack_info_s& info, ILogSink* log = nullptr);

// Phone side stack version (the phone's answer); the result is the valid flag.
[[nodiscard]] bool parse_target_stack_version(std::string_view text, stack_info_s& info);

// MMI version; image side expects "ZRM_v" or " SOCMX_", phone side
// "OK+SYSVer:ZRM_v" or "OK+SYSVer:SOCMX_". True on success.
[[nodiscard]] bool parse_mmi_version(std::string_view text, VersionSide side, mmi_info_s& info);

// The four characters that follow "NV_VER"; empty when there is none.
std::string ParseNvVersion(std::string_view nvString);

}  // namespace zr::upgrader
