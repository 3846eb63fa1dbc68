#pragma once
// Helpers shared by the download protocol tests.

#include <cstdint>
#include <span>
#include <vector>

namespace zr::upgrader::test {

// The frame as the serial port hands it out: without its first SYN.
inline std::vector<std::uint8_t> Received(std::span<const std::uint8_t> wire) { return {wire.begin() + 1, wire.end()}; }

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
         (std::uint32_t{bytes[at + 3]} << 24);
}

}  // namespace zr::upgrader::test
