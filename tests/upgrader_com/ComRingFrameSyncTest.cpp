// The receive ring's frame synchronisation over bytes that arrive in
// pieces: a scan that stopped short of the end of the unread bytes resumes
// there when more arrive, and finds a sync sequence cut at any point.

#include "tests/upgrader_com/ComTestSupport.h"
#include "upgrader/device/ComRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::upgrader {
namespace {

using zr::testing::Frame;
using zr::testing::OnWire;

// Lines as a phone prints them: no byte of them can start a frame.
std::string Text(std::size_t size) {
  const std::string line = "+CSQ: 17,99 phone text line\r\n";
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

class RingFeed {
 public:
  RingFeed() : destination_(ComRing::kSize) {}

  // Appends `bytes` and takes frames as the engine does, until none is
  // complete; keeps every frame handed out.
  void Receive(const std::string& bytes) {
    ASSERT_EQ(ring_.Append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    for (int n = ring_.ReadFrame(destination_.data()); n > 0; n = ring_.ReadFrame(destination_.data()))
      frames_.emplace_back(reinterpret_cast<const char*>(destination_.data()), static_cast<std::size_t>(n));
  }

  ComRing& Ring() { return ring_; }
  const std::vector<std::string>& Frames() const { return frames_; }

 private:
  ComRing ring_;
  std::vector<unsigned char> destination_;
  std::vector<std::string> frames_;
};

struct ChunkCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> frames;
};

class ResumedSync : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ResumedSync, EveryFrameComesOutWhole) {
  RingFeed feed;
  for (const auto& chunk : GetParam().chunks) feed.Receive(chunk);
  EXPECT_EQ(feed.Frames(), GetParam().frames);
}

// `bytes` cut into pieces of `size` bytes.
std::vector<std::string> Pieces(const std::string& bytes, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
  return pieces;
}

const std::string kFrame = Frame(40, 'f');
const std::string kWire = OnWire(kFrame);
const std::string kSecond = Frame(3, 's');

INSTANTIATE_TEST_SUITE_P(
    Chunks, ResumedSync,
    ::testing::Values(
        ChunkCase{"TextThenFrameTogether", {Text(5000) + kWire}, {kFrame}},
        ChunkCase{"FrameAfterTheTextWasDropped", {Text(5000), kWire}, {kFrame}},
        ChunkCase{"CutAfterTheFirstSyncByte", {Text(5000) + kWire.substr(0, 1), kWire.substr(1)}, {kFrame}},
        ChunkCase{"CutBeforeTheLastSyncByte", {Text(5000) + kWire.substr(0, 2), kWire.substr(2)}, {kFrame}},
        ChunkCase{"CutInsideTheHeader", {Text(5000) + kWire.substr(0, 9), kWire.substr(9)}, {kFrame}},
        ChunkCase{"SyncBytesOneByOne",
                  {Text(300), kWire.substr(0, 1), kWire.substr(1, 1), kWire.substr(2, 1), kWire.substr(3)},
                  {kFrame}},
        ChunkCase{"TextAndFramesInSmallPieces",
                  Pieces(Text(3000) + kWire + Text(777) + OnWire(kSecond) + Text(50), 7),
                  {kFrame, kSecond}},
        ChunkCase{"TextAndFramesInPiecesOfAThousand",
                  Pieces(Text(20000) + kWire + Text(9000) + OnWire(kSecond), 1000),
                  {kFrame, kSecond}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan over bytes without a frame start looks at each position a
// bounded number of times, however the bytes arrive: the frame reader's
// cost grows with the bytes received, not with their square.
TEST(FrameSyncCost, EachUnreadPositionIsComparedOnlyOnce) {
  struct Arrival {
    const char* name;
    std::size_t pieceSize;
  };
  constexpr std::size_t kBytes = 20000;
  for (const Arrival arrival : {Arrival{"AllAtOnce", kBytes}, Arrival{"InPieces", 4096}, Arrival{"ByteByByte", 1}}) {
    SCOPED_TRACE(arrival.name);
    RingFeed feed;
    for (const auto& piece : Pieces(Text(kBytes), arrival.pieceSize)) feed.Receive(piece);
    EXPECT_TRUE(feed.Frames().empty());
    EXPECT_LE(feed.Ring().SyncComparisons(), kBytes);
    EXPECT_LT(feed.Ring().Unread(), ComRing::kFrameOverhead);
  }
}

}  // namespace
}  // namespace zr::upgrader
