#pragma once
// How the legacy path reads the phone's answers: a mark counts when it starts
// at one of the answer's first 25 byte positions.

#include <cstddef>
#include <string_view>

namespace zr::upgrader {

// The bootloader's own block (and an image's boot header) begins so.
inline constexpr std::string_view kBootBlockMark = "DW_VER";

constexpr std::size_t kNearStart = 25;

// True when `needle` starts at one of the first 25 positions of `answer`.
inline bool FoundNearStart(std::string_view answer, std::string_view needle) {
  for (std::size_t at = 0; at < kNearStart && at + needle.size() <= answer.size(); ++at)
    if (answer.substr(at, needle.size()) == needle) return true;
  return false;
}

// True when `answer` is a boot block: the download probe's test.
inline bool IsBootBlock(std::string_view answer) { return FoundNearStart(answer, kBootBlockMark); }

}  // namespace zr::upgrader
