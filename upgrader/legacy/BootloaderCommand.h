#pragma once
// The older phone's bootloader commands: 16 bytes each, numbers
// little-endian. Bytes 0-7 are the bootloader's signature "gcppvnkr" (the
// write command carries it too, so that every command can be found again in
// a byte stream), bytes 8-9 the command code, 10-11 a length or sector
// index, 12-15 an address. A write command is followed by its block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zr::upgrader {

constexpr std::size_t kBootloaderCommandSize = 16;
inline constexpr std::string_view kBootloaderSignature = "gcppvnkr";

enum class BootloaderOp : std::uint8_t { Read = 0xD2, Erase = 0xE1, Write = 0xD1 };

constexpr std::uint16_t kBootReadLength = 64;
// The bootloader's own area as the read command sees it: its header block,
// then (64 bytes on) the block that names its version ("DW_VER...").
constexpr std::uint32_t kBootInfoAddress = 0x200000;
constexpr std::uint32_t kBootVersionAddress = 0x200040;
// Where the image is written, in blocks of this size.
constexpr std::uint32_t kImageWriteAddress = 0x800000;
constexpr std::uint32_t kWriteBlockSize = 2048;

struct BootloaderCommand {
  BootloaderOp op = BootloaderOp::Read;
  std::uint16_t value = 0;  // length (read, write) or sector index (erase)
  std::uint32_t address = 0;
};

using BootloaderBytes = std::array<std::uint8_t, kBootloaderCommandSize>;

BootloaderBytes EncodeBootloaderCommand(const BootloaderCommand& command);
// The command at the start of `bytes` (at least 16 of them); nullopt when
// they hold no signature or an unknown code.
std::optional<BootloaderCommand> DecodeBootloaderCommand(std::string_view bytes);

inline BootloaderCommand ReadCommand(std::uint32_t address) { return {BootloaderOp::Read, kBootReadLength, address}; }
inline BootloaderCommand EraseCommand(int sector) {
  return {BootloaderOp::Erase, static_cast<std::uint16_t>(sector), 0};
}
inline BootloaderCommand WriteCommand(std::uint32_t address, std::uint16_t length) {
  return {BootloaderOp::Write, length, address};
}

}  // namespace zr::upgrader
