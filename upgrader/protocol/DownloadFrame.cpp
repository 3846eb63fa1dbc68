/*
 * Builds the frames sent to the phone and judges those received from it. BuildFrame wraps a body
 * between a header and a closing ETX; CheckReceivedFrame walks a received frame through its start
 * bytes, command, header CRC and ETX, and the first failure becomes the status that ReasonText
 * puts into words. A sent frame starts with two SYN bytes and a received one is expected with a
 * single SYN, so the same fields sit one byte earlier there. The CRC protects the header only,
 * never the body.
 */
#include "upgrader/protocol/DownloadFrame.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace zr::upgrader {
namespace {

// Counted from the wire form, where bytes 2 to 14 are summed and the CRC itself follows at 15. In
// a received frame the same 13 bytes start at 1.
constexpr std::size_t kCrcFirst = 2;    // STX on the wire
constexpr std::size_t kCrcLength = 13;  // STX .. R_Body

void Put16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t Get16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

std::uint32_t Get32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
         (std::uint32_t{in[3]} << 24);
}

// Fields of a header whose STX sits at `stx` (2 on the wire, 1 when received).
FrameHeader ReadFields(const std::uint8_t* stx) {
  FrameHeader header;
  header.cmd = stx[1];
  header.rc = stx[2];
  header.seg = Get16(stx + 3);
  header.body = Get32(stx + 5);
  header.rBody = Get32(stx + 9);
  header.crc = Get32(stx + 13);
  return header;
}

// Step "check command and code": RC_OK when the letter may carry this code.
std::uint8_t CommandStatus(std::uint8_t cmd, std::uint8_t rc) {
  switch (cmd) {
    case kCmdCommandRequest: return rc == PACKET_CMD_REQ ? RC_OK : kRcCommandError;
    case kCmdAcknowledge:
    case kCmdFinishResponse: return rc == RC_OK ? RC_OK : kRcCommandError;
    // These two answers may carry a failure code of the phone's own. It is passed on as the
    // status, so the reader learns the phone's reason instead of a general command error.
    case kCmdSetupResponse:
    case kCmdWriteResponse:
      if (rc == RC_OK) return RC_OK;
      // Zero names no reason, so it is replaced by a code that has a text.
      return rc == 0 ? kRcUndefinedError : rc;
    // Known letters, but they belong to requests, so receiving one is a command error rather than
    // an undefined one.
    case kCmdSetup:
    case kCmdWrite: return kRcCommandError;
    default: return kRcUndefinedError;
  }
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // This call yields zlib's starting value, which is also the result for empty input.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large inputs in pieces.
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A piece of at most 1 << 30 bytes fits uInt, and carrying the running value into the next
    // call gives the same CRC as one pass over everything.
    const auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    left -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

// The summed range ends before the CRC field, so whatever header.crc holds at this point has no
// influence. MakeHeader relies on that when it passes a header whose CRC is still zero.
std::uint32_t HeaderCrc(const FrameHeader& header) {
  const auto bytes = EncodeHeader(header);
  return Crc32(std::span(bytes).subspan(kCrcFirst, kCrcLength));
}

FrameHeader MakeHeader(std::uint8_t cmd, std::uint8_t rc, std::uint16_t seg, std::uint32_t body, std::uint32_t rBody) {
  FrameHeader header{cmd, rc, seg, body, rBody, 0};
  header.crc = HeaderCrc(header);
  return header;
}

std::array<std::uint8_t, kFrameHeaderLength> EncodeHeader(const FrameHeader& header) {
  std::array<std::uint8_t, kFrameHeaderLength> out{};
  out[0] = kFrameSyn;
  out[1] = kFrameSyn;
  out[2] = kFrameStx;
  out[3] = header.cmd;
  out[4] = header.rc;
  Put16(&out[5], header.seg);
  Put32(&out[7], header.body);
  Put32(&out[11], header.rBody);
  Put32(&out[15], header.crc);
  return out;
}

// Checks the length alone; start bytes and CRC are not looked at. A short frame leaves `header`
// unchanged.
bool DecodeWireHeader(std::span<const std::uint8_t> frame, FrameHeader& header) {
  if (frame.size() < kFrameHeaderLength) return false;
  header = ReadFields(frame.data() + kCrcFirst);
  return true;
}

std::vector<std::uint8_t> BuildFrame(std::uint8_t cmd, std::uint8_t rc, std::uint16_t seg, std::uint32_t rBody,
                                     std::span<const std::uint8_t> body) {
  // The body's length goes into the header and so under its CRC, while rBody is taken from the
  // caller as it is.
  const FrameHeader header = MakeHeader(cmd, rc, seg, static_cast<std::uint32_t>(body.size()), rBody);
  const auto head = EncodeHeader(header);
  std::vector<std::uint8_t> frame(body.size() + kFrameOverhead);
  std::copy(head.begin(), head.end(), frame.begin());
  std::copy(body.begin(), body.end(), frame.begin() + kFrameHeaderLength);
  frame.back() = kFrameEtx;
  return frame;
}

ReceivedFrameCheck CheckReceivedFrame(std::span<const std::uint8_t> frame) {
  ReceivedFrameCheck check;
  // The fields are filled in before any check, so a rejected frame can still be shown with its
  // header as long as enough bytes arrived.
  if (frame.size() >= kReceivedHeaderLength) {
    check.headerComplete = true;
    check.header = ReadFields(frame.data() + 1);
  }
  // A frame too short for a header gets the same status as one with wrong start bytes.
  if (frame.size() < 2 || frame[0] != kFrameSyn || frame[1] != kFrameStx || !check.headerComplete) {
    check.status = kRcSynStxError;
    return check;
  }
  check.status = CommandStatus(check.header.cmd, check.header.rc);
  // Leaving here keeps computedCrc unset: the command is judged first, even if the header turns
  // out to be damaged.
  if (check.status != RC_OK) return check;

  check.computedCrc = Crc32(frame.subspan(1, kCrcLength));
  if (check.computedCrc != check.header.crc) {
    check.status = kRcHeaderCrcError;
    return check;
  }
  // The sum is made in 64 bits because the body length comes from the phone: near 0xFFFFFFFF it
  // would wrap in 32 bits and point back into the frame. Bytes after the ETX are ignored.
  const std::uint64_t etxAt = kReceivedHeaderLength + std::uint64_t{check.header.body};
  if (etxAt >= frame.size() || frame[etxAt] != kFrameEtx) {
    check.status = kRcEtxError;
    return check;
  }
  return check;
}

std::u16string_view ReasonText(std::uint8_t rc) {
  switch (rc) {
    case PACKET_CMD_REQ: return u"PACKET_CMD_REQ received !!!";
    case kRcDataParseError: return u"received data parsing error !!!";
    case kRcHeaderCrcError: return u"received header crc error !!!";
    case kRcUncompressError: return u"scp_uncompress error !!!";
    case kRcSynStxError: return u"SYN/STX header error !!!";
    case kRcEtxError: return u"ETX header error !!!";
    case kRcCommandError: return u"command header error !!!";
    case kRcUndefinedError: return u"undefined error !!!";
    case RC_SIZE_ERROR: return u"RC_SIZE_ERROR received !!!";
    case RC_FLASH_ERASE_ERROR: return u"RC_FLASH_ERASE_ERROR received !!!";
    case RC_FLASH_WRITE_ERROR: return u"RC_FLASH_WRITE_ERROR received !!!";
    case RC_SEG_ERROR: return u"RC_SEG_ERROR received !!!";
    case RC_TOTAL_SIZE_ERROR: return u"RC_TOTAL_SIZE_ERROR received !!!";
    case RC_BLOCK_SIZE_ERROR: return u"RC_BLOCK_SIZE_ERROR received !!!";
    case RC_SETUP_MODE_ERROR: return u"RC_SETUP_MODE_ERROR received !!!";
    // Reached by codes without a text of their own, including unfamiliar ones that CommandStatus
    // passed through from the phone.
    default: return u"이상한 에러, 확인요망 !!!";
  }
}

std::u16string FormatReasonLine(std::uint8_t rc) {
  std::u16string line = u"Reason = ";
  line += ReasonText(rc);
  line += u"\r\n";
  return line;
}

std::string FormatHeaderLine(const FrameHeader& header) {
  // The widest values make 73 characters, so nothing is cut off.
  char line[128];
  std::snprintf(line, sizeof line, "cmd['%c'/'%x],Seg=%u,Body=%u,R_Body=%u,crc[0x%X]\n", static_cast<char>(header.cmd),
                static_cast<unsigned>(header.rc), static_cast<unsigned>(header.seg), static_cast<unsigned>(header.body),
                static_cast<unsigned>(header.rBody), static_cast<unsigned>(header.crc));
  return line;
}

}  // namespace zr::upgrader
