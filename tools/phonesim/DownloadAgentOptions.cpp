/*
 * Maps option names and text values onto the settings of the download agent. Options that take a
 * number share one path through a pointer to the chosen field, and the others are converted one by
 * one. The result tells an unknown name from a bad value, so a caller can try its own options on
 * the former and report the latter.
 */
#include "tools/phonesim/DownloadAgentOptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zr::sim {
namespace {

bool ParseCount(const std::string& text, int& value) {
  // Nine digits at most keeps the value within 999999999, which fits a 32-bit int. Signs and
  // blanks are refused, and the target is left unchanged.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = std::atoi(text.c_str());
  return true;
}

template <std::size_t N>
std::array<std::uint8_t, N> Text(const std::string& text) {
  // Starts as zeros, so short text is padded: the 10 characters of "DVT_V1.0.0" leave 6 zero bytes
  // in a 16-byte field. Longer text is cut, with no terminator.
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

}  // namespace

DownloadAgentVersions DownloadAgentSettings::DefaultDownloadAgentVersions() {
  DownloadAgentVersions versions;
  versions.bootText = Text<64>("SA0A1234567 V1.0.0");
  versions.bootDate = {2025, 1, 15, 9, 30, 0};
  versions.stackText = Text<16>("DVT_V1.0.0");
  versions.stackDate = {2025, 2, 20, 14, 45, 10};
  return versions;
}

OptionResult ApplyDownloadAgentOption(const std::string& name, const std::string& value,
                                      DownloadAgentSettings& settings) {
  DownloadFaults& faults = settings.faults;
  int* count = nullptr;
  if (name == "drop-response")
    count = &faults.dropResponse;
  else if (name == "corrupt-crc")
    count = &faults.corruptCrcResponse;
  else if (name == "seg-error")
    count = &faults.segErrorSegment;
  else if (name == "command-request")
    count = &faults.commandRequestAt;
  else if (name == "stop-answering")
    count = &faults.stopAnsweringAt;
  else if (name == "hang-up")
    count = &faults.hangUpAt;
  else if (name == "upgrade-errors")
    count = &settings.upgradeErrors;
  // For seg-error, 0 selects the first segment; its off value of -1 cannot be given as an option.
  if (count) return ParseCount(value, *count) ? OptionResult::kApplied : OptionResult::kBadValue;

  if (name == "other-setup-mode") {
    if (value != "0" && value != "1") return OptionResult::kBadValue;
    faults.otherSetupMode = value == "1";
    return OptionResult::kApplied;
  }
  if (name == "come-back-ms") {
    int ms = 0;
    if (!ParseCount(value, ms)) return OptionResult::kBadValue;
    settings.comeBackAfterHangUp = Millis(ms);
    return OptionResult::kApplied;
  }
  if (name == "boot-version") {
    settings.versions.bootText = Text<64>(value);
    return OptionResult::kApplied;
  }
  if (name == "stack-version") {
    settings.versions.stackText = Text<16>(value);
    return OptionResult::kApplied;
  }
  return OptionResult::kNotMine;
}

}  // namespace zr::sim
