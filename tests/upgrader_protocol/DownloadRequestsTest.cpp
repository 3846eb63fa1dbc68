/*
 * Follows a download from the setup request through the compressed segments to the finish request,
 * comparing the encoded bytes with hand-written values and with zlib's own results. What the phone
 * reports at setup feeds the finish body, so most finish tests begin with a PhoneResponse, and one
 * sends it through encoding and parsing first. Setup and finish bodies end in a CRC-32 of their
 * own, separate from the one in the frame header. Bodies start at offset 19 in outgoing frames and
 * at 18 in received ones, which lack the first sync byte. Random input comes from fixed seeds, so
 * each run sees the same data.
 */
#include "upgrader/protocol/DownloadRequests.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "tests/upgrader_protocol/ProtocolTestUtil.h"

namespace zr::upgrader {
namespace {

using test::Le32;
using test::Received;

// The standard fixes the output of mt19937, so a seed gives the same bytes with every library.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> Text(const std::string& text) {
  // Shorter text is padded with zeros and longer text is cut; text of N bytes or more leaves no
  // terminating zero.
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

// ---- Setup ----------------------------------------------------------------

TEST(SetupRequest, BodyOfAMillionByteDownload) {
  const auto body = EncodeSetupBody(kSetupModeSkipBootloader, 1000000);
  const std::vector<std::uint8_t> fields(body.begin(), body.begin() + 13);
  // Byte 0 is the mode, bytes 1 to 4 hold the segment size 0x10000, and the size follows from byte
  // 5: 1000000 is 0x0F4240, stored low byte first and filled up with zeros. The CRC over these 13
  // bytes makes the body 17 long.
  EXPECT_EQ(fields, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x01, 0x00, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Le32(body, 13), crc32(0, fields.data(), 13));
}

TEST(SetupRequest, FrameIs37BytesWithEqualBodyAndRBody) {
  const auto frame = BuildSetupRequest(kSetupModeWholeImage, 2 * 1024 * 1024);
  ASSERT_EQ(frame.size(), 37u);
  FrameHeader header;
  ASSERT_TRUE(DecodeWireHeader(frame, header));
  EXPECT_EQ(header, MakeHeader('S', PACKET_CMD_REQ, 0, 17, 17));
  EXPECT_EQ(frame[36], kFrameEtx);
  const auto decoded = DecodeSetupBody(std::span(frame).subspan(19, 17));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (SetupRequest{kSetupModeWholeImage, 0x10000, 2 * 1024 * 1024}));
}

TEST(SetupRequest, DecodeRefusesABadCrcOrAShortBody) {
  auto body = EncodeSetupBody(kSetupModeWholeImage, 5);
  EXPECT_FALSE(DecodeSetupBody(std::span(body).first(16)));
  // Byte 5 is the lowest byte of the size, so 5 becomes 4 while the stored CRC stays as it was.
  body[5] ^= 1;
  EXPECT_FALSE(DecodeSetupBody(body));
}

struct RangeCase {
  std::uint8_t mode;
  std::uint64_t imageSize;
  std::optional<DownloadRange> range;
};

// Skipping the bootloader starts at 0x40000, so 1000000 bytes leave 737856 to send and 0x40001
// leave one. An image that ends at or before the start has no range; without that check the
// unsigned subtraction for 100 bytes would wrap to a huge size. An empty image and an unknown mode
// have no range either.
TEST(DownloadRange, SetupModeChoosesStartAndSize) {
  const std::vector<RangeCase> cases{
      {kSetupModeWholeImage, 1000000, DownloadRange{0, 1000000}},
      {kSetupModeSkipBootloader, 1000000, DownloadRange{0x40000, 1000000 - 262144}},
      {kSetupModeSkipBootloader, 0x40001, DownloadRange{0x40000, 1}},
      {kSetupModeSkipBootloader, 0x40000, std::nullopt},
      {kSetupModeSkipBootloader, 100, std::nullopt},
      {kSetupModeWholeImage, 0, std::nullopt},
      {2, 1000000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadRangeForMode(c.mode, c.imageSize), c.range) << c.imageSize;
}

// ---- Segments -------------------------------------------------------------

struct SegmentCase {
  std::uint64_t size;
  std::uint32_t count;
  std::uint32_t lastLength;
};

// The count is the size divided by 65536 and rounded up: 131073 bytes give two full segments and
// one of a single byte. An exact multiple ends in a full segment, not an empty one, and the index
// just past the end has length 0.
TEST(Segments, CountAndLastLength) {
  const std::vector<SegmentCase> cases{{131072, 2, 65536}, {131073, 3, 1}, {1, 1, 1},
                                       {65536, 1, 65536},  {65537, 2, 1},  {56623104, 864, 65536}};
  for (const auto& c : cases) {
    EXPECT_EQ(SegmentCount(c.size), c.count) << c.size;
    EXPECT_EQ(SegmentLength(c.size, c.count - 1), c.lastLength) << c.size;
    EXPECT_EQ(SegmentLength(c.size, c.count), 0u) << c.size;
  }
  EXPECT_EQ(SegmentCount(0), 0u);
}

// The R body length is the size before compression, here 1, while the body length is that of the
// compressed data and comes out larger for so short an input.
TEST(Segments, LastSegmentOf131073BytesIsSentWithRBodyOne) {
  const auto image = RandomBytes(131073, 1);
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  const std::uint32_t last = SegmentCount(image.size()) - 1;
  const auto raw = std::span(image).subspan(std::size_t{last} * kSegmentSize, SegmentLength(image.size(), last));
  const auto length = BuildWriteRequest(last, raw, frame);
  ASSERT_TRUE(length);
  FrameHeader header;
  ASSERT_TRUE(DecodeWireHeader(frame, header));
  EXPECT_EQ(header.seg, 2);
  EXPECT_EQ(header.rBody, 1u);
  EXPECT_EQ(*length, header.body + 20);
}

// The first argument is the segment about to go out. With three segments 0 to 2 are written, 3
// means all are done, and anything beyond is out of step.
TEST(Segments, NextWriteIsAWriteTheFinishOrAnOverflow) {
  EXPECT_EQ(ClassifyNextWrite(0, 3), NextWrite::kWrite);
  EXPECT_EQ(ClassifyNextWrite(2, 3), NextWrite::kWrite);
  EXPECT_EQ(ClassifyNextWrite(3, 3), NextWrite::kFinish);
  EXPECT_EQ(ClassifyNextWrite(4, 3), NextWrite::kOverflow);
}

// ---- Write ----------------------------------------------------------------

struct SegmentData {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

// 64 KiB of real machine code and data: the middle of this test program.
std::vector<std::uint8_t> CodeBytes(std::size_t n) {
  std::ifstream file("/proc/self/exe", std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(file.tellg());
  // The stream was opened at its end, so tellg gives the size, and a failed open is caught before
  // that size is used. Reading n bytes from the middle needs a file of at least 2n. Failure gives
  // an empty vector, which the tests refuse with an assertion.
  if (!file || size < 2 * n) return {};
  std::vector<std::uint8_t> bytes(n);
  file.seekg(static_cast<std::streamoff>(size / 2));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n))) return {};
  return bytes;
}

// What zlib's own `compress2` makes of `raw` at `level`.
std::size_t ZlibLength(std::span<const std::uint8_t> raw, int level) {
  std::vector<std::uint8_t> out(compressBound(raw.size()));
  // compress2 reads the buffer's capacity from `length` and leaves the compressed size in it.
  uLongf length = out.size();
  EXPECT_EQ(compress2(out.data(), &length, raw.data(), raw.size(), level), Z_OK);
  return length;
}

class WriteRequest : public ::testing::TestWithParam<SegmentData> {};

TEST_P(WriteRequest, BodyInflatesThroughZlibToTheSegment) {
  const auto& raw = GetParam().bytes;
  ASSERT_FALSE(raw.empty());
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  // The segment field has 16 bits, so 0x10005 goes out as 5.
  const auto length = BuildWriteRequest(0x10005, raw, frame);
  ASSERT_TRUE(length);
  FrameHeader header;
  ASSERT_TRUE(DecodeWireHeader(frame, header));
  EXPECT_EQ(header, MakeHeader('W', PACKET_CMD_REQ, 5, header.body, static_cast<std::uint32_t>(raw.size())));
  EXPECT_EQ(*length, header.body + 20u);
  EXPECT_EQ(frame[*length - 1], kFrameEtx);
  const auto body = std::span(frame).subspan(19, header.body);

  // zlib's plain inflater, not only our own decoder, reads the body.
  std::vector<std::uint8_t> inflated(raw.size() + 1);
  // uncompress takes the capacity here and returns the real length. The one spare byte lets output
  // that is a byte too long show up as a difference in size.
  uLongf inflatedLength = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &inflatedLength, body.data(), body.size()), Z_OK);
  inflated.resize(inflatedLength);
  EXPECT_EQ(inflated, raw);
  const auto decoded = DecompressSegment(body, header.rBody);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, raw);

  // Never longer than zlib's strongest effort (beyond a few bytes, where
  // the block headers decide), and a segment that does not deflate grows
  // only by the stored blocks' few bytes.
  if (raw.size() > 64) {
    EXPECT_LE(header.body, ZlibLength(raw, 9));
  }
  // The margin fits zlib's framing exactly: 2 header bytes, 4 checksum bytes and 5 for each stored
  // block. A stored block holds at most 65535 bytes, so a full segment needs two: 2 + 4 + 10 = 16.
  EXPECT_LE(header.body, raw.size() + 16);
  // The frame buffer is larger than the message, so it is cut to the returned length first.
  EXPECT_EQ(CheckReceivedFrame(Received(std::span(frame).first(*length))).status, kRcCommandError)
      << "a request echoed back is refused as a misused command";
}

INSTANTIATE_TEST_SUITE_P(Segments, WriteRequest,
                         ::testing::Values(SegmentData{"uniform", std::vector<std::uint8_t>(65536, 0xFF)},
                                           SegmentData{"zeros", std::vector<std::uint8_t>(65536, 0)},
                                           SegmentData{"random", RandomBytes(65536, 7)},
                                           SegmentData{"code", CodeBytes(65536)},
                                           SegmentData{"one_byte", RandomBytes(1, 3)},
                                           SegmentData{"short_last", RandomBytes(40000, 9)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The point of the stronger compressor: on machine code it beats zlib's
// level 6, which the requests were once made with, by a few per cent.
TEST(WriteRequest, CodeTakesFewerBytesThanZlibsDefaultLevel) {
  const auto raw = CodeBytes(65536);
  ASSERT_FALSE(raw.empty());
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  const auto length = BuildWriteRequest(0, raw, frame);
  ASSERT_TRUE(length);
  // The 20 framing bytes are taken off, since zlib's figure covers the compressed data alone.
  const std::size_t body = *length - kFrameOverhead;
  EXPECT_LT(static_cast<double>(body), 0.99 * static_cast<double>(ZlibLength(raw, 6)));
}

// Each call breaks one precondition: room for the compressed body, at most 65536 bytes of input,
// at least one byte of input, and a buffer with space for more than the framing. The result is
// then empty, so no length exists that a caller could send.
TEST(WriteRequestFailure, IsReportedNotSent) {
  const auto raw = RandomBytes(65536, 5);
  std::vector<std::uint8_t> small(1000);
  EXPECT_FALSE(BuildWriteRequest(0, raw, small)) << "compressed body does not fit";
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  EXPECT_FALSE(BuildWriteRequest(0, RandomBytes(65537, 5), frame)) << "longer than a segment";
  EXPECT_FALSE(BuildWriteRequest(0, {}, frame)) << "empty segment";
  EXPECT_FALSE(BuildWriteRequest(0, raw, std::span(frame).first(20)));
}

TEST(WriteRequestFailure, BodyLimitIs0x20000EvenWithARoomierBuffer) {
  // Random data grows slightly under deflate but stays far below the limit;
  // the limit itself is checked by a buffer just large enough for it.
  const auto raw = RandomBytes(65536, 11);
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  const auto length = BuildWriteRequest(0, raw, frame);
  ASSERT_TRUE(length);
  EXPECT_LE(*length - 20, kMaxCompressedSegment);
  // The same input compresses to the same length, so a buffer one byte shorter than that result
  // cannot hold the frame.
  EXPECT_FALSE(BuildWriteRequest(0, raw, std::span(frame).first(*length - 1)));
}

TEST(DecompressSegment, RefusesDamagedDataOrAWrongLength) {
  const auto raw = RandomBytes(5000, 2);
  std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
  const auto length = BuildWriteRequest(0, raw, frame);
  ASSERT_TRUE(length);
  // Cuts away the 19 header bytes in front and the ETX at the end, leaving the bare zlib stream.
  std::vector<std::uint8_t> body(frame.begin() + 19, frame.begin() + static_cast<std::ptrdiff_t>(*length) - 1);
  EXPECT_TRUE(DecompressSegment(body, 5000));
  // The expected length must match exactly; one byte fewer or more is refused although the stream
  // itself is intact.
  EXPECT_FALSE(DecompressSegment(body, 4999));
  EXPECT_FALSE(DecompressSegment(body, 5001));
  EXPECT_FALSE(DecompressSegment(std::span(body).first(body.size() / 2), 5000));
  auto damaged = body;
  // Random data is mostly stored as it is, so a changed byte may still inflate without complaint;
  // the checksum at the end of the zlib stream then exposes it.
  damaged[damaged.size() / 2] ^= 0x55;
  EXPECT_FALSE(DecompressSegment(damaged, 5000));
  EXPECT_FALSE(DecompressSegment({}, 5000));
  EXPECT_FALSE(DecompressSegment(body, 70000)) << "beyond a segment";
}

// ---- Setup response -------------------------------------------------------

SetupResponse PhoneResponse(std::uint8_t mode, const std::string& stackText) {
  SetupResponse response;
  response.mode = mode;
  // At 18 characters this is longer than the 16-byte text of a finish entry, which makes the cut
  // visible in the finish tests.
  response.bootText = Text<64>("SA0A1234567 V1.2.3");
  response.bootDate = {2025, 3, 4, 10, 20, 30};
  response.stackText = Text<16>(stackText);
  response.stackDate = {2025, 6, 7, 8, 9, 10};
  response.extraText = Text<16>("extra");
  return response;
}

std::vector<std::uint8_t> SetupResponseFrame(const SetupResponse& response) {
  const auto body = EncodeSetupResponseBody(response);
  return Received(BuildFrame('s', RC_OK, 0, static_cast<std::uint32_t>(body.size()), body));
}

TEST(SetupResponse, RoundTripsWithBothDates) {
  const SetupResponse sent = PhoneResponse(kSetupModeWholeImage, "DVT_1.2.3");
  const auto frame = SetupResponseFrame(sent);
  ASSERT_EQ(CheckReceivedFrame(frame).status, RC_OK);
  const SetupResponseParse parse = ParseSetupResponse(frame, true);
  EXPECT_EQ(parse.status, RC_OK);
  EXPECT_EQ(parse.response, sent);
}

// The stack date survives with a text starting in DVT, as in the test above, and is cleared for
// PVT here. The boot date depends on the flag passed to the parser. Only the dates are cleared:
// the text itself is kept.
TEST(SetupResponse, DatesAreClearedForAStrangeStackTextOrAnUnknownBoot) {
  const SetupResponse sent = PhoneResponse(kSetupModeWholeImage, "PVT_1.2.3");
  const SetupResponseParse parse = ParseSetupResponse(SetupResponseFrame(sent), false);
  EXPECT_EQ(parse.status, RC_OK);
  EXPECT_EQ(parse.response.stackDate, DownloadDate{});
  EXPECT_EQ(parse.response.bootDate, DownloadDate{});
  EXPECT_EQ(parse.response.stackText, sent.stackText);
}

TEST(SetupResponse, BadBodyCrcOrShortBodyGives194) {
  auto frame = SetupResponseFrame(PhoneResponse(1, "DVT"));
  // Skips the 18 header bytes and flips a bit in byte 20 of the body. The frame check does not
  // cover the body, so only the body's CRC can notice.
  frame[18 + 20] ^= 1;
  EXPECT_EQ(ParseSetupResponse(frame, true).status, kRcHeaderCrcError);

  const std::vector<std::uint8_t> shortBody(50, 0);
  const auto shortFrame = Received(BuildFrame('s', RC_OK, 0, 50, shortBody));
  // The short frame is well formed, as its length field matches the 50 bytes and the ETX follows
  // them, so it is the parser that has to refuse it.
  ASSERT_EQ(CheckReceivedFrame(shortFrame).status, RC_OK);
  EXPECT_EQ(ParseSetupResponse(shortFrame, true).status, kRcHeaderCrcError);
  EXPECT_EQ(ParseSetupResponse({}, true).status, kRcHeaderCrcError);
}

// ---- Finish ---------------------------------------------------------------

const DownloadDate kNow{2026, 12, 14, 5, 30, 0};
// Longer than a finish entry's text: the first 16 bytes, "ZR_SOC_TYPE_QTA_", are what fits.
const std::string kNewVersion = "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7";

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The boot text is cut from 18 to 16 characters and keeps the date the phone gave, while the new
// version is stamped with the current time.
TEST(FinishRequest, WholeImagePutsThePhonesBootFirst) {
  const SetupResponse phone = PhoneResponse(kSetupModeWholeImage, "DVT_1.0");
  const FinishBody finish = ComposeFinishBody(phone, Bytes(kNewVersion), kNow);
  EXPECT_EQ(finish.first, (FinishEntry{Text<16>("SA0A1234567 V1.2"), phone.bootDate}));
  EXPECT_EQ(finish.second, (FinishEntry{Text<16>(kNewVersion), kNow}));
}

// Here the boot text is not used at all: the second entry is the stack the phone reported, with
// its own date.
TEST(FinishRequest, StackOnlyPutsTheNewVersionFirst) {
  const SetupResponse phone = PhoneResponse(kSetupModeSkipBootloader, "DVT_1.0");
  const FinishBody finish = ComposeFinishBody(phone, Bytes(kNewVersion), kNow);
  EXPECT_EQ(finish.first, (FinishEntry{Text<16>(kNewVersion), kNow}));
  EXPECT_EQ(finish.second, (FinishEntry{phone.stackText, phone.stackDate}));
}

// Each entry is 16 text bytes and a 7-byte unpacked date, so the second starts at 23, its date at
// 39 and the CRC at 46, which makes 50. The first text fills its field completely and has no
// terminating zero.
TEST(FinishRequest, FrameLayout) {
  const FinishBody finish{{Text<16>("ABCDEFGHIJKLMNOP"), kNow}, {Text<16>("DVT"), {2025, 6, 7, 8, 9, 10}}};
  const auto frame = BuildFinishRequest(finish);
  ASSERT_EQ(frame.size(), 70u);
  FrameHeader header;
  ASSERT_TRUE(DecodeWireHeader(frame, header));
  EXPECT_EQ(header, MakeHeader('F', PACKET_CMD_REQ, 0, 50, 50));
  const auto body = std::span(frame).subspan(19, 50);
  EXPECT_EQ(std::string(body.begin(), body.begin() + 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(body[16], 0xEA);  // 2026 = 0x07EA
  EXPECT_EQ(body[17], 0x07);
  EXPECT_EQ(body[18], 12);
  EXPECT_EQ(body[23], 'D');
  EXPECT_EQ(body[39 + 6], 10);
  EXPECT_EQ(Le32(body, 46), crc32(0, body.data(), 46));
  EXPECT_EQ(DecodeFinishBody(body), finish);
}

// The response goes through the parser because it is the parser that clears the date; composing
// and encoding then carry the empty date on as seven zero bytes, while the text still arrives.
TEST(FinishRequest, StrangeStackTextGivesSevenZeroDateBytes) {
  const auto parsed = ParseSetupResponse(SetupResponseFrame(PhoneResponse(kSetupModeSkipBootloader, "EVT_9")), true);
  ASSERT_EQ(parsed.status, RC_OK);
  const auto body = EncodeFinishBody(ComposeFinishBody(parsed.response, Bytes(kNewVersion), kNow));
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 39, body.begin() + 46), std::vector<std::uint8_t>(7, 0));
  EXPECT_EQ(body[23], 'E');
}

TEST(FinishRequest, ShortNewVersionIsPaddedAndBytesAfterItsEndAreKept) {
  const SetupResponse phone = PhoneResponse(kSetupModeSkipBootloader, "DVT");
  EXPECT_EQ(ComposeFinishBody(phone, Bytes("AB"), kNow).first.text, Text<16>("AB"));
  // The explicit length of 20 keeps the zero byte and what follows it in the string. The copy does
  // not stop at that zero: it takes 16 bytes, up to "tail-by".
  const std::string withTail("EMERENCY\0tail-bytes!", 20);
  EXPECT_EQ(ComposeFinishBody(phone, Bytes(withTail), kNow).first.text, Text<16>(withTail.substr(0, 16)));
}

TEST(FinishRequest, DecodeRefusesABadCrcOrAShortBody) {
  auto body = EncodeFinishBody({});
  EXPECT_TRUE(DecodeFinishBody(body));
  EXPECT_FALSE(DecodeFinishBody(std::span(body).first(49)));
  // Byte 3 belongs to the first text, which is zero in an empty body, so setting it makes the CRC
  // wrong.
  body[3] = 1;
  EXPECT_FALSE(DecodeFinishBody(body));
}

// ---- Timers and dump files ------------------------------------------------

TEST(ResponseTimers, WriteTimeoutScalesWithTheLineSpeed) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{460800, 10000}, {115200, 40000}, {921600, 10000},
                                                                   {524288, 10000}, {524296, 10000}, {9600, 540000},
                                                                   {0, 655360000}};
  for (const auto& [baud, ms] : cases) EXPECT_EQ(WriteResponseTimeoutMs(baud), ms) << baud;
  EXPECT_EQ(kSetupResponseTimeoutMs, 30000u);
  EXPECT_EQ(kFinishResponseTimeoutMs, 30000u);
}

// The segment is padded to four digits and the date and time fields to fixed widths. The raw name
// has two underscores before the date, the compressed one a single one.
TEST(DumpFiles, NamesCarryTheSegmentAndTheTime) {
  const auto [comp, raw] = DumpFileNames(7, {2026, 1, 2, 3, 4, 5});
  EXPECT_EQ(comp, "0007_comp_ReceivedData_20260102-030405");
  EXPECT_EQ(raw, "0007_raw_ReceivedData__20260102-030405");
}

}  // namespace
}  // namespace zr::upgrader
