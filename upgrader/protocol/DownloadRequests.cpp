/*
 * Builds the bodies and frames of a download's requests, and reads those bodies and the phone's
 * setup response back. The fixed bodies share one pattern: fields at set little-endian offsets,
 * closed by a CRC-32 of everything before it, which a reader tests after the length and before it
 * takes a field. A download gets its range from the mode, is cut into 65,536-byte segments with
 * one write request each, and closes with a finish body that gives back data from the setup
 * response. The one thing kept between calls is the compressor.
 */
#include "upgrader/protocol/DownloadRequests.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zr::upgrader {
namespace {

// Offsets inside the setup response body.
constexpr std::size_t kRespMode = 0;
// Each offset is the one before plus that field's length: 1 + 64 = 65, 65 + 5 packed date bytes =
// 70, and so on up to 107 + 4 CRC bytes = 111, the body length.
constexpr std::size_t kRespBootText = 1;
constexpr std::size_t kRespBootDate = 65;
constexpr std::size_t kRespStackText = 70;
constexpr std::size_t kRespStackDate = 86;
constexpr std::size_t kRespExtraText = 91;
constexpr std::size_t kRespCrc = 107;

// Offsets inside the finish body.
constexpr std::size_t kFinFirstText = 0;
// Dates take seven unpacked bytes here, not the five of the setup response: 16 + 7 = 23, 39 + 7 =
// 46, and 46 + 4 CRC bytes = 50.
constexpr std::size_t kFinFirstDate = 16;
constexpr std::size_t kFinSecondText = 23;
constexpr std::size_t kFinSecondDate = 39;
constexpr std::size_t kFinCrc = 46;

// 1 mode byte + 4 segment size bytes + 8 download size bytes.
constexpr std::size_t kSetupCrcAt = 13;

// Writes the lowest byte first whatever the host's byte order: 0x10000 in four bytes becomes 00 00
// 01 00.
void PutLe(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  // The byte is widened before the shift, because the 8-byte download size needs shifts of up to
  // 56 bits, which an int cannot take.
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return value;
}

// Stores CRC-32 of bytes [0, at) at `at`.
template <std::size_t N>
void SealWithCrc(std::array<std::uint8_t, N>& bytes, std::size_t at) {
  PutLe(&bytes[at], Crc32(std::span(bytes).first(at)), 4);
}

// The caller must have made sure that at + 4 bytes are present; nothing here tests it.
bool CrcMatches(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Crc32(bytes.first(at)) == static_cast<std::uint32_t>(GetLe(&bytes[at], 4));
}

// The array's size sets the count, so `from` must have N readable bytes.
template <std::size_t N>
void CopyBytes(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

void PutDate7(std::uint8_t* out, const DownloadDate& date) {
  const UnpackedDate bytes = EncodeUnpackedDate(date);
  std::memcpy(out, bytes.data(), bytes.size());
}

DownloadDate GetDate7(const std::uint8_t* in) { return DecodeUnpackedDate(std::span<const std::uint8_t, 7>(in, 7)); }

// One compressor per thread: its tables are large, and a compressor must not
// be shared between threads.

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

libdeflate_compressor* ThreadCompressor() {
  // Allocated on a thread's first call and freed when the thread ends. If the allocation fails,
  // the null stays for that thread, and each later BuildWriteRequest on it returns std::nullopt.
  thread_local const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kWriteCompressionLevel));
  return compressor.get();
}

}  // namespace

std::optional<DownloadRange> DownloadRangeForMode(std::uint8_t setupMode, std::uint64_t imageSize) {
  if (setupMode == kSetupModeWholeImage && imageSize > 0) return DownloadRange{0, imageSize};
  // Strictly greater, so an image of exactly 0x40000 bytes gives std::nullopt, not an empty range.
  // An image of 0x50000 bytes gives offset 0x40000 and size 0x10000.
  if (setupMode == kSetupModeSkipBootloader && imageSize > kBootloaderAreaSize)
    return DownloadRange{kBootloaderAreaSize, imageSize - kBootloaderAreaSize};
  return std::nullopt;
}

std::uint32_t SegmentCount(std::uint64_t downloadSize) {
  // Adding 65,535 first rounds up: 0x10000 bytes give 1 segment, 0x10001 give 2, and 0 give 0.
  return static_cast<std::uint32_t>((downloadSize + kSegmentSize - 1) / kSegmentSize);
}

std::uint32_t SegmentLength(std::uint64_t downloadSize, std::uint32_t index) {
  // The product needs 64 bits, as segment 0x10000 already starts at 2^32.
  const std::uint64_t start = std::uint64_t{index} * kSegmentSize;
  // Also keeps the unsigned subtraction below from wrapping.
  if (start >= downloadSize) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kSegmentSize, downloadSize - start));
}

// Segments count from 0, so with a total of 3, segments 0 to 2 are written, 3 means finish and 4
// is an overflow.
NextWrite ClassifyNextWrite(std::uint32_t nextSegment, std::uint32_t totalSegments) {
  if (nextSegment == totalSegments) return NextWrite::kFinish;
  return nextSegment > totalSegments ? NextWrite::kOverflow : NextWrite::kWrite;
}

std::array<std::uint8_t, kSetupBodyLength> EncodeSetupBody(std::uint8_t setupMode, std::uint64_t downloadSize) {
  std::array<std::uint8_t, kSetupBodyLength> body{};
  body[0] = setupMode;
  PutLe(&body[1], kSegmentSize, 4);
  PutLe(&body[5], downloadSize, 8);
  SealWithCrc(body, kSetupCrcAt);
  return body;
}

std::vector<std::uint8_t> BuildSetupRequest(std::uint8_t setupMode, std::uint64_t downloadSize) {
  const auto body = EncodeSetupBody(setupMode, downloadSize);
  // Body and R_Body are both 17, since this body travels uncompressed.
  return BuildFrame(kCmdSetup, PACKET_CMD_REQ, 0, kSetupBodyLength, body);
}

std::optional<SetupRequest> DecodeSetupBody(std::span<const std::uint8_t> body) {
  // The length test must come first, because the CRC check reads up to byte 16. Bytes after the
  // 17th are ignored, and mode and segment size are passed on without a range check.
  if (body.size() < kSetupBodyLength || !CrcMatches(body, kSetupCrcAt)) return std::nullopt;
  SetupRequest request;
  request.mode = body[0];
  request.segmentSize = static_cast<std::uint32_t>(GetLe(&body[1], 4));
  request.downloadSize = GetLe(&body[5], 8);
  return request;
}

bool IsRecognisedStackText(std::span<const std::uint8_t, 16> stackText) {
  return stackText[0] == 'D' && stackText[1] == 'V' && stackText[2] == 'T';
}

std::array<std::uint8_t, kSetupResponseBodyLength> EncodeSetupResponseBody(const SetupResponse& response) {
  std::array<std::uint8_t, kSetupResponseBodyLength> body{};
  body[kRespMode] = response.mode;
  std::memcpy(&body[kRespBootText], response.bootText.data(), response.bootText.size());
  const PackedDate bootDate = PackDate(response.bootDate);
  std::memcpy(&body[kRespBootDate], bootDate.data(), bootDate.size());
  std::memcpy(&body[kRespStackText], response.stackText.data(), response.stackText.size());
  const PackedDate stackDate = PackDate(response.stackDate);
  std::memcpy(&body[kRespStackDate], stackDate.data(), stackDate.size());
  std::memcpy(&body[kRespExtraText], response.extraText.data(), response.extraText.size());
  SealWithCrc(body, kRespCrc);
  return body;
}

SetupResponseParse ParseSetupResponse(std::span<const std::uint8_t> receivedFrame, bool phoneBootKnown) {
  SetupResponseParse parse;
  // The body must really hold 111 bytes; a shorter one cannot pass its CRC.
  const bool complete = receivedFrame.size() >= kReceivedHeaderLength + kSetupResponseBodyLength &&
                        GetLe(&receivedFrame[6], 4) >= kSetupResponseBodyLength;
  // Without the first SYN, the Body field sits at 6, not 7. The size test stands before the read
  // of that field, so a frame too short to hold it is not read. At least 18 + 111 = 129 bytes are
  // needed.
  if (!complete) {
    parse.status = kRcHeaderCrcError;
    return parse;
  }
  const auto body = receivedFrame.subspan(kReceivedHeaderLength, kSetupResponseBodyLength);
  if (!CrcMatches(body, kRespCrc)) {
    // A wrong body CRC gets the same code as a wrong header CRC, and `response` keeps its
    // defaults.
    parse.status = kRcHeaderCrcError;
    return parse;
  }
  SetupResponse& response = parse.response;
  response.mode = body[kRespMode];
  CopyBytes(response.bootText, &body[kRespBootText]);
  response.bootDate = UnpackPackedDate(body.subspan<kRespBootDate, 5>());
  CopyBytes(response.stackText, &body[kRespStackText]);
  response.stackDate = UnpackPackedDate(body.subspan<kRespStackDate, 5>());
  CopyBytes(response.extraText, &body[kRespExtraText]);
  // Only the dates are cleared here. The texts stay as received, so ComposeFinishBody can pair a
  // phone text with a zero date.
  if (!IsRecognisedStackText(response.stackText)) response.stackDate = {};
  if (!phoneBootKnown) response.bootDate = {};
  return parse;
}

std::optional<std::size_t> BuildWriteRequest(std::uint32_t segment, std::span<const std::uint8_t> raw,
                                             std::span<std::uint8_t> frame) {
  // A frame of 20 bytes or fewer has no place for a body, and the subtraction for `room` would
  // wrap or give 0.
  if (raw.empty() || raw.size() > kSegmentSize || frame.size() <= kFrameOverhead) return std::nullopt;
  libdeflate_compressor* compressor = ThreadCompressor();
  if (compressor == nullptr) return std::nullopt;
  // Taking off the whole overhead, not just the header, keeps one byte free for the ETX behind the
  // longest body.
  const std::size_t room = std::min(kMaxCompressedSegment, frame.size() - kFrameOverhead);
  // 0 when the stream does not fit in `room`.
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor, raw.data(), raw.size(), frame.data() + kFrameHeaderLength, room);
  if (compressed == 0) return std::nullopt;
  // The header comes after the compression, since its Body field and CRC depend on the compressed
  // length; the body already lies in its final place behind the 19 bytes left free. The cast makes
  // segment 65,536 go out as seg 0.
  const FrameHeader header = MakeHeader(kCmdWrite, PACKET_CMD_REQ, static_cast<std::uint16_t>(segment),
                                        static_cast<std::uint32_t>(compressed), static_cast<std::uint32_t>(raw.size()));
  const auto head = EncodeHeader(header);
  std::copy(head.begin(), head.end(), frame.begin());
  frame[kFrameHeaderLength + compressed] = kFrameEtx;
  return kFrameOverhead + compressed;
}

std::optional<std::vector<std::uint8_t>> DecompressSegment(std::span<const std::uint8_t> body,
                                                           std::uint32_t rawLength) {
  // Tested before the allocation, so the buffer never exceeds 65,536 bytes.
  if (rawLength == 0 || rawLength > kSegmentSize) return std::nullopt;
  std::vector<std::uint8_t> raw(rawLength);
  uLongf produced = rawLength;
  // Both tests are needed for an exact length: uncompress fails when the data inflates to more
  // than the buffer holds, but succeeds with a smaller `produced` when it inflates to less.
  if (uncompress(raw.data(), &produced, body.data(), static_cast<uLong>(body.size())) != Z_OK || produced != rawLength)
    return std::nullopt;
  return raw;
}

FinishBody ComposeFinishBody(const SetupResponse& phone, std::span<const std::uint8_t> newVersionText,
                             const DownloadDate& now) {
  FinishEntry fresh;
  std::copy_n(newVersionText.begin(), std::min(newVersionText.size(), kVersionTextLength), fresh.text.begin());
  fresh.date = now;
  if (phone.mode == kSetupModeWholeImage) {
    FinishEntry boot;
    // The phone's boot text has 64 bytes but an entry holds 16, so the rest is dropped.
    std::copy_n(phone.bootText.begin(), kVersionTextLength, boot.text.begin());
    boot.date = phone.bootDate;
    // The new version is the second entry here but the first one below, and the body carries no
    // mode to tell the two layouts apart.
    return {boot, fresh};
  }
  return {fresh, FinishEntry{phone.stackText, phone.stackDate}};
}

std::array<std::uint8_t, kFinishBodyLength> EncodeFinishBody(const FinishBody& finish) {
  std::array<std::uint8_t, kFinishBodyLength> body{};
  std::memcpy(&body[kFinFirstText], finish.first.text.data(), kVersionTextLength);
  PutDate7(&body[kFinFirstDate], finish.first.date);
  std::memcpy(&body[kFinSecondText], finish.second.text.data(), kVersionTextLength);
  PutDate7(&body[kFinSecondDate], finish.second.date);
  SealWithCrc(body, kFinCrc);
  return body;
}

std::vector<std::uint8_t> BuildFinishRequest(const FinishBody& finish) {
  const auto body = EncodeFinishBody(finish);
  return BuildFrame(kCmdFinish, PACKET_CMD_REQ, 0, kFinishBodyLength, body);
}

std::optional<FinishBody> DecodeFinishBody(std::span<const std::uint8_t> body) {
  if (body.size() < kFinishBodyLength || !CrcMatches(body, kFinCrc)) return std::nullopt;
  FinishBody finish;
  CopyBytes(finish.first.text, &body[kFinFirstText]);
  finish.first.date = GetDate7(&body[kFinFirstDate]);
  CopyBytes(finish.second.text, &body[kFinSecondText]);
  finish.second.date = GetDate7(&body[kFinSecondDate]);
  return finish;
}

std::uint32_t WriteResponseTimeoutMs(std::uint32_t baudRate) {
  const std::uint32_t bytesPerSecond = std::max<std::uint32_t>(baudRate / 8, 1);
  // Without this case the integer division below would give 0 ms. At 115,200 baud B is 14,400,
  // 65,536 / 14,400 is cut to 4, and the timeout is 40,000 ms.
  if (bytesPerSecond > kSegmentSize) return 10000;
  return (kSegmentSize / bytesPerSecond) * 10000;
}

std::pair<std::string, std::string> DumpFileNames(std::uint32_t segment, const DownloadDate& now) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  char number[16];
  // Four digits are a minimum: segment 7 gives "0007", segment 12345 keeps all five. Both names
  // share this number and the stamp, which pairs the files.
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(segment));
  return {std::string(number) + "_comp_ReceivedData_" + stamp, std::string(number) + "_raw_ReceivedData__" + stamp};
}

}  // namespace zr::upgrader
