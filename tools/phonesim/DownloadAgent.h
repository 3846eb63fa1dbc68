#pragma once
// The phone's download agent, frame side: reassembles the host's frames
// from the byte stream, checks every header CRC, inflates each segment and
// writes it at its offset into a flash buffer, and answers 'S', 'W' and 'F'
// with 's', 'w' and 'f' carrying its versions and dates. Faults can be
// injected on request. Pure logic: bytes in, frames out; no threads, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "upgrader/protocol/DownloadRequests.h"

namespace zr::sim {

// What the agent reports about the software on the phone (setup response).
struct DownloadAgentVersions {
  std::array<std::uint8_t, 64> bootText{};
  upgrader::DownloadDate bootDate;
  std::array<std::uint8_t, 16> stackText{};
  upgrader::DownloadDate stackDate;
  std::array<std::uint8_t, 16> extraText{};
};

// Faults on request. Response numbers count every response the agent would
// send, from 1 (the setup response is normally number 1); 0 turns a fault off.
struct DownloadFaults {
  int dropResponse = 0;         // this response is never sent
  int corruptCrcResponse = 0;   // this response goes out with a wrong header CRC
  int segErrorSegment = -1;     // the first write of this segment is answered RC_SEG_ERROR
  bool otherSetupMode = false;  // the setup response names the other setup mode
  int commandRequestAt = 0;     // a 'D' frame goes out instead of this response
  int stopAnsweringAt = 0;      // from this response on, nothing is answered
  int hangUpAt = 0;             // the line hangs up instead of this response
};

struct DownloadAgentOutput {
  std::vector<std::vector<std::uint8_t>> frames;  // wire frames to send, in order
  bool hangUp = false;                            // the line goes down after them
};

class DownloadAgent {
 public:
  // Flash larger than this is refused with RC_TOTAL_SIZE_ERROR.
  static constexpr std::uint64_t kDefaultFlashSize = 64ull * 1024 * 1024;
  // Flash content before anything is written (erased flash).
  static constexpr std::uint8_t kErased = 0xFF;

  explicit DownloadAgent(DownloadAgentVersions versions, DownloadFaults faults = {},
                         std::uint64_t flashSize = kDefaultFlashSize);

  // Bytes from the host, in any pieces; returns what to answer.
  DownloadAgentOutput Receive(std::span<const std::uint8_t> bytes);

  // Flash addressed like the image: a setup in mode 0 leaves the first
  // 0x40000 bytes erased. Sized at each setup to the end of the download.
  const std::vector<std::uint8_t>& Flash() const { return flash_; }
  // The bytes the current download covers (from its start in the image).
  std::span<const std::uint8_t> DownloadedArea() const;

  std::optional<upgrader::SetupRequest> Setup() const { return setup_; }
  // Set once a finish request has been accepted.
  std::optional<upgrader::FinishBody> Finish() const { return finish_; }
  bool Finished() const { return finish_.has_value(); }
  bool HungUp() const { return hungUp_; }

  // Every well-formed request header received, in order (retransmissions
  // included).
  const std::vector<upgrader::FrameHeader>& Requests() const { return requests_; }
  // Bytes skipped while looking for the start of a frame.
  std::size_t SkippedBytes() const { return skipped_; }

 private:
  struct Answer {
    std::uint8_t cmd;
    std::uint8_t rc;
    std::uint16_t seg;
    std::vector<std::uint8_t> body;
  };

  // Takes one frame off the front of the buffer if one is complete;
  // false when more bytes are needed.
  bool TakeFrame(DownloadAgentOutput& out);
  Answer HandleRequest(const upgrader::FrameHeader& header, std::span<const std::uint8_t> body);
  Answer HandleSetup(std::span<const std::uint8_t> body);
  Answer HandleWrite(const upgrader::FrameHeader& header, std::span<const std::uint8_t> body);
  Answer HandleFinish(std::span<const std::uint8_t> body);
  void Respond(Answer answer, DownloadAgentOutput& out);
  void DiscardFront(std::size_t count);

  const DownloadAgentVersions versions_;
  DownloadFaults faults_;
  const std::uint64_t flashSize_;

  std::vector<std::uint8_t> pending_;  // received bytes not yet taken as frames
  std::vector<std::uint8_t> flash_;
  std::optional<upgrader::SetupRequest> setup_;
  std::uint64_t downloadStart_ = 0;
  std::uint32_t totalSegments_ = 0;
  std::uint32_t nextMissing_ = 0;  // segments below this one are all written
  std::optional<upgrader::FinishBody> finish_;
  std::vector<upgrader::FrameHeader> requests_;
  std::size_t skipped_ = 0;
  int responses_ = 0;
  bool hungUp_ = false;
};

}  // namespace zr::sim
