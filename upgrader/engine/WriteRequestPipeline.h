#pragma once
// WriteRequestPipeline: builds the write requests of a download ahead of
// time on one worker thread, so that the next request is ready when the
// phone answers the previous one. Compressing a 64 KiB segment at the
// strongest level takes tens of milliseconds; done between a response and the
// next request it would leave the line idle for that long, once per segment.
//
// The worker builds segments in order, at most `depth` ready ahead. The
// engine thread takes them in order; when it asks for another segment (the
// phone named the segment it wants next), the worker drops what it built and
// starts over from there. Request building itself stays in the pure
// BuildWriteRequest.

#include "upgrader/protocol/DownloadRequests.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace zr::upgrader {

// Room for the largest write request: header, 0x20000 body bytes, ETX.
constexpr std::size_t kWriteFrameCapacity = kFrameOverhead + kMaxCompressedSegment;

// The bytes a download sends: `bytes` are those of the image from the
// download's start on (clipped to the image), `size` the planned download
// size and `segments` its segment count.
struct DownloadSource {
  std::span<const std::uint8_t> bytes;
  std::uint64_t size = 0;
  std::uint32_t segments = 0;
};

// Raw bytes of segment `index`; empty when the image does not hold all of
// them (the request then cannot be built).
std::span<const std::uint8_t> RawSegment(const DownloadSource& source, std::uint32_t index);

// One prepared write request.
struct PreparedWrite {
  std::uint32_t segment = 0;
  std::vector<std::uint8_t> frame;  // the whole 'W' frame in its first `length` bytes
  std::size_t length = 0;           // 0: it could not be built (compression failed, stopped)
  std::span<const std::uint8_t> raw;

  bool Built() const { return length != 0; }
  std::span<const std::uint8_t> Body() const {
    return Built() ? std::span(frame).subspan(kFrameHeaderLength, length - kFrameOverhead)
                   : std::span<const std::uint8_t>();
  }
};

class WriteRequestPipeline {
 public:
  using Builder = std::function<std::optional<std::size_t>(std::uint32_t segment, std::span<const std::uint8_t> raw,
                                                           std::span<std::uint8_t> frame)>;

  explicit WriteRequestPipeline(std::size_t depth = 2, Builder builder = BuildWriteRequest);
  ~WriteRequestPipeline();
  WriteRequestPipeline(const WriteRequestPipeline&) = delete;
  WriteRequestPipeline& operator=(const WriteRequestPipeline&) = delete;

  // Stops an earlier run, then starts the worker on `source` from segment
  // `first` on. The source's bytes must stay alive until Stop.
  void Start(const DownloadSource& source, std::uint32_t first);
  // The request for `segment`, waiting while it is built. Not built (length
  // 0) for a segment beyond the download or when the pipeline is stopped.
  PreparedWrite Take(std::uint32_t segment);
  // A frame buffer the caller no longer needs, for the worker to reuse.
  void Recycle(std::vector<std::uint8_t> frame);
  // Stops the worker and waits for it; nothing is built after it returns.
  // Safe to call at any time and repeatedly.
  void Stop();
  bool Running() const;

 private:
  void Work();
  bool Coming(std::uint32_t segment) const;
  std::vector<std::uint8_t> SpareBuffer();
  PreparedWrite Build(std::uint32_t segment, std::vector<std::uint8_t> frame) const;

  const std::size_t depth_;
  const Builder builder_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  DownloadSource source_;
  bool stopping_ = false;
  std::uint32_t next_ = 0;  // the segment the worker builds next
  std::optional<std::uint32_t> building_;
  std::uint64_t generation_ = 0;  // a restart makes the request being built stale
  std::deque<PreparedWrite> ready_;
  std::vector<std::vector<std::uint8_t>> spares_;
  std::thread worker_;
};

}  // namespace zr::upgrader
