/*
 * Checks ScanImage, which finds version strings in the raw bytes of an image: the boot string at
 * offset 85, the others wherever their tag or prefix occurs. Each test builds a filler image,
 * places strings at chosen offsets and compares the returned fields, in some cases also the lines
 * logged on the way. The limits tested are the last examined offset, the longest string and the
 * end of the image. The final test compares the scan with a plain loop on generated images.
 */
#include "upgrader/device/ImageScan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "tests/support/NaiveScan.h"
#include "tools/mkimage/ImageMaker.h"

namespace zr::upgrader {
namespace {

using test::RecordingReporter;
using tool::ImageFill;
using tool::PutString;

// With ImageFill::Zero, a pattern copied in has NUL bytes behind it, so its string ends there.
std::vector<std::uint8_t> Filler(std::size_t size, ImageFill fill = ImageFill::Compressible) {
  std::vector<std::uint8_t> image(size);
  tool::FillBytes(image.data(), size, fill, 7);
  return image;
}

// Held as a std::string so that text can be appended with +.
const std::string kTag(kStackScanTag);

TEST(ImageScan, FindsEveryStringAndLogsThemInOffsetOrder) {
  auto image = Filler(4096);
  // The strings are placed out of offset order, so the order of the log lines has to come from the
  // scan.
  PutString(image, 85, "SA0A1234567 V1.2.3");
  PutString(image, 3000, "NV_VER0105");
  PutString(image, 2000, kTag + "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ");
  PutString(image, 1000, "ZRM_v2.15_ML_KQ");
  RecordingReporter log;
  const auto s = ScanImage(image, &log);
  EXPECT_EQ(s.boot, "SA0A1234567 V1.2.3");
  // The tag is cut off the result, while the trailing space is kept.
  EXPECT_EQ(s.stack, "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 ");
  EXPECT_EQ(s.mmi, "ZRM_v2.15_ML_KQ");
  EXPECT_EQ(s.nv, "NV_VER0105");
  ASSERT_EQ(log.log.size(), 4u);
  EXPECT_EQ(log.log[0].text, "@@Binary BSP ver : SA0A1234567 V1.2.3\n");
  // The labels differ from the field names: the mmi string is logged as "Binary ver", the stack
  // string as "Binary MMI ver".
  EXPECT_EQ(log.log[1].text, "@@Binary ver : ZRM_v2.15_ML_KQ\n");
  EXPECT_EQ(log.log[2].text, "@@Binary MMI ver : ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 \n");
  EXPECT_EQ(log.log[3].text, "@@Binary NV ver : NV_VER0105\n");
  for (const auto& line : log.log) EXPECT_EQ(line.colour, kColourRed);
}

TEST(ImageScan, LastOccurrenceWins) {
  auto image = Filler(8192, ImageFill::Random);
  PutString(image, 100, "ZRM_v1.0_ML_KQ");
  PutString(image, 5000, " SOCMX_2.0_ML_KQ");
  PutString(image, 200, kTag + "first");
  PutString(image, 6000, kTag + "second");
  PutString(image, 300, "NV_VER0001");
  PutString(image, 7000, "NV_VER0002");
  RecordingReporter log;
  const auto s = ScanImage(image, &log);
  // The two MMI prefixes share one field, so the later " SOCMX_" string replaces the "ZRM_v" one.
  // Its leading space belongs to the result.
  EXPECT_EQ(s.mmi, " SOCMX_2.0_ML_KQ");
  EXPECT_EQ(s.stack, "second");
  EXPECT_EQ(s.nv, "NV_VER0002");
  // Both matches are logged, although only the last one is returned.
  EXPECT_EQ(log.LinesStartingWith("@@Binary ver : ").size(), 2u);
}

TEST(ImageScan, OverlappingMatchesAreEachSeen) {
  auto image = Filler(1024, ImageFill::Zero);
  // "NV_VERNV_VER1": the second match starts inside the first string.
  PutString(image, 400, "NV_VERNV_VER1");
  const auto s = ScanImage(image);
  // The matches are at 400 and 406. A scan that jumped past the whole first string would return
  // "NV_VERNV_VER1" instead.
  EXPECT_EQ(s.nv, "NV_VER1");
}

TEST(ImageScan, StringsAreCutAtTheLimitAndAtTheImageEnd) {
  auto image = Filler(2048, ImageFill::Zero);
  std::memset(image.data() + 85, 'B', 400);                 // boot: no NUL for 400 bytes
  PutString(image, 1000, "ZRM_v" + std::string(300, '1'));  // MMI: no NUL for 305 bytes
  const auto s = ScanImage(image);
  EXPECT_EQ(s.boot.size(), kBootStringMax);
  EXPECT_EQ(s.mmi.size(), kVersionStringMax);

  // A stack tag at the last examined offset: its string runs to the end.
  auto tail = Filler(200, ImageFill::Zero);
  const std::size_t last = tail.size() - kScanWindow;
  std::memcpy(tail.data() + last, kStackScanTag, kStackScanTagSize);
  // The text begins 36 bytes after the start of the tag. With a window of 38, last is 162 and the
  // two letters are bytes 198 and 199, the end of the image.
  tail[last + 36] = 'X';
  tail[last + 37] = 'Y';
  EXPECT_EQ(ScanImage(tail).stack, "XY");
}

TEST(ImageScan, OffsetsPastSizeMinus38AreNotExamined) {
  // NV_VER at the last examined offset is found; one byte later is not.
  for (const std::size_t back : {38u, 37u}) {
    auto image = Filler(500, ImageFill::Zero);
    // In 500 bytes these are offsets 462 and 463. All six bytes fit in both cases, so only the
    // limit on examined offsets decides.
    std::memcpy(image.data() + image.size() - back, "NV_VER", 6);
    EXPECT_EQ(ScanImage(image).nv.empty(), back == 37u) << back;
  }
}

TEST(ImageScan, ShortImages) {
  // 37 bytes: nothing examined, even a string at offset 0.
  auto tiny = Filler(37, ImageFill::Zero);
  PutString(tiny, 0, "NV_VER0105");
  EXPECT_EQ(ScanImage(tiny).nv, "");
  tiny.push_back(0);  // 38 bytes: offset 0 is examined
  EXPECT_EQ(ScanImage(tiny).nv, "NV_VER0105");

  // The boot string needs offset 85 examined: at least 123 bytes.
  for (const std::size_t size : {122u, 123u}) {
    auto image = Filler(size, ImageFill::Zero);
    PutString(image, 85, "SA0A1234567 V1");
    RecordingReporter log;
    const auto s = ScanImage(image, &log);
    EXPECT_EQ(s.boot.empty(), size == 122u) << size;
    EXPECT_EQ(log.LinesStartingWith("@@Binary BSP ver").size(), size == 122u ? 0u : 1u);
  }
  // An empty image is shorter than the scan window and must simply give empty strings.
  EXPECT_EQ(ScanImage({}).boot, "");
}

TEST(ImageScan, BootStringRunningToTheEndStopsThere) {
  auto image = Filler(130, ImageFill::Zero);
  // 85 + 45 is 130, so no NUL follows and only the image's end can stop the string.
  std::memset(image.data() + 85, 'S', 45);
  EXPECT_EQ(ScanImage(image).boot, std::string(45, 'S'));
}

// Patterns dropped at random offsets (near block edges, overlapping, at the
// very end, cut short): the fast scan agrees with the plain loop.
TEST(ImageScan, AgreesWithThePlainLoop) {
  // Complete strings are mixed with mere beginnings of tags, which a fast scan might take for a
  // match or trip over.
  const std::string pieces[] = {kTag + "ZR_SOC_TYPE_QTA_NORMAL_V1.0.0",
                                "ZRM_v1.2_ML_KQ",
                                " SOCMX_3.4_GL",
                                "NV_VER0101",
                                "ZRM_",
                                " SOC",
                                "NV_VE",
                                kTag.substr(0, 30),
                                "A0",
                                "ZR",
                                " S",
                                "NV"};
  // The fixed seed gives the same images in every run, so a failing round can be repeated. The
  // shift drops the low bits, which are the least random in a generator of this kind.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int round = 0; round < 300; ++round) {
    // Sizes run from 38, the smallest with an examined offset, to 637.
    const std::size_t size = 38 + next() % 600;
    auto image = Filler(size, round % 2 ? ImageFill::Random : ImageFill::Zero);
    for (int n = 0; n < 6; ++n) {
      const auto& piece = pieces[next() % std::size(pieces)];
      const std::size_t at = next() % size;
      // A piece near the end is cut to what fits; at is below size, so at least one byte is
      // written. Later pieces may overwrite earlier ones.
      std::memcpy(image.data() + at, piece.data(), std::min(piece.size(), size - at));
    }
    const auto fast = ScanImage(image);
    const auto plain = test::NaiveScan(image);
    ASSERT_TRUE(test::SameStrings(fast, plain)) << "round " << round << " size " << size;
  }
}

}  // namespace
}  // namespace zr::upgrader
