// Cutting the received byte stream into lines: every line is parsed once,
// in order, without its CR LF; nothing else is.
#include "ChannelFixture.h"
#include "modemlink/ModemLinkImpl.h"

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

// A long line that arrives a few bytes at a time is searched for its end
// once, not once more for every chunk: each character is looked at about
// once (the last one of a chunk twice, for a CR whose LF comes next).
TEST(LineCutterCost, LongLineInSmallChunksIsSearchedOnce) {
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    modemlink::LineCutter cutter;
    std::vector<std::u16string> lines;
    const auto keep = [&](std::u16string line) { lines.push_back(std::move(line)); };
    const std::u16string text = std::u16string(modemlink::kMaxPendingLine - 1, u'A') + u"\r\nOK\r\n";
    for (std::size_t at = 0; at < text.size(); at += chunk)
      cutter.Add(std::u16string_view(text).substr(at, chunk), keep);
    EXPECT_EQ(lines, (std::vector<std::u16string>{std::u16string(modemlink::kMaxPendingLine - 1, u'A'), u"OK"}))
        << chunk;
    EXPECT_LE(cutter.SearchedCharacters(), 2 * text.size()) << chunk;
  }
}

}  // namespace
}  // namespace zr::test
