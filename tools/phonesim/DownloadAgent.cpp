/*
 * Plays the phone's side of a firmware download, from raw bytes to response frames. Receive
 * appends to a buffer and TakeFrame cuts frames off its front, checks them and passes valid
 * requests to a handler; every reply then goes through Respond, where most of the faults are
 * applied. A setup must be accepted before any write, and every segment must be written before a
 * finish is accepted. A new accepted setup starts the download over.
 */
#include "tools/phonesim/DownloadAgent.h"

#include <algorithm>
#include <utility>

namespace zr::sim {

using namespace zr::upgrader;

namespace {

constexpr std::array<std::uint8_t, 3> kFrameStart{kFrameSyn, kFrameSyn, kFrameStx};

// The response letter of a request letter; 0 for anything that is not one
// of the host's requests.
std::uint8_t ResponseLetter(std::uint8_t request) {
  // A 0 here means the frame is consumed or dropped without an answer.
  switch (request) {
    case kCmdSetup: return kCmdSetupResponse;
    case kCmdWrite: return kCmdWriteResponse;
    case kCmdFinish: return kCmdFinishResponse;
    default: return 0;
  }
}

// Whether a request of this letter may carry `body` bytes.
bool BodyLengthFits(std::uint8_t cmd, std::uint32_t body) {
  // Checked as soon as the header is in, so that an impossible length does not leave the agent
  // waiting for a body that will not come.
  switch (cmd) {
    case kCmdSetup: return body == kSetupBodyLength;
    case kCmdFinish: return body == kFinishBodyLength;
    case kCmdWrite: return body >= 1 && body <= kMaxCompressedSegment;
    default: return body <= kMaxCompressedSegment;
  }
}

}  // namespace

DownloadAgent::DownloadAgent(DownloadAgentVersions versions, DownloadFaults faults, std::uint64_t flashSize)
    : versions_(versions), faults_(faults), flashSize_(flashSize) {}

DownloadAgentOutput DownloadAgent::Receive(std::span<const std::uint8_t> bytes) {
  DownloadAgentOutput out;
  if (hungUp_) return out;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  while (!hungUp_ && TakeFrame(out)) {
  }
  // Frames that followed the one causing the hang-up are dropped, and later calls return an empty
  // output.
  if (hungUp_) pending_.clear();
  return out;
}

std::span<const std::uint8_t> DownloadAgent::DownloadedArea() const {
  if (!setup_) return {};
  // The span points into flash_, so the next accepted setup invalidates it.
  return std::span(flash_).subspan(downloadStart_);
}

void DownloadAgent::DiscardFront(std::size_t count) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(std::min(count, pending_.size())));
}

bool DownloadAgent::TakeFrame(DownloadAgentOutput& out) {
  // Skip to the first place where a frame may start (a partial start at the
  // end is kept for the next bytes).
  std::size_t start = 0;
  for (; start < pending_.size(); ++start) {
    // Near the end of the buffer only the bytes present are compared. A single SYN at the very end
    // therefore matches and stays for the next call.
    const std::size_t seen = std::min(kFrameStart.size(), pending_.size() - start);
    if (std::equal(kFrameStart.begin(), kFrameStart.begin() + seen, pending_.begin() + start)) break;
  }
  skipped_ += start;
  DiscardFront(start);
  if (pending_.size() < kFrameHeaderLength) return false;

  FrameHeader header;
  if (!DecodeWireHeader(pending_, header)) return false;
  const std::uint8_t letter = ResponseLetter(header.cmd);
  if (HeaderCrc(header) != header.crc) {
    // Nothing in this header can be trusted, its length included: answer
    // and start over from the bytes that follow.
    if (letter != 0) Respond({letter, kRcHeaderCrcError, header.seg, {}}, out);
    // The whole buffer goes, including any frames already received behind this one, since the
    // length needed to find them is unreliable.
    skipped_ += pending_.size();
    pending_.clear();
    return false;
  }
  if (!BodyLengthFits(header.cmd, header.body)) {
    if (letter != 0) Respond({letter, RC_SIZE_ERROR, header.seg, {}}, out);
    skipped_ += pending_.size();
    pending_.clear();
    return false;
  }
  const std::size_t length = kFrameOverhead + header.body;
  // Nothing has been consumed yet, so the same header is decoded and checked again when more bytes
  // arrive.
  if (pending_.size() < length) return false;

  if (pending_[length - 1] != kFrameEtx) {
    if (letter != 0) Respond({letter, kRcEtxError, header.seg, {}}, out);
  } else if (letter != 0) {
    // Recorded before handling, so requests that the handler refuses are listed as well.
    requests_.push_back(header);
    const auto body = std::span(pending_).subspan(kFrameHeaderLength, header.body);
    Respond(HandleRequest(header, body), out);
  }
  // Must follow HandleRequest, whose body span points into this buffer. A frame with a bad end
  // byte is removed here too.
  DiscardFront(length);
  return true;
}

DownloadAgent::Answer DownloadAgent::HandleRequest(const FrameHeader& header, std::span<const std::uint8_t> body) {
  switch (header.cmd) {
    case kCmdSetup: return HandleSetup(body);
    case kCmdWrite: return HandleWrite(header, body);
    // TakeFrame passes on only letters that have a response, so what remains here is the finish
    // request.
    default: return HandleFinish(body);
  }
}

DownloadAgent::Answer DownloadAgent::HandleSetup(std::span<const std::uint8_t> body) {
  const auto request = DecodeSetupBody(body);
  if (!request) return {kCmdSetupResponse, kRcDataParseError, 0, {}};
  if (request->segmentSize != kSegmentSize) return {kCmdSetupResponse, RC_BLOCK_SIZE_ERROR, 0, {}};
  if (request->mode != kSetupModeWholeImage && request->mode != kSetupModeSkipBootloader)
    return {kCmdSetupResponse, RC_SETUP_MODE_ERROR, 0, {}};
  const std::uint64_t start = request->mode == kSetupModeWholeImage ? 0 : kBootloaderAreaSize;
  // The min keeps the unsigned subtraction from wrapping: when the flash is smaller than the start
  // offset, the room left is 0 and any size is refused.
  if (request->downloadSize == 0 || request->downloadSize > flashSize_ - std::min(start, flashSize_))
    return {kCmdSetupResponse, RC_TOTAL_SIZE_ERROR, 0, {}};

  // State changes only after all checks have passed, so a refused setup leaves a running download
  // as it was.
  setup_ = request;
  downloadStart_ = start;
  totalSegments_ = SegmentCount(request->downloadSize);
  nextMissing_ = 0;
  finish_.reset();
  flash_.assign(start + request->downloadSize, kErased);

  SetupResponse response;
  response.mode = faults_.otherSetupMode ? static_cast<std::uint8_t>(request->mode ^ 1) : request->mode;
  response.bootText = versions_.bootText;
  response.bootDate = versions_.bootDate;
  response.stackText = versions_.stackText;
  response.stackDate = versions_.stackDate;
  response.extraText = versions_.extraText;
  const auto encoded = EncodeSetupResponseBody(response);
  return {kCmdSetupResponse, RC_OK, 0, {encoded.begin(), encoded.end()}};
}

DownloadAgent::Answer DownloadAgent::HandleWrite(const FrameHeader& header, std::span<const std::uint8_t> body) {
  const std::uint16_t seg = header.seg;
  if (!setup_) return {kCmdWriteResponse, kRcUndefinedError, seg, {}};
  // Segments arrive in order; a rewrite of one already written is fine (its
  // response may have been lost), a gap is not.
  if (seg >= totalSegments_ || seg > nextMissing_)
    return {kCmdWriteResponse, RC_SEG_ERROR, static_cast<std::uint16_t>(nextMissing_), {}};
  // Cleared on first use, so the host's second attempt at this segment goes through.
  if (faults_.segErrorSegment == seg) {
    faults_.segErrorSegment = -1;
    return {kCmdWriteResponse, RC_SEG_ERROR, seg, {}};
  }
  // The uncompressed length must be exactly what the download size gives for this segment; it is
  // then used to bound the inflation.
  if (header.rBody != SegmentLength(setup_->downloadSize, seg)) return {kCmdWriteResponse, RC_SIZE_ERROR, seg, {}};
  const auto raw = DecompressSegment(body, header.rBody);
  if (!raw) return {kCmdWriteResponse, kRcUncompressError, seg, {}};

  std::copy(raw->begin(), raw->end(),
            flash_.begin() + static_cast<std::ptrdiff_t>(downloadStart_) +
                static_cast<std::ptrdiff_t>(std::uint64_t{seg} * kSegmentSize));
  // With segments 0 to 2 written, nextMissing_ is 3: a rewrite of 2 leaves it alone, a write of 3
  // makes it 4, and a write of 5 is refused with 3 as the segment in the answer.
  if (seg == nextMissing_) ++nextMissing_;
  return {kCmdWriteResponse, RC_OK, seg, {}};
}

DownloadAgent::Answer DownloadAgent::HandleFinish(std::span<const std::uint8_t> body) {
  const auto finish = DecodeFinishBody(body);
  if (!finish) return {kCmdFinishResponse, kRcDataParseError, 0, {}};
  if (!setup_ || nextMissing_ < totalSegments_) return {kCmdFinishResponse, RC_SEG_ERROR, 0, {}};
  finish_ = finish;
  return {kCmdFinishResponse, RC_OK, 0, {}};
}

void DownloadAgent::Respond(Answer answer, DownloadAgentOutput& out) {
  // Swallowed responses count as well. If response 2 is dropped, the answer to the resent request
  // is number 3.
  const int number = ++responses_;
  if (faults_.stopAnsweringAt > 0 && number >= faults_.stopAnsweringAt) return;
  if (number == faults_.hangUpAt) {
    hungUp_ = true;
    out.hangUp = true;
    return;
  }
  // The request has already taken effect by now, so the host may resend a write that is in flash.
  if (number == faults_.dropResponse) return;
  if (number == faults_.commandRequestAt) {
    out.frames.push_back(BuildFrame(kCmdCommandRequest, PACKET_CMD_REQ, 0, 0, {}));
    return;
  }
  auto frame =
      BuildFrame(answer.cmd, answer.rc, answer.seg, static_cast<std::uint32_t>(answer.body.size()), answer.body);
  // Inverting every bit guarantees a value different from the correct one.
  if (number == faults_.corruptCrcResponse) frame[15] ^= 0xFF;
  out.frames.push_back(std::move(frame));
}

}  // namespace zr::sim
