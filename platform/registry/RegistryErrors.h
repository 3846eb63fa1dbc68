#pragma once
// Windows error codes of the registry functions, next to the shared ones.

#include "platform/core/WinError.h"

#include <cstdint>

namespace zr::platform {

constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kErrorNoMoreItems = 259;
constexpr std::uint32_t kErrorUnsupportedType = 1630;

}  // namespace zr::platform
