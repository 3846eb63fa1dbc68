/*
 * Plays the host against the download agent in memory, handing it request bytes and checking the
 * frames it returns with the upgrader's own codec. A download runs in a fixed order: setup, then
 * the write requests by segment number, then finish, whose body is composed from the setup's
 * answer. Host cuts requests into pieces of a chosen size and remembers a hang-up. The fixtures
 * build on that, first with faults injected at a given response or segment, then with damaged or
 * misplaced requests after a good setup.
 */
#include "tools/phonesim/DownloadAgent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace zr::sim {
namespace {

using namespace zr::upgrader;

// The size seeds the generator, so the same size gives the same bytes on each run. Odd 512-byte
// blocks are noise and even ones repeat their block number: bytes 1024 to 1535 are all 2.
std::vector<std::uint8_t> Image(std::size_t size) {
  std::mt19937 rng(static_cast<unsigned>(size));
  std::vector<std::uint8_t> image(size);
  // Half noise, half runs: deflate works on it and a misplaced segment shows.
  for (std::size_t i = 0; i < size; ++i)
    image[i] = (i / 512) % 2 ? static_cast<std::uint8_t>(rng()) : std::uint8_t(i >> 9);
  return image;
}

// Fills a fixed field with the text, cut at N bytes and padded with zeros. Text of N or more
// characters leaves no closing zero.
template <std::size_t N>
std::array<std::uint8_t, N> Text(const std::string& text) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

// The two dates share no number in the same field, so a swapped date or field fails the
// comparison.
DownloadAgentVersions Versions() {
  DownloadAgentVersions v;
  v.bootText = Text<64>("SA0A1234567 V1.2.3");
  v.bootDate = {2024, 1, 2, 3, 4, 5};
  v.stackText = Text<16>("DVT_ZR_SAT_V1.0");
  v.stackDate = {2025, 6, 7, 8, 9, 10};
  return v;
}

// Turns a wire frame into the form the upgrader checks by dropping the first byte. The frame must
// not be empty.
std::vector<std::uint8_t> Received(const std::vector<std::uint8_t>& wire) { return {wire.begin() + 1, wire.end()}; }

// The host's side of a download, built from the upgrader's codec.
class Host {
 public:
  // The range is computed from the member image_, because the parameter has been moved from by
  // then; image_ must therefore stay declared before range_. The mode must have a range for this
  // image size, since the result is dereferenced unchecked.
  Host(DownloadAgent& agent, std::vector<std::uint8_t> image, std::uint8_t mode, std::size_t piece = SIZE_MAX)
      : agent_(agent),
        image_(std::move(image)),
        mode_(mode),
        piece_(piece),
        range_(*DownloadRangeForMode(mode, image_.size())) {}

  // Sends a request and returns the frames answered (received form).
  std::vector<std::vector<std::uint8_t>> Send(const std::vector<std::uint8_t>& request) {
    std::vector<std::vector<std::uint8_t>> answers;
    // With the default piece of SIZE_MAX the first step already passes the end, so the request
    // goes out in one call. With 4093, a request of 10000 bytes goes out as 4093, 4093 and 1814.
    for (std::size_t at = 0; at < request.size(); at += piece_) {
      const auto out = agent_.Receive(std::span(request).subspan(at, std::min(piece_, request.size() - at)));
      for (const auto& frame : out.frames) answers.push_back(Received(frame));
      // Once set, the flag stays set, whatever later calls report.
      hungUp_ = hungUp_ || out.hangUp;
    }
    return answers;
  }

  std::vector<std::uint8_t> SetupRequest() const { return BuildSetupRequest(mode_, range_.size); }
  // Takes the segment's bytes from the start of the range, not of the image, so segment 0 begins
  // behind the bootloader when the mode skips it. SegmentLength shortens the last segment.
  std::vector<std::uint8_t> WriteRequest(std::uint32_t seg) const {
    std::vector<std::uint8_t> frame(kTransmitFrameCapacity);
    const auto raw =
        std::span(image_).subspan(range_.offset + std::uint64_t{seg} * kSegmentSize, SegmentLength(range_.size, seg));
    frame.resize(*BuildWriteRequest(seg, raw, frame));
    return frame;
  }
  std::vector<std::uint8_t> FinishRequest(const SetupResponse& phone) const {
    return BuildFinishRequest(ComposeFinishBody(phone, Text<16>("ZR_SOC_TYPE_QTA"), {2026, 12, 14, 5, 0, 0}));
  }
  std::uint32_t Segments() const { return SegmentCount(range_.size); }
  // What the flash must hold afterwards: the image from the start of the range to its end.
  std::span<const std::uint8_t> Sent() const { return std::span(image_).subspan(range_.offset); }
  bool HungUp() const { return hungUp_; }

 private:
  DownloadAgent& agent_;
  std::vector<std::uint8_t> image_;
  std::uint8_t mode_;
  std::size_t piece_;
  DownloadRange range_;
  bool hungUp_ = false;
};

// The single answer to a request, checked as the upgrader checks it.
ReceivedFrameCheck Only(const std::vector<std::vector<std::uint8_t>>& answers) {
  // A wrong count fails the test but does not stop it, so an empty list gets a default result
  // instead of a call to front().
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? ReceivedFrameCheck{} : CheckReceivedFrame(answers.front());
}

struct WholeDownloadCase {
  const char* name;
  std::size_t imageSize;
  std::uint8_t mode;
  std::size_t piece;  // bytes per Receive call
};

class WholeDownload : public ::testing::TestWithParam<WholeDownloadCase> {};

// Runs one complete download per case and compares the agent's flash with the image. The setup
// checks are fatal because later steps read that answer.
TEST_P(WholeDownload, FlashHoldsExactlyTheBytesSent) {
  const auto& c = GetParam();
  DownloadAgent agent(Versions());
  Host host(agent, Image(c.imageSize), c.mode, c.piece);

  const auto setupAnswer = host.Send(host.SetupRequest());
  ASSERT_EQ(Only(setupAnswer).status, RC_OK);
  const auto setup = ParseSetupResponse(setupAnswer.front(), true);
  ASSERT_EQ(setup.status, RC_OK);
  EXPECT_EQ(setup.response.mode, c.mode);
  EXPECT_EQ(setup.response.bootText, Versions().bootText);
  EXPECT_EQ(setup.response.bootDate, Versions().bootDate);
  EXPECT_EQ(setup.response.stackDate, Versions().stackDate);

  for (std::uint32_t seg = 0; seg < host.Segments(); ++seg) {
    const auto answer = host.Send(host.WriteRequest(seg));
    const auto check = Only(answer);
    ASSERT_EQ(check.status, RC_OK) << seg;
    EXPECT_EQ(check.header.cmd, 'w');
    EXPECT_EQ(check.header.seg, seg);
  }
  // Having all segments is not enough; only the finish request completes the download.
  EXPECT_FALSE(agent.Finished());
  const auto finishRequest = host.FinishRequest(setup.response);
  const auto finish = Only(host.Send(finishRequest));
  EXPECT_EQ(finish.status, RC_OK);
  EXPECT_EQ(finish.header.cmd, 'f');
  ASSERT_TRUE(agent.Finished());
  // On the wire 19 bytes come before the body, and the finish body is the next 50. The agent must
  // have decoded the same fields from it.
  EXPECT_EQ(agent.Finish(), DecodeFinishBody(std::span(finishRequest).subspan(19, 50)));

  const auto area = agent.DownloadedArea();
  const auto sent = host.Sent();
  // The form with both end iterators also compares the lengths, so missing or extra bytes fail
  // too.
  EXPECT_TRUE(std::equal(area.begin(), area.end(), sent.begin(), sent.end()));
  // When the bootloader is skipped, its area still lies in front of the data in the flash and must
  // be untouched, every byte kErased.
  const std::size_t erased = c.mode == kSetupModeWholeImage ? 0 : kBootloaderAreaSize;
  EXPECT_EQ(agent.Flash().size(), erased + sent.size());
  EXPECT_EQ(std::count(agent.Flash().begin(), agent.Flash().begin() + erased, DownloadAgent::kErased), erased);
}

// Sizes fall on, just past and between multiples of 65536: 131072 is exactly two, and 0x40000 +
// 131073 is six plus one byte. The small pieces make headers and bodies arrive split across
// Receive calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeDownload,
    ::testing::Values(WholeDownloadCase{"whole_image", 300000, kSetupModeWholeImage, SIZE_MAX},
                      WholeDownloadCase{"stack_only", 0x40000 + 131073, kSetupModeSkipBootloader, SIZE_MAX},
                      WholeDownloadCase{"exact_segments", 131072, kSetupModeWholeImage, SIZE_MAX},
                      WholeDownloadCase{"one_byte_pieces", 70000, kSetupModeWholeImage, 1},
                      WholeDownloadCase{"odd_pieces", 0x40000 + 65536 * 2 + 7, kSetupModeSkipBootloader, 4093}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Faults on request ----------------------------------------------------

class AgentFaults : public ::testing::Test {
 protected:
  // The agent comes first, because the host keeps a reference to the object inside agent_.
  void Start(DownloadFaults faults) {
    agent_.emplace(Versions(), faults);
    host_.emplace(*agent_, Image(200000), kSetupModeWholeImage);
  }
  // The setup's answer is response 1, so in the tests below a fault at 2 hits the first write. The
  // answer must arrive, because front() is called on it; a fault that drops response 1 cannot be
  // used with this helper.
  SetupResponse DoSetup() {
    const auto answers = host_->Send(host_->SetupRequest());
    EXPECT_EQ(Only(answers).status, RC_OK);
    return ParseSetupResponse(answers.front(), true).response;
  }
  std::optional<DownloadAgent> agent_;
  std::optional<Host> host_;
};

// The answer to the first write is lost. The host cannot tell whether segment 0 was stored, so the
// agent has to accept it again and then go on with segment 1.
TEST_F(AgentFaults, DroppedResponseIsRecoveredByResendingTheSegment) {
  Start({.dropResponse = 2});
  DoSetup();
  EXPECT_TRUE(host_->Send(host_->WriteRequest(0)).empty());
  const auto again = Only(host_->Send(host_->WriteRequest(0)));
  EXPECT_EQ(again.status, RC_OK);
  EXPECT_EQ(again.header.seg, 0);
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(1))).status, RC_OK);
}

// Only response 2 is damaged, so repeating the write brings a good answer.
TEST_F(AgentFaults, CorruptedCrcIsCaughtByTheHostsCheck) {
  Start({.corruptCrcResponse = 2});
  DoSetup();
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).status, kRcHeaderCrcError);
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).status, RC_OK);
}

// This fault is keyed by segment number, counted from 0, and not by response: the second write is
// refused, and the same segment passes when sent again.
TEST_F(AgentFaults, SegErrorNamesTheSegmentOnce) {
  Start({.segErrorSegment = 1});
  DoSetup();
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).status, RC_OK);
  const auto refused = Only(host_->Send(host_->WriteRequest(1)));
  EXPECT_EQ(refused.status, RC_SEG_ERROR);
  EXPECT_EQ(refused.header.seg, 1);
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(1))).status, RC_OK);
}

TEST_F(AgentFaults, OtherSetupModeIsAnswered) {
  Start({.otherSetupMode = true});
  EXPECT_EQ(DoSetup().mode, kSetupModeSkipBootloader);
}

// The 'D' frame is intact, so its status is good, but it stands where the write's answer should
// be. Sending the segment again brings the 'w'.
TEST_F(AgentFaults, CommandRequestReplacesAResponse) {
  Start({.commandRequestAt = 2});
  DoSetup();
  const auto d = Only(host_->Send(host_->WriteRequest(0)));
  EXPECT_EQ(d.status, RC_OK);
  EXPECT_EQ(d.header.cmd, 'D');
  EXPECT_EQ(d.header.rc, PACKET_CMD_REQ);
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).header.cmd, 'w');
}

TEST_F(AgentFaults, StopsAnsweringFromTheGivenResponseOn) {
  Start({.stopAnsweringAt = 3});
  DoSetup();
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).status, RC_OK);
  // Repeating the request does not help: the silence covers every response from the third on,
  // unlike a single dropped one.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(host_->Send(host_->WriteRequest(1)).empty());
}

// The second write would get response 3; the line is hung up instead. The last request shows that
// the agent stays deaf after that.
TEST_F(AgentFaults, HangsUpMidDownloadAndHearsNothingAfterwards) {
  Start({.hangUpAt = 3});
  DoSetup();
  EXPECT_EQ(Only(host_->Send(host_->WriteRequest(0))).status, RC_OK);
  EXPECT_TRUE(host_->Send(host_->WriteRequest(1)).empty());
  EXPECT_TRUE(host_->HungUp());
  EXPECT_TRUE(agent_->HungUp());
  EXPECT_TRUE(host_->Send(host_->WriteRequest(1)).empty());
}

// ---- Bad requests ---------------------------------------------------------

class AgentBadInput : public AgentFaults {
 protected:
  // Each test starts behind a successful setup without faults, so an error can come only from the
  // request under test. The setup's answer is kept for building a finish request.
  void SetUp() override {
    Start({});
    phone_ = DoSetup();
  }
  std::uint8_t AnswerTo(const std::vector<std::uint8_t>& request) { return Only(host_->Send(request)).status; }
  SetupResponse phone_;
};

TEST_F(AgentBadInput, DamagedWriteRequestsAreAnsweredWithTheirError) {
  auto badCrc = host_->WriteRequest(0);
  // Byte 16 lies within the 19 bytes before the body, so one flipped bit there breaks the header's
  // CRC.
  badCrc[16] ^= 1;
  EXPECT_EQ(AnswerTo(badCrc), kRcHeaderCrcError);

  auto badEtx = host_->WriteRequest(0);
  badEtx.back() = 0;
  EXPECT_EQ(AnswerTo(badEtx), kRcEtxError);

  const std::vector<std::uint8_t> junk(100, 0x55);
  // The frame around the junk is well formed, so it gets through the frame checks and fails only
  // when the body is unpacked.
  EXPECT_EQ(AnswerTo(BuildFrame('W', PACKET_CMD_REQ, 0, kSegmentSize, junk)), kRcUncompressError);

  auto good = host_->WriteRequest(0);
  const auto body = std::vector<std::uint8_t>(good.begin() + 19, good.end() - 1);
  // Wraps a good compressed body, cut out between the 19 leading bytes and the closing one, in a
  // new frame that declares one byte less than it unpacks to.
  EXPECT_EQ(AnswerTo(BuildFrame('W', PACKET_CMD_REQ, 0, kSegmentSize - 1, body)), RC_SIZE_ERROR);

  // Nothing has been stored yet, because each write so far was refused; the answer therefore asks
  // for segment 0, not 1.
  const auto gap = Only(host_->Send(host_->WriteRequest(2)));
  EXPECT_EQ(gap.status, RC_SEG_ERROR);
  EXPECT_EQ(gap.header.seg, 0) << "names the first missing segment";

  EXPECT_EQ(AnswerTo(host_->WriteRequest(0)), RC_OK) << "the line is usable after every error";
}

TEST_F(AgentBadInput, OversizedBodyIsRefusedWithoutWaitingForIt) {
  // Only the header is sent, and the answer must come at once. The declared length is near the
  // 32-bit limit: adding the 20 bytes around a body would wrap 0xFFFFFFF0 to 4, which would look
  // like a short frame.
  const auto head = EncodeHeader(MakeHeader('W', PACKET_CMD_REQ, 0, 0xFFFFFFF0, kSegmentSize));
  EXPECT_EQ(AnswerTo({head.begin(), head.end()}), RC_SIZE_ERROR);
  // The refused header must not leave the agent waiting for its body, or this request would be
  // swallowed as part of it.
  EXPECT_EQ(AnswerTo(host_->WriteRequest(0)), RC_OK);
}

TEST_F(AgentBadInput, TruncatedFrameWaitsAndBytesBetweenFramesAreSkipped) {
  const auto request = host_->WriteRequest(0);
  // One byte short, the frame brings no answer; the missing byte sent alone completes it.
  EXPECT_TRUE(host_->Send({request.begin(), request.end() - 1}).empty());
  EXPECT_EQ(Only(host_->Send({request.end() - 1, request.end()})).status, RC_OK);

  std::vector<std::uint8_t> noisy{0x00, 0x96, 0x41, 0x96, 0x96, 0x00, '\r', '\n'};
  const auto next = host_->WriteRequest(1);
  noisy.insert(noisy.end(), next.begin(), next.end());
  EXPECT_EQ(AnswerTo(noisy), RC_OK);
  // Exactly the eight noise bytes in front of the frame are counted, none of the frame's own.
  EXPECT_EQ(agent_->SkippedBytes(), 8u);
}

TEST_F(AgentBadInput, FinishBeforeTheLastSegmentIsRefused) {
  const auto answer = Only(host_->Send(host_->FinishRequest(phone_)));
  EXPECT_EQ(answer.header.cmd, 'f');
  // Only a refusal is required here, not a particular code.
  EXPECT_NE(answer.status, RC_OK);
  EXPECT_FALSE(agent_->Finished());
}

// The agent gets a flash of 1 << 20 bytes, and sizes on both sides of that limit are tried on the
// same object, so a refused setup must not spoil the next one.
TEST(AgentSetup, RefusesWhatItCannotHold) {
  DownloadAgent agent(Versions(), {}, 1 << 20);
  // Gives the status of the one answer, or 0 when there is no answer or more than one.
  auto answer = [&](const std::vector<std::uint8_t>& request) {
    const auto out = agent.Receive(request);
    return out.frames.size() == 1 ? CheckReceivedFrame(Received(out.frames[0])).status : std::uint8_t{0};
  };
  EXPECT_EQ(answer(BuildSetupRequest(kSetupModeWholeImage, (1 << 20) + 1)), RC_TOTAL_SIZE_ERROR);
  // The data starts behind the first 0x40000 bytes, so 786433 bytes would end at 1048577, one past
  // the flash.
  EXPECT_EQ(answer(BuildSetupRequest(kSetupModeSkipBootloader, (1 << 20) - 0x40000 + 1)), RC_TOTAL_SIZE_ERROR);
  EXPECT_EQ(answer(BuildSetupRequest(kSetupModeWholeImage, 0)), RC_TOTAL_SIZE_ERROR);
  EXPECT_EQ(answer(BuildSetupRequest(7, 1000)), RC_SETUP_MODE_ERROR);
  auto body = EncodeSetupBody(kSetupModeWholeImage, 1000);
  body[0] = 0;  // CRC no longer matches
  // The outer frame is built after the change and is valid, so the error comes from the CRC inside
  // the setup body.
  EXPECT_EQ(answer(BuildFrame('S', PACKET_CMD_REQ, 0, 17, body)), kRcDataParseError);
  // An image that fills the flash to the last byte is still accepted.
  EXPECT_EQ(answer(BuildSetupRequest(kSetupModeWholeImage, 1 << 20)), RC_OK);
  EXPECT_EQ(answer(BuildFrame('W', PACKET_CMD_REQ, 0, kSegmentSize, std::vector<std::uint8_t>(5))), kRcUncompressError)
      << "a write after a setup is heard";
}

}  // namespace
}  // namespace zr::sim
