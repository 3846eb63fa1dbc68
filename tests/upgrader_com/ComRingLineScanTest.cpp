// The receive ring's line reader over bytes that arrive in pieces: a scan
// for the line end that found none resumes where it stopped, so text
// without a line end costs in proportion to its length, and every line
// still comes out whole.

#include "upgrader/device/ComRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zr::upgrader {
namespace {

class LineFeed {
 public:
  LineFeed() : destination_(ComRing::kSize) {}

  // Appends `bytes`, then takes lines as the engine does until none is
  // complete; keeps every line handed out.
  void Receive(const std::string& bytes, unsigned char terminator = 10) {
    ASSERT_EQ(ring_.Append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    for (int n = ring_.ReadLine(destination_.data(), terminator); n > 0;
         n = ring_.ReadLine(destination_.data(), terminator))
      lines_.emplace_back(destination_.data(), static_cast<std::size_t>(n));
  }

  ComRing& Ring() { return ring_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  ComRing ring_;
  std::vector<char> destination_;
  std::vector<std::string> lines_;
};

struct Piece {
  std::string bytes;
  unsigned char terminator = 10;
};

struct LineCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<std::string> lines;
};

class ResumedLineScan : public ::testing::TestWithParam<LineCase> {};

TEST_P(ResumedLineScan, EveryLineComesOutWhole) {
  LineFeed feed;
  for (const auto& piece : GetParam().pieces) feed.Receive(piece.bytes, piece.terminator);
  EXPECT_EQ(feed.Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ResumedLineScan,
    ::testing::Values(
        // A CR ends a line (handed out with CR LF); the LF after it ends an
        // empty one.
        LineCase{"LineInOnePiece", {{"OK\r\n"}}, {"OK\r\n", "\n"}},
        LineCase{"LineByteByByte", {{"O"}, {"K"}, {"\r"}, {"E"}, {"\n"}}, {"OK\r\n", "E\n"}},
        LineCase{"EndArrivesAfterLongText", {{std::string(5000, 'x')}, {"y\r"}}, {std::string(5000, 'x') + "y\r\n"}},
        LineCase{"TwoLinesThenARest", {{"A\rB"}, {"\rC"}, {"\r"}}, {"A\r\n", "B\r\n", "C\r\n"}},
        // The terminator is a setting of the port; a scan made for another
        // one says nothing about this one.
        LineCase{"TerminatorChangedWhileALineWaits", {{"> abc", 10}, {"", '>'}}, {">"}},
        LineCase{"TerminatorChangedBackAndForth", {{"ab>cd", 10}, {"", '>'}, {"\n", 10}}, {"ab>", "cd\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text without a line end, however it arrives: each unread byte is looked
// at a bounded number of times, not once per piece that follows it.
TEST(LineScanCost, EachUnreadByteIsLookedAtOnlyOnce) {
  constexpr std::size_t kBytes = 20000;
  for (const std::size_t pieceSize : {kBytes, std::size_t{4096}, std::size_t{1}}) {
    SCOPED_TRACE(pieceSize);
    LineFeed feed;
    for (std::size_t at = 0; at < kBytes; at += pieceSize)
      feed.Receive(std::string(std::min(pieceSize, kBytes - at), 'x'));
    EXPECT_TRUE(feed.Lines().empty());
    EXPECT_LE(feed.Ring().LineComparisons(), kBytes);
    EXPECT_EQ(feed.Ring().Unread(), static_cast<int>(kBytes));
  }
}

}  // namespace
}  // namespace zr::upgrader
