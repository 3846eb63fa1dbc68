#include "contactdeck/shell/window/CheckFirmware.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zr::contactdeck {
namespace {

constexpr std::u16string_view kPrefix = u"ZRM_v";
constexpr std::u16string_view kPrefix2 = u"ZRM2_v";
constexpr std::u16string_view kRegion = u"_JP_KQ";
// The newest firmware that is still too old.
constexpr std::array<std::int64_t, 3> kRequired = {1, 2, 3};

void RemoveAll(std::u16string& text, std::u16string_view what) {
  for (auto at = text.find(what); at != std::u16string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// The decimal number a part starts with (0 when none), fraction cut off.
// Large values saturate: they are newer than any required part anyway.
std::int64_t LeadingNumber(std::u16string_view part) {
  constexpr std::int64_t kCap = 1'000'000'000;
  std::int64_t value = 0;
  for (char16_t c : part) {
    if (c < u'0' || c > u'9') break;
    value = std::min<std::int64_t>(kCap, value * 10 + (c - u'0'));
  }
  return value;
}

FirmwareVerdict CompareWithRequired(std::u16string_view number) {
  std::size_t start = 0;
  for (std::int64_t required : kRequired) {
    if (start > number.size()) break;  // the parts ran out
    const auto dot = number.find(u'.', start);
    const auto part = number.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    const std::int64_t value = LeadingNumber(part);
    if (value > required) return FirmwareVerdict::kNewEnough;
    if (value < required) return FirmwareVerdict::kTooOld;
    start = dot == std::u16string_view::npos ? number.size() + 1 : dot + 1;
  }
  return FirmwareVerdict::kTooOld;
}

}  // namespace

FirmwareCheck CheckFirmware(std::u16string_view sysVer) {
  FirmwareCheck check;
  // The version is the text up to its first blank; a text without a blank
  // is all version (the Windows program took it as empty, so a phone that
  // sends no build date could never pass).
  check.version = std::u16string(sysVer.substr(0, sysVer.find(u' ')));
  const std::u16string_view prefix = check.version.find(kPrefix2) != std::u16string::npos ? kPrefix2 : kPrefix;
  if (check.version.find(prefix) == std::u16string::npos || check.version.find(kRegion) == std::u16string::npos)
    return check;
  check.number = check.version;
  RemoveAll(check.number, prefix);
  RemoveAll(check.number, kRegion);
  check.verdict = CompareWithRequired(check.number);
  return check;
}

}  // namespace zr::contactdeck
