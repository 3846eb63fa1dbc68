// The worker that prepares write requests ahead: requests come out in the
// order asked for and equal to those built on the spot, the phone's request
// for another segment restarts it, failures reach the taker, and stopping
// waits for a build in progress and never hangs a taker.

#include "upgrader/engine/WriteRequestPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/support/Eventually.h"

namespace zr::upgrader {
namespace {

using zr::testing::Eventually;

// Real machine code from this test program, then random bytes: segments
// that deflate and segments that do not.
std::vector<std::uint8_t> DownloadBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::ifstream("/proc/self/exe", std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size / 2));
  std::mt19937 rng(5);
  for (std::size_t i = size / 2; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  return bytes;
}

DownloadSource SourceOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes, bytes.size(), SegmentCount(bytes.size())};
}

// The request for `segment` as built on the spot.
std::vector<std::uint8_t> Expected(const DownloadSource& source, std::uint32_t segment) {
  std::vector<std::uint8_t> frame(kWriteFrameCapacity);
  frame.resize(BuildWriteRequest(segment, RawSegment(source, segment), frame).value_or(0));
  return frame;
}

std::vector<std::uint8_t> Frame(const PreparedWrite& prepared) {
  return {prepared.frame.begin(), prepared.frame.begin() + static_cast<std::ptrdiff_t>(prepared.length)};
}

// A builder that records what it builds, can be held inside a build, and
// fails the segments it is told to.
class ProbeBuilder {
 public:
  WriteRequestPipeline::Builder Function() {
    return [this](std::uint32_t segment, std::span<const std::uint8_t> raw, std::span<std::uint8_t> frame) {
      std::unique_lock lock(mutex_);
      built_.push_back(segment);
      inside_ = true;
      opened_.wait(lock, [&] { return open_; });
      inside_ = false;
      if (segment == failing_) return std::optional<std::size_t>();
      if (segment == throwing_) throw std::runtime_error("out of memory");
      lock.unlock();
      return BuildWriteRequest(segment, raw, frame);
    };
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool Inside() const {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  std::vector<std::uint32_t> Built() const {
    std::lock_guard lock(mutex_);
    return built_;
  }
  std::uint32_t failing_ = ~0u;
  std::uint32_t throwing_ = ~0u;

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
  bool inside_ = false;
  std::vector<std::uint32_t> built_;
};

TEST(WriteRequestPipeline, HandsOutTheRequestsInOrderAsBuiltOnTheSpot) {
  const auto bytes = DownloadBytes(5 * kSegmentSize + 1234);
  const DownloadSource source = SourceOf(bytes);
  for (std::size_t depth : {1u, 2u}) {
    WriteRequestPipeline pipeline(depth);
    pipeline.Start(source, 0);
    for (std::uint32_t segment = 0; segment < source.segments; ++segment) {
      PreparedWrite prepared = pipeline.Take(segment);
      ASSERT_TRUE(prepared.Built()) << segment;
      EXPECT_EQ(prepared.segment, segment);
      EXPECT_EQ(Frame(prepared), Expected(source, segment)) << "depth " << depth << ", segment " << segment;
      EXPECT_EQ(prepared.raw.data(), RawSegment(source, segment).data());
      EXPECT_EQ(prepared.raw.size(), RawSegment(source, segment).size());
      pipeline.Recycle(std::move(prepared.frame));
    }
    EXPECT_FALSE(pipeline.Take(source.segments).Built()) << "beyond the download";
  }
}

TEST(WriteRequestPipeline, BuildsAheadButNoMoreThanItsDepth) {
  const auto bytes = DownloadBytes(8 * kSegmentSize);
  ProbeBuilder probe;
  WriteRequestPipeline pipeline(2, probe.Function());
  pipeline.Start(SourceOf(bytes), 0);
  // Nothing taken yet: two ready, none being built.
  ASSERT_TRUE(Eventually([&] { return probe.Built().size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a wrong third build to show
  EXPECT_EQ(probe.Built(), (std::vector<std::uint32_t>{0, 1}));
  ASSERT_TRUE(pipeline.Take(0).Built());
  ASSERT_TRUE(Eventually([&] { return probe.Built().size() == 3; }));
  EXPECT_EQ(probe.Built(), (std::vector<std::uint32_t>{0, 1, 2}));
}

// The phone names the segment it wants next (a resend, or a jump either
// way): the taker gets exactly that segment, and the following ones after it.
TEST(WriteRequestPipeline, AnotherSegmentAskedForRestartsFromIt) {
  const auto bytes = DownloadBytes(10 * kSegmentSize);
  const DownloadSource source = SourceOf(bytes);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> takes;
  };
  const Case cases[] = {
      {"resend the same", {0, 1, 1, 2, 3}},
      {"back", {0, 1, 2, 3, 1, 2}},
      {"forward", {0, 7, 8, 9}},
      {"start late", {4, 5}},
      {"last then first", {9, 0, 1}},
  };
  for (const Case& c : cases) {
    WriteRequestPipeline pipeline(2);
    pipeline.Start(source, 0);
    for (std::uint32_t segment : c.takes) {
      const PreparedWrite prepared = pipeline.Take(segment);
      ASSERT_TRUE(prepared.Built()) << c.name << ", segment " << segment;
      EXPECT_EQ(Frame(prepared), Expected(source, segment)) << c.name << ", segment " << segment;
    }
  }
}

TEST(WriteRequestPipeline, ARequestThatCannotBeBuiltReachesTheTaker) {
  const auto bytes = DownloadBytes(4 * kSegmentSize);
  ProbeBuilder probe;
  probe.failing_ = 1;
  probe.throwing_ = 2;
  WriteRequestPipeline pipeline(2, probe.Function());
  const DownloadSource source = SourceOf(bytes);
  pipeline.Start(source, 0);
  EXPECT_TRUE(pipeline.Take(0).Built());
  EXPECT_FALSE(pipeline.Take(1).Built()) << "compression failed";
  EXPECT_FALSE(pipeline.Take(2).Built()) << "the builder threw";
  const PreparedWrite last = pipeline.Take(3);
  ASSERT_TRUE(last.Built()) << "the worker goes on after a failure";
  EXPECT_EQ(Frame(last), Expected(source, 3));
}

TEST(WriteRequestPipeline, SegmentsTheImageDoesNotHoldAreNotBuilt) {
  const auto bytes = DownloadBytes(2 * kSegmentSize + 10);
  // The plan promises three full segments; the image ends inside the third.
  const DownloadSource source{bytes, 3 * kSegmentSize, 3};
  WriteRequestPipeline pipeline;
  pipeline.Start(source, 0);
  EXPECT_TRUE(pipeline.Take(0).Built());
  EXPECT_TRUE(pipeline.Take(1).Built());
  EXPECT_FALSE(pipeline.Take(2).Built());
  EXPECT_TRUE(RawSegment(source, 2).empty());
  EXPECT_TRUE(RawSegment(DownloadSource{{}, kSegmentSize, 1}, 0).empty()) << "no image at all";
}

TEST(WriteRequestPipeline, StopWaitsForTheBuildInProgressAndBuildsNothingAfter) {
  const auto bytes = DownloadBytes(6 * kSegmentSize);
  ProbeBuilder probe;
  probe.Hold();
  WriteRequestPipeline pipeline(2, probe.Function());
  pipeline.Start(SourceOf(bytes), 0);
  ASSERT_TRUE(Eventually([&] { return probe.Inside(); }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pipeline.Stop();
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(stopped) << "Stop returned while a build was still running";
  probe.Release();
  stopper.join();
  EXPECT_FALSE(pipeline.Running());
  EXPECT_EQ(probe.Built(), (std::vector<std::uint32_t>{0}));
  EXPECT_FALSE(pipeline.Take(0).Built()) << "a stopped pipeline answers at once";
  pipeline.Stop();  // again: nothing to do
}

TEST(WriteRequestPipeline, ATakerWaitingWhenTheRunEndsIsReleased) {
  const auto bytes = DownloadBytes(3 * kSegmentSize);
  ProbeBuilder probe;
  probe.Hold();
  WriteRequestPipeline pipeline(2, probe.Function());
  pipeline.Start(SourceOf(bytes), 0);
  std::atomic<bool> built{true};
  std::thread taker([&] { built = pipeline.Take(0).Built(); });
  ASSERT_TRUE(Eventually([&] { return probe.Inside(); }));
  std::thread stopper([&] { pipeline.Stop(); });
  ASSERT_TRUE(Eventually([&] { return !pipeline.Running(); }));
  probe.Release();
  taker.join();
  stopper.join();
  EXPECT_FALSE(built);
}

TEST(WriteRequestPipeline, RestartsForANewDownloadAndStopsWhenDestroyed) {
  const auto first = DownloadBytes(3 * kSegmentSize);
  const auto second = DownloadBytes(2 * kSegmentSize + 7);
  WriteRequestPipeline pipeline;
  pipeline.Start(SourceOf(first), 0);
  ASSERT_TRUE(pipeline.Take(0).Built());
  pipeline.Start(SourceOf(second), 1);
  EXPECT_TRUE(pipeline.Running());
  const PreparedWrite prepared = pipeline.Take(1);
  ASSERT_TRUE(prepared.Built());
  EXPECT_EQ(Frame(prepared), Expected(SourceOf(second), 1));
  // Left running: the destructor stops and joins the worker.
}

// Requests are built on several threads at once: each keeps a compressor of
// its own, and all build the same frame.
TEST(WriteRequestBuilding, ThreadsBuildTheSameFrames) {
  const auto bytes = DownloadBytes(kSegmentSize);
  const auto expected = Expected(SourceOf(bytes), 0);
  ASSERT_FALSE(expected.empty());
  std::vector<std::vector<std::uint8_t>> frames(3, std::vector<std::uint8_t>(kWriteFrameCapacity));
  std::vector<std::thread> threads;
  for (auto& frame : frames)
    threads.emplace_back([&bytes, &frame] { frame.resize(BuildWriteRequest(0, bytes, frame).value_or(0)); });
  for (auto& thread : threads) thread.join();
  for (const auto& frame : frames) EXPECT_EQ(frame, expected);
}

}  // namespace
}  // namespace zr::upgrader
