/*
 * Converts bootloader commands to and from their fixed 16-byte form, placing each number byte by
 * byte so the result does not depend on the host's byte order.
 */
#include "upgrader/legacy/BootloaderCommand.h"

#include <algorithm>

namespace zr::upgrader {

BootloaderBytes EncodeBootloaderCommand(const BootloaderCommand& command) {
  BootloaderBytes bytes{};
  std::copy(kBootloaderSignature.begin(), kBootloaderSignature.end(), bytes.begin());
  bytes[8] = 0x00;
  bytes[9] = static_cast<std::uint8_t>(command.op);
  bytes[10] = static_cast<std::uint8_t>(command.value & 0xFF);
  bytes[11] = static_cast<std::uint8_t>(command.value >> 8);
  // Lowest byte first: address 0x200040 becomes 40 00 20 00.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(command.address >> (8 * i));
  return bytes;
}

std::optional<BootloaderCommand> DecodeBootloaderCommand(std::string_view bytes) {
  // The length is tested first, which keeps every later index in range; bytes after the sixteenth
  // are ignored.
  if (bytes.size() < kBootloaderCommandSize || bytes.substr(0, kBootloaderSignature.size()) != kBootloaderSignature ||
      bytes[8] != 0)
    return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  BootloaderCommand command;
  switch (byte(9)) {
    case 0xD2: command.op = BootloaderOp::Read; break;
    case 0xE1: command.op = BootloaderOp::Erase; break;
    case 0xD1: command.op = BootloaderOp::Write; break;
    default: return std::nullopt;
  }
  command.value = static_cast<std::uint16_t>(byte(10) | byte(11) << 8);
  // The cast before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
  for (int i = 0; i < 4; ++i) command.address |= static_cast<std::uint32_t>(byte(12 + i)) << (8 * i);
  return command;
}

}  // namespace zr::upgrader
