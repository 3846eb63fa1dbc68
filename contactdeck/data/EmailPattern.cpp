// GCC 12 reports a false "maybe uninitialized" inside <regex> at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "contactdeck/data/EmailPattern.h"

#include <regex>

namespace zr::contactdeck {

bool IsEmailAddress(const std::string& email) {
  static const std::regex pattern("(^[a-z0-9._%+-]+@[a-z0-9.-]+.[a-z]{2,}$)", std::regex::ECMAScript);
  return std::regex_match(email, pattern);
}

}  // namespace zr::contactdeck
