#pragma once
// The three requests of a download (setup, write, finish), the setup
// response, and the segment arithmetic. Pure functions shared by the upgrade
// engine and the phone simulator's download agent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "upgrader/protocol/DownloadDate.h"
#include "upgrader/protocol/DownloadFrame.h"

namespace zr::upgrader {

// ---- Segments -------------------------------------------------------------

constexpr std::uint32_t kSegmentSize = 0x10000;
constexpr std::size_t kMaxCompressedSegment = 0x20000;
constexpr std::uint64_t kBootloaderAreaSize = 0x40000;

// Setup modes: 1 sends the whole image, 0 skips the bootloader area.
constexpr std::uint8_t kSetupModeSkipBootloader = 0;
constexpr std::uint8_t kSetupModeWholeImage = 1;

// Where in the image the download starts and how many bytes it sends.
struct DownloadRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const DownloadRange&) const = default;
};

// Mode 1: the whole image; mode 0: the image without its first 0x40000
// bytes. std::nullopt for another mode or an image that holds no byte beyond
// the bootloader area.
[[nodiscard]] std::optional<DownloadRange> DownloadRangeForMode(std::uint8_t setupMode, std::uint64_t imageSize);

// Ceiling of size / 65,536. Sizes beyond 2^32 segments are not downloads.
std::uint32_t SegmentCount(std::uint64_t downloadSize);

// Raw length of segment `index`: 65,536, the remainder for a short last
// segment, 0 for an index beyond the download.
std::uint32_t SegmentLength(std::uint64_t downloadSize, std::uint32_t index);

// What "send next write" does for the segment to send next.
enum class NextWrite { kWrite, kFinish, kOverflow };
NextWrite ClassifyNextWrite(std::uint32_t nextSegment, std::uint32_t totalSegments);

// ---- Setup ----------------------------------------------------------------

constexpr std::size_t kSetupBodyLength = 17;
constexpr std::size_t kSetupResponseBodyLength = 111;

struct SetupRequest {
  std::uint8_t mode = 0;
  std::uint32_t segmentSize = kSegmentSize;
  std::uint64_t downloadSize = 0;
  bool operator==(const SetupRequest&) const = default;
};

// mode, 0x10000, the 64-bit download size, CRC-32 of those 13 bytes.
std::array<std::uint8_t, kSetupBodyLength> EncodeSetupBody(std::uint8_t setupMode, std::uint64_t downloadSize);
// The whole 37-byte 'S' frame.
std::vector<std::uint8_t> BuildSetupRequest(std::uint8_t setupMode, std::uint64_t downloadSize);
// Reads a setup body; std::nullopt when it is short or its CRC is wrong.
[[nodiscard]] std::optional<SetupRequest> DecodeSetupBody(std::span<const std::uint8_t> body);

// The phone's setup response as the upgrader keeps it. A zero date stands for
// one that was cleared (it encodes as seven zero bytes).
struct SetupResponse {
  std::uint8_t mode = 0;
  std::array<std::uint8_t, 64> bootText{};
  DownloadDate bootDate;
  std::array<std::uint8_t, 16> stackText{};
  DownloadDate stackDate;
  std::array<std::uint8_t, 16> extraText{};  // kept, not used
  bool operator==(const SetupResponse&) const = default;
};

// True when the phone's stack text is recognised (begins with "DVT").
bool IsRecognisedStackText(std::span<const std::uint8_t, 16> stackText);

// The 111-byte 's' body (dates packed, CRC over bytes 0..106).
std::array<std::uint8_t, kSetupResponseBodyLength> EncodeSetupResponseBody(const SetupResponse& response);

struct SetupResponseParse {
  std::uint8_t status = RC_OK;  // RC_OK, or 194 when the body CRC is wrong or the body is short
  SetupResponse response;
};

// Reads the body of an accepted 's' frame (received form, first SYN dropped).
// The stack date is cleared unless the stack text begins with "DVT"; the boot
// date is cleared when `phoneBootKnown` is false (the phone's boot record did
// not parse).
[[nodiscard]] SetupResponseParse ParseSetupResponse(std::span<const std::uint8_t> receivedFrame, bool phoneBootKnown);

// ---- Write ----------------------------------------------------------------

// Write requests are deflated with libdeflate at its strongest level, a
// deliberate change from zlib's `compress` at its default level 6 that the
// phone's original upgrader used: the same zlib stream format (any inflater,
// the phone's included, reads it) and 3 to 4 % fewer bytes on code, and bytes
// on the wire are what a download costs. The compressor is much slower, so
// the engine prepares requests ahead on a worker (WriteRequestPipeline).
constexpr int kWriteCompressionLevel = 12;

// Compresses one raw segment (zlib format, kWriteCompressionLevel) into
// `frame` as a whole 'W' frame: seg = low 16 bits of `segment`, Body =
// compressed length, R_Body = raw length. Returns the frame length, or std::nullopt when
// compression fails: the body would exceed 0x20000 bytes or `frame` is too
// small, or the segment is empty or longer than 65,536 bytes.
[[nodiscard]] std::optional<std::size_t> BuildWriteRequest(std::uint32_t segment, std::span<const std::uint8_t> raw,
                                                           std::span<std::uint8_t> frame);

// Inflates a write request's body; std::nullopt unless it is valid zlib data
// of exactly `rawLength` bytes (at most 65,536).
std::optional<std::vector<std::uint8_t>> DecompressSegment(std::span<const std::uint8_t> body, std::uint32_t rawLength);

// ---- Finish ---------------------------------------------------------------

constexpr std::size_t kFinishBodyLength = 50;
constexpr std::size_t kVersionTextLength = 16;

struct FinishEntry {
  std::array<std::uint8_t, kVersionTextLength> text{};
  DownloadDate date;
  bool operator==(const FinishEntry&) const = default;
};

struct FinishBody {
  FinishEntry first;
  FinishEntry second;
  bool operator==(const FinishBody&) const = default;
};

// After a whole-image download (phone's accepted mode 1): the phone's boot
// text and date, then the new version text and `now`. Otherwise: the new
// version text and `now`, then the phone's stack text and date.
// `newVersionText` is the first 16 bytes of the image's stack string, copied
// as they are; a shorter span is padded with zeros.
FinishBody ComposeFinishBody(const SetupResponse& phone, std::span<const std::uint8_t> newVersionText,
                             const DownloadDate& now);

std::array<std::uint8_t, kFinishBodyLength> EncodeFinishBody(const FinishBody& body);
// The whole 70-byte 'F' frame.
std::vector<std::uint8_t> BuildFinishRequest(const FinishBody& body);
// Reads a finish body; std::nullopt when it is short or its CRC is wrong.
[[nodiscard]] std::optional<FinishBody> DecodeFinishBody(std::span<const std::uint8_t> body);

// ---- Timers and dump files ------------------------------------------------

constexpr std::uint32_t kSetupResponseTimeoutMs = 30000;
constexpr std::uint32_t kFinishResponseTimeoutMs = 30000;

// B = baud / 8; 10,000 ms when B > 65,536, else (65,536 / B) x 10,000 ms.
// A rate below 8 bit/s counts as B = 1 rather than dividing by zero.
std::uint32_t WriteResponseTimeoutMs(std::uint32_t baudRate);

// Names of the two dump files of a segment (compressed body, raw segment),
// without a folder: "%04d_comp_ReceivedData_%02d%02d%02d-%02d%02d%02d" and
// "%04d_raw_ReceivedData__%02d%02d%02d-%02d%02d%02d".
std::pair<std::string, std::string> DumpFileNames(std::uint32_t segment, const DownloadDate& now);

}  // namespace zr::upgrader
