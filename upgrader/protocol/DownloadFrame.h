#pragma once
// Frames of the download protocol spoken with the phone's download agent:
// layout, header CRC, and the check of a received frame. Pure functions.
//
// Wire layout (little-endian):
//   0 SYN 0x96 | 1 SYN 0x96 | 2 STX 0x82 | 3 cmd | 4 rc | 5 seg (16) |
//   7 Body (32) | 11 R_Body (32) | 15 crc (32, over bytes 2..14) |
//   19 body (Body bytes) | 19+Body ETX 0x83
// The serial port hands out received frames without their first SYN, so a
// received copy has every offset one less (cmd at 2, body at 18).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

constexpr std::uint8_t kFrameSyn = 0x96;
constexpr std::uint8_t kFrameStx = 0x82;
constexpr std::uint8_t kFrameEtx = 0x83;

constexpr std::size_t kFrameHeaderLength = 19;                  // on the wire
constexpr std::size_t kReceivedHeaderLength = 18;               // as handed out, first SYN dropped
constexpr std::size_t kFrameOverhead = kFrameHeaderLength + 1;  // header + ETX
constexpr std::size_t kTransmitFrameCapacity = 0x80000;

// Command letters.
constexpr std::uint8_t kCmdSetup = 'S';
constexpr std::uint8_t kCmdWrite = 'W';
constexpr std::uint8_t kCmdFinish = 'F';
constexpr std::uint8_t kCmdSetupResponse = 's';
constexpr std::uint8_t kCmdWriteResponse = 'w';
constexpr std::uint8_t kCmdFinishResponse = 'f';
constexpr std::uint8_t kCmdCommandRequest = 'D';
constexpr std::uint8_t kCmdAcknowledge = 'd';

// Request and result codes. The same numbers double as the status the
// upgrader gives a received frame (194, 196, 197, 198, 199 are also produced
// locally).
constexpr std::uint8_t PACKET_CMD_REQ = 0xB0;
constexpr std::uint8_t RC_OK = 0xC0;
constexpr std::uint8_t kRcDataParseError = 0xC1;
constexpr std::uint8_t kRcHeaderCrcError = 0xC2;
constexpr std::uint8_t kRcUncompressError = 0xC3;
constexpr std::uint8_t kRcSynStxError = 0xC4;
constexpr std::uint8_t kRcEtxError = 0xC5;
constexpr std::uint8_t kRcCommandError = 0xC6;
constexpr std::uint8_t kRcUndefinedError = 0xC7;
constexpr std::uint8_t RC_SIZE_ERROR = 0xC8;
constexpr std::uint8_t RC_FLASH_ERASE_ERROR = 0xC9;
constexpr std::uint8_t RC_FLASH_WRITE_ERROR = 0xCA;
constexpr std::uint8_t RC_SEG_ERROR = 0xCB;
constexpr std::uint8_t RC_TOTAL_SIZE_ERROR = 0xCD;
constexpr std::uint8_t RC_BLOCK_SIZE_ERROR = 0xCE;
constexpr std::uint8_t RC_SETUP_MODE_ERROR = 0xCF;

struct FrameHeader {
  std::uint8_t cmd = 0;
  std::uint8_t rc = 0;
  std::uint16_t seg = 0;
  std::uint32_t body = 0;
  std::uint32_t rBody = 0;
  std::uint32_t crc = 0;

  bool operator==(const FrameHeader&) const = default;
};

// CRC-32 of ISO 3309 / V.42 as zlib's crc32 computes it from 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// The CRC the header's crc field must hold (over STX, cmd, rc, seg, Body,
// R_Body).
std::uint32_t HeaderCrc(const FrameHeader& header);

// A header with its CRC filled in.
FrameHeader MakeHeader(std::uint8_t cmd, std::uint8_t rc, std::uint16_t seg, std::uint32_t body, std::uint32_t rBody);

// The 19 wire header bytes, with the crc field as given (not recomputed).
std::array<std::uint8_t, kFrameHeaderLength> EncodeHeader(const FrameHeader& header);

// The header fields of a wire frame (starting at the first SYN); false when
// fewer than 19 bytes are given. SYN/STX are not checked here.
[[nodiscard]] bool DecodeWireHeader(std::span<const std::uint8_t> frame, FrameHeader& header);

// A whole wire frame: header (CRC computed, Body = body.size()), body, ETX.
std::vector<std::uint8_t> BuildFrame(std::uint8_t cmd, std::uint8_t rc, std::uint16_t seg, std::uint32_t rBody,
                                     std::span<const std::uint8_t> body);

// Result of checking a received frame (as handed out, first SYN dropped).
struct ReceivedFrameCheck {
  FrameHeader header;             // fields beyond a truncated end stay 0
  std::uint32_t computedCrc = 0;  // over the received header, 0 if incomplete
  std::uint8_t status = RC_OK;    // RC_OK when the frame is accepted
  // True when the header holds all 18 bytes, so it can be logged as received.
  bool headerComplete = false;
};

// Checks in this order: SYN/STX (196; also for a frame too short to hold a
// header), command and code (198/199, or the phone's own code for 's'/'w'),
// header CRC (194), ETX at 18 + Body (197; also when the frame ends before
// it). Never reads past the end of the frame.
[[nodiscard]] ReceivedFrameCheck CheckReceivedFrame(std::span<const std::uint8_t> frame);

// True when a received frame with this code gets a "Reason = %s\r\n" line.
constexpr bool HasReasonLine(std::uint8_t rc) { return rc != RC_OK; }

// The reason text of a code, as logged after "Reason = ".
std::u16string_view ReasonText(std::uint8_t rc);

// "Reason = %s\r\n" with the code's reason text.
std::u16string FormatReasonLine(std::uint8_t rc);

// "cmd['%c'/'%x],Seg=%d,Body=%d,R_Body=%d,crc[0x%X]\n": the transmit and
// receive log line of a header.
std::string FormatHeaderLine(const FrameHeader& header);

}  // namespace zr::upgrader
