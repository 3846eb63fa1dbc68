// Cutting the received byte stream into lines: every line is parsed once,
// in order, without its CR LF; nothing else is.
#include "ChannelFixture.h"

namespace zr::test {
namespace {

const std::u16string kContactDownload = u"AT+MMI=\"CONTACT_LIST_DOWN\"\r\"\r";

struct LinesCase {
  const char* name;
  std::vector<std::string> chunks;  // one CollectRcvData call each
  std::vector<std::u16string> lines;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

const LinesCase kLinesCases[] = {
    {"ReplySplitOverTwoReads", {"+GG", "MR: 1.0\r\n"}, {u"+GGMR: 1.0"}},
    {"LineEndSplitOverTwoReads", {"OK\r", "\n"}, {u"OK"}},
    {"LeadingEmptyLinesDropped", {"\r\n\r\nOK\r\n"}, {u"OK"}},
    {"EmptyLinesBetweenDropped", {"A\r\n\r\n\r\nB\r\n"}, {u"A", u"B"}},
    {"TwoLinesInOneChunkInOrder", {"OK\r\n+CGEV: ME DETACH\r\n"}, {u"OK", u"+CGEV: ME DETACH"}},
    {"LoneCrOrLfIsNoLineEnd", {"A\rB\nC\n\r\r\n"}, {u"A\rB\nC\n\r"}},
    {"IncompleteLineWaits", {"partial"}, {}},
    {"IncompleteLineCompletedLater", {"par", "tial", "\r\nrest"}, {u"partial"}},
    {"ZeroByteEndsTheChunk", {std::string("OK\r\nX\0Y\r\n", 9), "Z\r\n"}, {u"OK", u"XZ"}},
    {"ChunkStartingWithZeroIsEmpty", {std::string("\0OK\r\n", 5), "A\r\n"}, {u"A"}},
    {"HighBytesWidenedOneToOne", {"\xE9\xFF\x80\r\n"}, {u"\u00E9\u00FF\u0080"}},
    {"OnlyFirst4096BytesOfAChunk", {Repeat('A', 4095) + "\r\nB\r\n", "\nC\r\n"}, {std::u16string(4095, u'A'), u"C"}},
    {"LongLineBelowTheBoundKept", {Repeat('A', 4000), Repeat('A', 4000), "\r\n"}, {std::u16string(8000, u'A')}},
    {"OverlongLineDroppedWhole", {Repeat('A', 4096), Repeat('A', 4096), Repeat('A', 4096), "tail\r\nOK\r\n"}, {u"OK"}},
    {"OverlongLineEndingInSplitCrLf",
     {Repeat('A', 4096), Repeat('A', 4096), Repeat('A', 4095) + "\r", "\nOK\r\n"},
     {u"OK"}},
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class LineCutting : public ChannelTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(LineCutting, YieldsEachLineOnce) {
  link->SendDataToModem(kContactDownload);  // port closed: only the key is set
  for (const auto& chunk : GetParam().chunks) Receive(chunk);
  EXPECT_EQ(TakeReceivedLines(), GetParam().lines);
  EXPECT_EQ(CountOf({EXECUTION_AT_MMI_AB_DOWN, RESULT_AB_DATA}), static_cast<int>(GetParam().lines.size()));
}

INSTANTIATE_TEST_SUITE_P(Chunks, LineCutting, ::testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Megabytes of text without a line end must not pile up; the stream is
// usable again after the next CR LF.
TEST_F(ChannelTest, EndlessLineWithoutCrLfStaysBounded) {
  link->SendDataToModem(kContactDownload);
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 1024; ++i) Receive(chunk);  // 4 MiB
  Receive("\r\nend-c\r\n");
  EXPECT_EQ(TakeReceivedLines(), std::vector<std::u16string>{u"end-c"});
}

}  // namespace
}  // namespace zr::test
