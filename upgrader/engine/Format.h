#pragma once
// printf-style formatting into a std::string, for the engine's log lines,
// which keep the exact formats of the Windows program.

#include <string>

namespace zr::upgrader {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zr::upgrader
