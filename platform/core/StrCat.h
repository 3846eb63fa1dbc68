#pragma once
// Text joined from pieces into one buffer, in order.
//
// Use it instead of a chain of `+` that starts with a literal and goes on
// with temporaries ("\r" + Line() + "\x1b[K"): besides the copies, GCC 12
// reports such chains at -O3 with a false -Wrestrict, and the release build
// treats warnings as errors.

#include <string>
#include <string_view>

namespace zr {

template <typename... Pieces>
std::string StrCat(const Pieces&... pieces) {
  std::string text;
  text.reserve((std::string_view(pieces).size() + ... + 0));
  (text.append(std::string_view(pieces)), ...);
  return text;
}

}  // namespace zr
