#include "upgrader/engine/WriteRequestPipeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace zr::upgrader {
namespace {

// Nice value of the worker thread (Linux gives each thread its own).
constexpr int kWorkerNice = 10;

PreparedWrite NotBuilt(std::uint32_t segment) {
  PreparedWrite prepared;
  prepared.segment = segment;
  return prepared;
}

}  // namespace

std::span<const std::uint8_t> RawSegment(const DownloadSource& source, std::uint32_t index) {
  const std::uint64_t offset = std::uint64_t{index} * kSegmentSize;
  const std::uint32_t length = SegmentLength(source.size, index);
  if (length == 0 || source.bytes.size() < offset || source.bytes.size() - offset < length) return {};
  return source.bytes.subspan(static_cast<std::size_t>(offset), length);
}

WriteRequestPipeline::WriteRequestPipeline(std::size_t depth, Builder builder)
    : depth_(depth == 0 ? 1 : depth), builder_(std::move(builder)) {}

WriteRequestPipeline::~WriteRequestPipeline() { Stop(); }

void WriteRequestPipeline::Start(const DownloadSource& source, std::uint32_t first) {
  Stop();
  std::lock_guard lock(mutex_);
  source_ = source;
  stopping_ = false;
  next_ = first;
  ++generation_;
  worker_ = std::thread([this] { Work(); });
}

void WriteRequestPipeline::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& prepared : ready_) spares_.push_back(std::move(prepared.frame));
    ready_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  source_ = {};
}

bool WriteRequestPipeline::Running() const {
  std::lock_guard lock(mutex_);
  return worker_.joinable() && !stopping_;
}

void WriteRequestPipeline::Recycle(std::vector<std::uint8_t> frame) {
  std::lock_guard lock(mutex_);
  // The worker never needs more buffers than it keeps ready plus the one it builds in.
  if (spares_.size() <= depth_) spares_.push_back(std::move(frame));
}

// True when, left alone, the worker hands out `segment` next.
bool WriteRequestPipeline::Coming(std::uint32_t segment) const {
  if (!ready_.empty()) return ready_.front().segment == segment;
  return building_ ? *building_ == segment : next_ == segment;
}

PreparedWrite WriteRequestPipeline::Take(std::uint32_t segment) {
  std::unique_lock lock(mutex_);
  if (stopping_ || !worker_.joinable() || segment >= source_.segments) return NotBuilt(segment);
  if (!Coming(segment)) {
    // The phone asked for another segment: everything built ahead is stale.
    ++generation_;
    for (auto& prepared : ready_) spares_.push_back(std::move(prepared.frame));
    ready_.clear();
    next_ = segment;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return stopping_ || (!ready_.empty() && ready_.front().segment == segment); });
  if (stopping_) return NotBuilt(segment);
  PreparedWrite prepared = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();  // room for one more
  return prepared;
}

std::vector<std::uint8_t> WriteRequestPipeline::SpareBuffer() {
  if (spares_.empty()) return {};
  std::vector<std::uint8_t> frame = std::move(spares_.back());
  spares_.pop_back();
  return frame;
}

PreparedWrite WriteRequestPipeline::Build(std::uint32_t segment, std::vector<std::uint8_t> frame) const {
  PreparedWrite prepared = NotBuilt(segment);
  prepared.frame = std::move(frame);
  prepared.raw = RawSegment(source_, segment);
  try {
    prepared.frame.resize(kWriteFrameCapacity);
    prepared.length = builder_(segment, prepared.raw, prepared.frame).value_or(0);
  } catch (...) {
    prepared.length = 0;  // reported as a request that could not be built
  }
  return prepared;
}

void WriteRequestPipeline::Work() {
  // Building ahead is background work: the serial port's threads and the
  // engine, which wait on the line, come first when the processor is busy.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (next_ < source_.segments && ready_.size() < depth_); });
    if (stopping_) return;
    const std::uint32_t segment = next_++;
    const std::uint64_t generation = generation_;
    building_ = segment;
    std::vector<std::uint8_t> frame = SpareBuffer();
    lock.unlock();
    PreparedWrite prepared = Build(segment, std::move(frame));
    lock.lock();
    building_.reset();
    if (generation == generation_ && !stopping_)
      ready_.push_back(std::move(prepared));
    else
      spares_.push_back(std::move(prepared.frame));
    changed_.notify_all();
  }
}

}  // namespace zr::upgrader
