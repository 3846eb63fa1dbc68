/*
 * Decides whether the loaded image may go onto the connected phone and which of its bytes are
 * sent, keeping no state between calls. The NV rule compares short texts, while the MMI and stack
 * checks rank three-part versions through CompareVersions. The boot check first matches the
 * identity fields, then lets the major number choose between a plan for the whole image and one
 * that skips the bootloader area. Log lines, texts and the same-version question all leave through
 * the RuleReporter.
 */
#include "upgrader/engine/VersionRules.h"

#include "upgrader/engine/Format.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace zr::upgrader {

DownloadPlan WholeImagePlan(std::uint64_t imageSize) { return DownloadPlan{0, imageSize, 1, SegmentCount(imageSize)}; }

int CompareVersions(std::int32_t aMajor, std::int32_t aMinor, std::int32_t aPatch, std::int32_t bMajor,
                    std::int32_t bMinor, std::int32_t bPatch) {
  // Tuples compare element by element, so 1.2.9 against 1.3.0 gives -1: the minor decides and the
  // patch is not reached. A negative component wraps to a large unsigned number and ranks above
  // ordinary ones.
  const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  const auto a = std::make_tuple(u(aMajor), u(aMinor), u(aPatch));
  const auto b = std::make_tuple(u(bMajor), u(bMinor), u(bPatch));
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---------------------------------------------------------------- NV rule

namespace {

// The NV texts are four characters; a longer text is cut, as the engine
// keeps only four bytes of it.
std::string_view NvText(std::string_view nv) { return nv.substr(0, std::min<std::size_t>(nv.size(), 4)); }

// Used for the log lines only. strtod needs a terminated string, hence the copy of the view; text
// that is not a number prints as 0.00.
double NvNumber(std::string_view nv) { return std::strtod(std::string(NvText(nv)).c_str(), nullptr); }

}  // namespace

NvAction ApplyNvRule(std::string_view imageNv, std::string_view phoneNv, RuleReporter& reporter) {
  reporter.Log({Format("binary NV ver %.2f\n", NvNumber(imageNv)), kColourRed});
  reporter.Log({Format("target NV ver %.2f\n", NvNumber(phoneNv)), kColourRed});
  // The decision is made on the cut texts, not on the logged numbers: "1.0" and "1.00" both print
  // 1.00 yet give Update, while "1.234" and "1.239" are both cut to "1.23" and give Same.
  const std::string_view image = NvText(imageNv);
  const std::string_view phone = NvText(phoneNv);
  if (image.empty() || phone.empty()) return NvAction::Missing;
  if (image != phone) {
    reporter.Log({"NV version 이 서로 다름 !!!!!!!!!!!!!!!!", kColourRed});
    return NvAction::Update;
  }
  reporter.Log({"NV version 같음.", kColourRed});
  return NvAction::Same;
}

std::string NvUpdateCommand(std::string_view imageNv) {
  char buffer[64];
  const std::string nv(NvText(imageNv));
  // With at most four version characters the command takes 30 bytes, so the buffer cannot truncate
  // it and lose the closing carriage return.
  std::snprintf(buffer, sizeof buffer, "AT+MMI=\"NEW_NVM_VERSION\",%s\r", nv.c_str());
  return std::string(buffer);
}

// ---------------------------------------------------------------- MMI check

bool CheckMmiVersion(const mmi_info_s& image, const mmi_info_s& phone, bool developmentMode, RuleReporter& reporter) {
  // A different region or edition is refused with the same text as an unreadable version, before
  // the numbers are compared. Development mode does not lift this refusal.
  if (!image.valid || !phone.valid || image.region != phone.region || image.edition != phone.edition) {
    reporter.ShowText(BTN_ENABLE, text::kVersionsUnknown);
    return false;
  }
  reporter.Log({Format("binary mmi ver [%d][%d][%d]\n", image.major, image.minor, image.patch), kColourRed});
  reporter.Log({Format("target mmi ver [%d][%d][%d]\n", phone.major, phone.minor, phone.patch), kColourRed});
  const int order = CompareVersions(image.major, image.minor, image.patch, phone.major, phone.minor, phone.patch);
  if (order > 0) return true;
  if (order < 0) {
    if (developmentMode) {
      reporter.Log({"Development mode enable. force down-grade", kColourRed});
      return true;
    }
    reporter.ShowText(BTN_ENABLE, text::kLowerVersion);
    reporter.Log({"MMI version is lower than Binary version. Downgrade is not allowed\n", kColourBlack});
    return false;
  }
  reporter.Log({"MMI 버전이 서로 같음.", kColourRed});
  // Equal versions go to the user even in development mode. Any reply other than kAnswerYes counts
  // as a refusal.
  if (reporter.AskSameVersion() == kAnswerYes) {
    reporter.Log({"동일 버전, 사용자가 업그레이드 계속 요구", kColourRed});
    return true;
  }
  reporter.Log({"동일 버전 사용자가 업그레이드 안하도록 요구", kColourRed});
  return false;
}

// ---------------------------------------------------------------- stack check

StackVerdict CheckStackVersion(const stack_info_s& image, const stack_info_s& phone, bool developmentMode,
                               RuleReporter& reporter) {
  // This comes before the validity tests, so a phone in emergency mode is accepted even when
  // neither version could be read.
  if (phone.emergency) {
    reporter.Log({"Astrova ZR EMERGENCY boot mode\n", kColourBlack});
    return {true, 0};
  }
  if (image.valid && phone.valid) {
    reporter.Log({Format("binary stack ver [%d][%d][%d]\n", image.major, image.minor, image.patch), kColourRed});
    reporter.Log({Format("target stack ver [%d][%d][%d]\n", phone.major, phone.minor, phone.patch), kColourRed});
    // Equal versions pass here without a question, unlike in the MMI check.
    if (CompareVersions(image.major, image.minor, image.patch, phone.major, phone.minor, phone.patch) >= 0)
      return {true, 0};
    if (developmentMode) {
      reporter.Log({"Development mode enable. force down-grade", kColourRed});
      return {true, 0};
    }
    reporter.Log({"S/W version is lower than Binary version. Downgrade is not allowed\n", kColourBlack});
    return {false, text::kLowerVersion};
  }
  if (!image.valid && !phone.valid)
    reporter.Log({"Astrova ZR stack version and Binary stack version is unknown. Can't Upgrade\n", kColourBlack});
  else if (!image.valid)
    reporter.Log({"Binary stack version is unknown. Can't Upgrade. Check Binary image\n", kColourBlack});
  else
    reporter.Log({"Astrova ZR stack version is unknown. Can't Upgrade. contact DVRA\n", kColourBlack});
  // The three unknown cases share one text number; only the log line tells which side was
  // unreadable.
  return {false, text::kVersionsUnknown};
}

// ---------------------------------------------------------------- boot check

namespace {

// Returns false so that a caller can report and refuse in a single return statement.
bool RefuseBoot(RuleReporter& reporter, WPARAM w, int text, const char* line, COLORREF colour) {
  reporter.ShowText(w, text);
  reporter.Log({line, colour});
  return false;
}

}  // namespace

bool CheckBootVersion(const bsp_info_s& image, const bsp_info_s& phone, bool developmentMode, std::uint64_t imageSize,
                      DownloadPlan& plan, RuleReporter& reporter) {
  // Development mode changes only this parameter of the posted text; it does not permit a
  // bootloader downgrade or a mismatch below.
  const WPARAM w = developmentMode ? 0 : 1;
  if (!image.valid && !phone.valid)
    return RefuseBoot(reporter, w, text::kBootUnknownBoth,
                      "Astrova_ZR Bootloader version and Binary Bootloader version is unknown. Can't Upgrade\n",
                      kColourBlack);
  if (!image.valid)
    return RefuseBoot(reporter, w, text::kBootUnknownImage,
                      "Binary Bootloader version is unknown. Can't Upgrade. Check Binary image\n", kColourBlack);
  if (!phone.valid)
    return RefuseBoot(reporter, w, text::kBootUnknownPhone,
                      "Astrova_ZR-MAX Bootloader version is unknown. Can't Upgrade. Reboot and reconnect "
                      "Astrova ZR-MAX and try again\n",
                      kColourBlack);
  if (image.family != phone.family)
    return RefuseBoot(reporter, w, text::kBaseMismatch, "Astrova_ZR Base Miss match, check BINARY\n", kColourBlack);
  if (image.standard != phone.standard)
    return RefuseBoot(reporter, w, text::kStandardMismatch,
                      "Astrova_ZR standard information Miss match, check BINARY\n", kColourBlack);
  if (image.boot_type != phone.boot_type)
    return RefuseBoot(reporter, w, text::kTypeMismatch, "Astrova_ZR type Miss match, check BINARY\n", kColourBlack);
  // The first differing hardware entry ends the check, so the log names only the lowest
  // mismatching index.
  for (int i = 0; i < 7; ++i) {
    if (image.hardware[i] != phone.hardware[i]) {
      reporter.ShowText(w, text::kHardwareUpgradeRequired);
      reporter.Log({Format("Astrova_ZR H/W[%d] is miss-match. H/W upgrade is required \n", i), kColourRed});
      return false;
    }
  }
  // Only the major number is compared. Image 5 on phone 4 sends the whole image, image 4 on phone
  // 5 is refused, and equal numbers fall through to the shorter plan.
  if (image.major != phone.major) {
    reporter.Log({Format("Binary[BootVer]=%d\tTarget[BootVer]=%d\n", image.major, phone.major), kColourRed});
    if (static_cast<std::uint32_t>(image.major) < static_cast<std::uint32_t>(phone.major))
      return RefuseBoot(reporter, w, text::kBootLower,
                        "Astrova_ZR Bootloader version is higher than BINARY version. Downgrade is not allowed\n",
                        kColourBlack);
    plan = WholeImagePlan(imageSize);
    reporter.Log({Format("Bootloader 영역까지 전부 전송합니다 [%u]\n", plan.segments), kColourRed});
    return true;
  }
  // Same bootloader: skip its area. An image that ends inside that area has
  // nothing to send, which is a wrong image rather than an empty download.
  if (imageSize <= kBootloaderAreaSize)
    return RefuseBoot(reporter, w, text::kWrongFirmware, "Binary image ends inside the bootloader area\n",
                      kColourBlack);
  // The check above keeps this unsigned subtraction from wrapping. Segments are counted from the
  // remaining size, so segment 0 begins just after the bootloader area.
  const std::uint64_t size = imageSize - kBootloaderAreaSize;
  plan = DownloadPlan{kBootloaderAreaSize, size, 0, SegmentCount(size)};
  reporter.Log({Format("Stack 영역만 전송합니다 [%u]\n", plan.segments), kColourRed});
  return true;
}

// Takes no version records, so nothing here can refuse; the plan equals the one the boot check
// makes for a newer bootloader.
DownloadPlan ForceBootloaderPlan(std::uint64_t imageSize, RuleReporter& reporter) {
  reporter.Log({"Bootloader 강제 업그레이드\n", kColourRed});
  const DownloadPlan plan = WholeImagePlan(imageSize);
  reporter.Log({Format("Bootloader 영역까지 전부 전송합니다 [%u]\n", plan.segments), kColourRed});
  return plan;
}

}  // namespace zr::upgrader
