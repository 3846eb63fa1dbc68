#pragma once

#include <string>

namespace zr::contactdeck {

// True when `email` as a whole matches the phone's address pattern
// "(^[a-z0-9._%+-]+@[a-z0-9.-]+.[a-z]{2,}$)" (ECMAScript, case-sensitive).
// The dot before the final letters is the pattern's own and matches any
// character, so "a@b-com" passes. Callers bound the length first.
bool IsEmailAddress(const std::string& email);

}  // namespace zr::contactdeck
