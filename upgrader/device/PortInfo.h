#pragma once
// One candidate port of the ZR-MAX phone, as the upgrade engine holds it.

#include <array>
#include <cstdint>
#include <string>

namespace zr::upgrader {

struct port_info_s {
  bool found = false;          // the phone answered on this port
  std::u16string port_name;    // "COM5", "ttyUSB0"
  std::int32_t baud_rate = 0;  // the rate at which it answered
  std::array<std::uint32_t, 31> reserved{};
};

}  // namespace zr::upgrader
