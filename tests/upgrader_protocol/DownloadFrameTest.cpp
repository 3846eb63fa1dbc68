/*
 * Checks the framing of download messages, which is a 19-byte wire header, the body and one
 * closing byte, and the status that a received frame earns. Test frames are made with BuildFrame
 * and turned by Received into the form the checker takes. That form starts at the second sync
 * byte, so its offsets are one less than on the wire. Small helpers then damage or shorten such a
 * frame, and a parameterised suite compares the resulting status. The last tests fix the texts for
 * status codes and the log lines.
 */
#include "upgrader/protocol/DownloadFrame.h"
#include "upgrader/protocol/DownloadLog.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/upgrader_protocol/ProtocolTestUtil.h"

namespace zr::upgrader {
namespace {

using test::Received;

// This well-known check value pins the polynomial, the bit order, the start value and the final
// inversion together; a change to one of them alone gives another number.
TEST(DownloadFrame, Crc32IsTheV42CheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

// On the wire the letter is at 3, the code at 4, the segment at 5, the body length at 7, the R
// body length at 11, the CRC at 15 and the body at 19. With the closing byte that makes 20 bytes
// around the body.
TEST(DownloadFrame, WireLayoutIsLittleEndianWithHeaderCrcOverStxToRBody) {
  const std::vector<std::uint8_t> body{1, 2, 3};
  const auto frame = BuildFrame('W', PACKET_CMD_REQ, 0x1234, 0xAABBCCDD, body);
  ASSERT_EQ(frame.size(), body.size() + 20);
  const std::vector<std::uint8_t> head(frame.begin(), frame.begin() + 15);
  EXPECT_EQ(head,
            (std::vector<std::uint8_t>{0x96, 0x96, 0x82, 'W', 0xB0, 0x34, 0x12, 3, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}));
  // The CRC covers 13 bytes from offset 2, so both sync bytes stay outside it.
  EXPECT_EQ(test::Le32(frame, 15), Crc32(std::span(frame).subspan(2, 13)));
  EXPECT_EQ(frame[19], 1);
  EXPECT_EQ(frame.back(), kFrameEtx);

  FrameHeader decoded;
  ASSERT_TRUE(DecodeWireHeader(frame, decoded));
  EXPECT_EQ(decoded, MakeHeader('W', PACKET_CMD_REQ, 0x1234, 3, 0xAABBCCDD));
  // A wire header is 19 bytes long, so 18 are one too few to decode.
  EXPECT_FALSE(DecodeWireHeader(std::span(frame).first(18), decoded));
}

struct StatusCase {
  const char* name;
  std::vector<std::uint8_t> frame;  // received form
  std::uint8_t status;
};

// Both length fields get the size of the given body, so the frame is consistent until a helper
// below changes it.
std::vector<std::uint8_t> Response(std::uint8_t cmd, std::uint8_t rc, std::uint16_t seg = 0,
                                   std::vector<std::uint8_t> body = {}) {
  return Received(BuildFrame(cmd, rc, seg, static_cast<std::uint32_t>(body.size()), body));
}

// Offsets count in the received form: 0 is the sync byte, 1 the STX, 4 the low segment byte, 14
// the first CRC byte and 18 the first body byte, or the ETX if the body is empty. The value must
// differ from the byte already there, or the frame stays intact.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> frame, std::size_t at, std::uint8_t value) {
  frame.at(at) = value;
  return frame;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> frame, std::size_t length) {
  frame.resize(length);
  return frame;
}

// A header that claims `body` bytes (CRC right) followed by fewer bytes.
std::vector<std::uint8_t> Claiming(std::uint32_t body, std::size_t present) {
  // EncodeHeader gives the wire form, so its first byte is dropped to match received frames.
  const auto head = EncodeHeader(MakeHeader('w', RC_OK, 0, body, body));
  std::vector<std::uint8_t> frame(head.begin() + 1, head.end());
  // The filler is made of ETX bytes, so only the position can be wrong. After an 18-byte header
  // the ETX belongs at 18 + body: for a claim of 4 that is index 22, just past a 22-byte frame.
  // For 0xFFFFFFFF a 32-bit sum would wrap round to 17 and seem to lie inside.
  frame.resize(frame.size() + present, kFrameEtx);
  return frame;
}

class ReceivedFrameStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReceivedFrameStatus, IsTheCodeOfTheFirstFailedCheck) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(CheckReceivedFrame(c.frame).status, c.status) << c.name;
}

// Which codes are acceptable depends on the letter: 'D' needs the request code, 'd' needs RC_OK,
// and 's' and 'w' may carry an error of the phone, which then becomes the status itself. The
// contents of the body are not examined at this stage, so 111 arbitrary bytes pass as a setup
// response.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedFrameStatus,
    ::testing::Values(StatusCase{"write_ok", Response('w', RC_OK, 3), RC_OK},
                      StatusCase{"setup_ok", Response('s', RC_OK, 0, std::vector<std::uint8_t>(111, 7)), RC_OK},
                      StatusCase{"finish_ok", Response('f', RC_OK), RC_OK},
                      StatusCase{"command_request", Response('D', PACKET_CMD_REQ), RC_OK},
                      StatusCase{"ack", Response('d', RC_OK), RC_OK},
                      StatusCase{"bad_syn", With(Response('w', RC_OK), 0, 0x95), kRcSynStxError},
                      StatusCase{"bad_stx", With(Response('w', RC_OK), 1, 0x83), kRcSynStxError},
                      StatusCase{"command_request_with_ok", Response('D', RC_OK), kRcCommandError},
                      StatusCase{"ack_with_request_code", Response('d', PACKET_CMD_REQ), kRcCommandError},
                      StatusCase{"finish_with_erase_error", Response('f', RC_FLASH_ERASE_ERROR), kRcCommandError},
                      StatusCase{"setup_with_phone_error", Response('s', RC_SETUP_MODE_ERROR), RC_SETUP_MODE_ERROR},
                      StatusCase{"write_with_size_error", Response('w', RC_SIZE_ERROR), RC_SIZE_ERROR},
                      StatusCase{"write_with_zero_code", Response('w', 0), kRcUndefinedError},
                      StatusCase{"own_setup_request_echoed", Response('S', PACKET_CMD_REQ), kRcCommandError},
                      StatusCase{"own_write_request_echoed", Response('W', RC_OK), kRcCommandError},
                      StatusCase{"unknown_letter", Response('x', RC_OK), kRcUndefinedError},
                      StatusCase{"header_crc", With(Response('w', RC_OK), 14, 0x00), kRcHeaderCrcError},
                      StatusCase{"header_crc_of_changed_seg", With(Response('w', RC_OK, 3), 4, 4), kRcHeaderCrcError},
                      StatusCase{"etx", With(Response('w', RC_OK), 18, 0x00), kRcEtxError},
                      StatusCase{"empty", {}, kRcSynStxError}, StatusCase{"one_byte", {0x96}, kRcSynStxError},
                      StatusCase{"header_cut", Cut(Response('w', RC_OK), 17), kRcSynStxError},
                      StatusCase{"etx_missing", Cut(Response('w', RC_OK), 18), kRcEtxError},
                      StatusCase{"body_cut", Cut(Response('s', RC_OK, 0, std::vector<std::uint8_t>(111)), 100),
                                 kRcEtxError},
                      StatusCase{"body_length_huge", Claiming(0xFFFFFFFF, 4), kRcEtxError},
                      StatusCase{"body_length_one_past", Claiming(4, 4), kRcEtxError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadFrame, SegErrorIsTakenWithoutCheckingTheCrc) {
  // The phone's request to resend a segment is honoured even if the header
  // CRC is damaged: the code check comes first.
  auto frame = With(Response('w', RC_SEG_ERROR, 7), 14, 0x00);
  const ReceivedFrameCheck check = CheckReceivedFrame(frame);
  EXPECT_EQ(check.status, RC_SEG_ERROR);
  EXPECT_EQ(check.header.seg, 7);
}

// The header stays readable when the status is an error, so a caller can still tell which command
// and code were refused. With 17 bytes the header is one byte short and is not reported as
// complete.
TEST(DownloadFrame, ReceivedHeaderIsKeptEvenForRefusedFrames) {
  const auto frame = Response('f', RC_FLASH_ERASE_ERROR, 2);
  const ReceivedFrameCheck check = CheckReceivedFrame(frame);
  EXPECT_TRUE(check.headerComplete);
  EXPECT_EQ(check.header.cmd, 'f');
  EXPECT_EQ(check.header.rc, RC_FLASH_ERASE_ERROR);
  EXPECT_FALSE(CheckReceivedFrame(Cut(frame, 17)).headerComplete);
}

TEST(DownloadFrame, ComputedCrcIsReportedForAnAcceptedHeader) {
  const auto frame = Response('w', RC_OK, 9);
  const ReceivedFrameCheck check = CheckReceivedFrame(frame);
  EXPECT_EQ(check.computedCrc, check.header.crc);
}

// The ETX is looked for where the body length puts it, not at the end of the buffer, so the start
// of a following frame may already be there.
TEST(DownloadFrame, BytesAfterTheEtxDoNotRefuseTheFrame) {
  auto frame = Response('w', RC_OK, 1);
  frame.insert(frame.end(), {0x96, 0x96, 0x00});
  EXPECT_EQ(CheckReceivedFrame(frame).status, RC_OK);
}

struct ReasonCase {
  std::uint8_t rc;
  std::u16string text;
};

TEST(DownloadFrame, ReasonTextsOfEveryCode) {
  // The fallback also serves 0xCC, which lies between codes with a text of their own, so a plain
  // range test would not be enough to pick it.
  const std::u16string odd = u"이상한 에러, 확인요망 !!!";
  const std::vector<ReasonCase> cases{{0xB0, u"PACKET_CMD_REQ received !!!"},
                                      {0xC1, u"received data parsing error !!!"},
                                      {0xC2, u"received header crc error !!!"},
                                      {0xC3, u"scp_uncompress error !!!"},
                                      {0xC4, u"SYN/STX header error !!!"},
                                      {0xC5, u"ETX header error !!!"},
                                      {0xC6, u"command header error !!!"},
                                      {0xC7, u"undefined error !!!"},
                                      {0xC8, u"RC_SIZE_ERROR received !!!"},
                                      {0xC9, u"RC_FLASH_ERASE_ERROR received !!!"},
                                      {0xCA, u"RC_FLASH_WRITE_ERROR received !!!"},
                                      {0xCB, u"RC_SEG_ERROR received !!!"},
                                      {0xCC, odd},
                                      {0xCD, u"RC_TOTAL_SIZE_ERROR received !!!"},
                                      {0xCE, u"RC_BLOCK_SIZE_ERROR received !!!"},
                                      {0xCF, u"RC_SETUP_MODE_ERROR received !!!"},
                                      {0xB1, odd},
                                      {0xBF, odd},
                                      {0x00, odd},
                                      {0xD0, odd},
                                      {0xFF, odd}};
  // The code is widened to int because a std::uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(ReasonText(c.rc), c.text) << std::hex << int{c.rc};
  EXPECT_EQ(FormatReasonLine(0xB0), u"Reason = PACKET_CMD_REQ received !!!\r\n");
  EXPECT_FALSE(HasReasonLine(RC_OK));
  EXPECT_TRUE(HasReasonLine(PACKET_CMD_REQ));
}

// The code is printed in lower-case hex, the CRC in upper-case hex, and the segment and lengths in
// decimal.
TEST(DownloadFrame, HeaderLogLine) {
  const FrameHeader header{'W', 0xB0, 7, 1234, 65536, 0xDEADBEEF};
  EXPECT_EQ(FormatHeaderLine(header), "cmd['W'/'b0],Seg=7,Body=1234,R_Body=65536,crc[0xDEADBEEF]\n");
}

// The two retransmission lines carry no line break, unlike the other lines here. Colours keep red
// in the lowest byte, so 0xFF is red and 0xFF0000 is blue.
TEST(DownloadLog, FormattedLines) {
  using namespace download_log;
  EXPECT_EQ(WriteAccepted(3), "OK - WM_USER_PROG_PROC UPGRADE_PART occur[3]\n");
  EXPECT_EQ(SetupAccepted(32), "WM_USER_PROG_SETUP 3 UPGRADE_PART occur[32]\n");
  EXPECT_EQ(Retransmission(2, 7), "reTransmission count = [2], segment:7");
  EXPECT_EQ(RetransmissionFull(5, 7), "reTransmission count Full = [5], segment:7");
  EXPECT_EQ(TimerSet("IDT_WRITE_RESPONSE"), "IDT_WRITE_RESPONSE timer set\n");
  EXPECT_EQ(TimerKill("IDT_SETUP_RESPONSE"), "IDT_SETUP_RESPONSE timer kill\n");
  EXPECT_EQ(kColourTimer, 0x0099CCu);
  EXPECT_EQ(kColourReceive, 0xFF0000u);
  EXPECT_EQ(kColourRed, 0xFFu);
}

}  // namespace
}  // namespace zr::upgrader
