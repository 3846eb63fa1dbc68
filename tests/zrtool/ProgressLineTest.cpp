// The progress line zrtool draws for the engine's progress messages.

#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zr::tool {
namespace {

using namespace std::chrono_literals;

struct LineCase {
  const char* name;
  ProgressView view;
  std::string expected;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, DrawsBarPercentAndSegmentFigures) {
  EXPECT_EQ(FormatProgressLine(GetParam().view), GetParam().expected);
}

const std::string kEmptyBar = "[" + std::string(30, '.') + "]";
const std::string kFullBar = "[" + std::string(30, '#') + "]";

INSTANTIATE_TEST_SUITE_P(
    Views, ProgressLineTest,
    ::testing::Values(
        // The port search: probes, no rate.
        LineCase{"SearchHalfWay",
                 {12, 6, false, 3000ms, "Initialization is in progress"},
                 "[" + std::string(15, '#') + std::string(15, '.') + "]  50%  Initialization is in progress"},
        // No segment written yet: neither rate nor estimate.
        LineCase{"NothingWrittenYet", {20, 0, true, 5000ms, ""}, kEmptyBar + "   0%  0/20 segments"},
        // 4 of 20 segments (256 KiB) in 2 s: 128 KiB/s, 8 s left.
        LineCase{"FourOfTwenty",
                 {20, 4, true, 2000ms, "Upgrade is in progress"},
                 "[" + std::string(6, '#') + std::string(24, '.') +
                     "]  20%  4/20 segments  128.0 KiB/s  0:08 left  Upgrade is in progress"},
        // A position past the end is drawn as the end.
        LineCase{"PastTheEnd", {16, 20, true, 16000ms, ""}, kFullBar + " 100%  16/16 segments  64.0 KiB/s  0:00 left"},
        // A bar without a range (no candidate port) does not divide by zero.
        LineCase{"NoRange", {0, 0, false, 0ms, ""}, kEmptyBar + "   0%"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressFigures, DurationsAndRates) {
  EXPECT_EQ(FormatDuration(0ms), "0:00");
  EXPECT_EQ(FormatDuration(65999ms), "1:05");
  EXPECT_EQ(FormatDuration(3723s), "1:02:03");
  EXPECT_EQ(FormatDuration(-5s), "0:00");
  EXPECT_EQ(FormatRate(512), "512 B/s");
  EXPECT_EQ(FormatRate(46080), "45.0 KiB/s");
  EXPECT_EQ(FormatRate(1.5 * 1024 * 1024), "1.5 MiB/s");
}

}  // namespace
std::string Written(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// A count's progress: redrawn in place on a terminal; plain lines at each
// tenth elsewhere, so a pipe or a log file holds no carriage returns.
TEST(CountProgressTest, BarOnATerminalPlainLinesElsewhere) {
  for (const ProgressOutput output : {ProgressOutput::Terminal, ProgressOutput::PlainLines}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    CountProgress progress(file, output);
    progress.Start(30);
    for (int n = 1; n <= 30; ++n) progress.Update(n);
    progress.End();
    const std::string text = Written(file);
    std::fclose(file);
    if (output == ProgressOutput::Terminal) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 31) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    } else {
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;  // 0%, 10% .. 100%
      EXPECT_NE(text.find("[###############               ]  50% (15/30)\n"), std::string::npos) << text;
      EXPECT_NE(text.find("[##############################] 100% (30/30)\n"), std::string::npos) << text;
    }
  }
}

}  // namespace zr::tool
