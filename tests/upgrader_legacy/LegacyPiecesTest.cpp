// The legacy path's pieces: bootloader commands, the sector table, the
// image's fields, the version comparison and the progress text.

#include "tests/upgrader_legacy/LegacyRig.h"
#include "upgrader/legacy/BootloaderCommand.h"
#include "upgrader/legacy/FlashSectors.h"
#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/legacy/LegacyVersionCheck.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

using testing::RecordingLegacyHost;
using testing::ScratchFile;

std::string Bytes(const BootloaderBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Each command is 16 bytes: the 8-byte signature, a zero byte, the code, a 2-byte value and a
// 4-byte address. The low byte comes first in value and address, so sector 258 = 0x0102 is sent as
// 02 01 and length 904 = 0x0388 as 88 03. The explicit length keeps the zero bytes in the expected
// strings.
TEST(BootloaderCommandTest, EncodesEachCommandLittleEndian) {
  struct Case {
    BootloaderCommand command;
    std::string bytes;
  };
  const Case cases[] = {
      {ReadCommand(0x200000), std::string("gcppvnkr\x00\xD2\x40\x00\x00\x00\x20\x00", 16)},
      {ReadCommand(0x200040), std::string("gcppvnkr\x00\xD2\x40\x00\x40\x00\x20\x00", 16)},
      {EraseCommand(3), std::string("gcppvnkr\x00\xE1\x03\x00\x00\x00\x00\x00", 16)},
      {EraseCommand(258), std::string("gcppvnkr\x00\xE1\x02\x01\x00\x00\x00\x00", 16)},
      {WriteCommand(0x800800, 2048), std::string("gcppvnkr\x00\xD1\x00\x08\x00\x08\x80\x00", 16)},
      {WriteCommand(0x801000, 904), std::string("gcppvnkr\x00\xD1\x88\x03\x00\x10\x80\x00", 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bytes(EncodeBootloaderCommand(c.command)), c.bytes);
    const auto decoded = DecodeBootloaderCommand(c.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->op, c.command.op);
    EXPECT_EQ(decoded->value, c.command.value);
    EXPECT_EQ(decoded->address, c.command.address);
  }
}

TEST(BootloaderCommandTest, RefusesWhatIsNoCommand) {
  // Each row spoils a valid read command in one place, so a row that decodes points to the check
  // that is gone.
  const std::string cases[] = {
      std::string("gcppvnkr\x00\xD2\x40\x00\x00\x00\x20", 15),      // short
      std::string("gcppvnkq\x00\xD2\x40\x00\x00\x00\x20\x00", 16),  // signature
      std::string("gcppvnkr\x01\xD2\x40\x00\x00\x00\x20\x00", 16),  // high code byte
      std::string("gcppvnkr\x00\xD3\x40\x00\x00\x00\x20\x00", 16),  // unknown code
  };
  for (const auto& bytes : cases) EXPECT_FALSE(DecodeBootloaderCommand(bytes));
}

TEST(FlashSectorsTest, TableAndTheLastSectorOfAnImage) {
  EXPECT_EQ(FlashSectorAt(0).start, 0x0u);
  EXPECT_EQ(FlashSectorAt(3).start, 0x18000u);
  EXPECT_EQ(FlashSectorAt(3).size, 0x8000u);
  EXPECT_EQ(FlashSectorAt(4).start, 0x20000u);
  EXPECT_EQ(FlashSectorAt(4).size, 0x20000u);
  // From sector 4 on, these values fit a start of (n - 3) * 0x20000: 255 * 0x20000 = 0x1FE0000 for
  // sector 258.
  EXPECT_EQ(FlashSectorAt(258).start, 0x1FE0000u);
  // The result is the sector that holds the offset equal to the size, one past the last byte. An
  // image of 0x18000 bytes ends in sector 2 but gives 3, while 0x17FFF gives 2. At 0x2000000 that
  // offset is past the last sector, and the result stays at 258.
  struct Case {
    std::uint64_t size;
    int last;
  };
  // clang-format off
  const Case cases[] = {
      {5000, 0},
      {0x17FFF, 2},
      {0x18000, 3},
      {0x1FFFF, 3},
      {0x20000, 4},
      {0x40000, 5},
      {0x1FFFFFF, 258},
      {0x2000000, 258},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(LastSectorToErase(c.size), c.last) << c.size;
}

std::vector<std::uint8_t> Image(const tool::LegacyImageSpec& spec) { return tool::MakeLegacyImage(spec); }

TEST(LegacyImageTest, FieldsOfTheVersionBlockAndTheBootHeader) {
  auto spec = testing::TestImage(0x19000);
  // Moved away from its usual 0x100 to show that the block is searched for, not read at a fixed
  // place.
  spec.versionAt = 0x300;
  const LegacyImage image = ParseLegacyImage(Image(spec));
  ASSERT_TRUE(image.compatible);
  EXPECT_EQ(image.VersionText(), "ZR_1.23_R0_KQ");
  EXPECT_EQ(std::string(image.release1.begin(), image.release1.end()), "2009-03-01A");
  EXPECT_EQ(std::string(image.release2.begin(), image.release2.end()), "B0000123");
  EXPECT_EQ(image.NvTagPrefix(), "NV_VER0105");
  EXPECT_EQ(std::string(image.bootHeader.begin(), image.bootHeader.end()), std::string("DW_VER1.00\0", 11));
  // The size 0x19000 lies between 0x18000 and 0x20000, the range of sector 3.
  EXPECT_EQ(image.lastSector, 3);
}

TEST(LegacyImageTest, WhereTheVersionBlockIsDecidesCompatibility) {
  struct Case {
    const char* name;
    std::size_t size;
    // The block is 51 bytes long, counted from that space. At size - 51 it just fits; at size - 40
    // its last 11 bytes are missing and the image is refused.
    std::size_t blockAt;  // the space of " ZR_"
    bool compatible;
  };
  const Case cases[] = {
      {"early block", 0x19000, 0x100, true},
      {"block ending at the last byte", 0x19000, 0x19000 - 51, true},
      {"block cut off by the end", 0x19000, 0x19000 - 40, false},
      {"block in the last ten bytes", 0x19000, 0x19000 - 10, false},
      // No software after the boot area (nor a whole boot area).
      {"short image without a boot header", 5000, 0x100, false},
      {"image of the boot area alone", 0x18000, 0x100, false},
      {"image one byte longer than the boot area", 0x18001, 0x100, true},
  };
  for (const auto& c : cases) {
    auto spec = testing::TestImage(c.size);
    // Zeros as filler, so that nothing there can pass for a version block.
    spec.fill = tool::ImageFill::Zero;
    auto bytes = Image(spec);
    // Guards the table itself: the block must end before the boot header at 0x8000 or start after
    // its 11 bytes, or moving it would overwrite the header and spoil the case.
    ASSERT_TRUE(c.blockAt + 51 <= 0x8000 || c.blockAt >= 0x8000 + 11) << c.name;
    // Move the block where the case wants it (what fits of it).
    std::vector<std::uint8_t> block(bytes.begin() + 0x100, bytes.begin() + 0x100 + 51);
    // Cleared after the copy is taken and before it is put back, because the first row puts the
    // block back at 0x100 itself.
    std::fill(bytes.begin() + 0x100, bytes.begin() + 0x100 + 51, 0);
    for (std::size_t i = 0; i < block.size() && c.blockAt + i < bytes.size(); ++i) bytes[c.blockAt + i] = block[i];
    EXPECT_EQ(ParseLegacyImage(bytes).compatible, c.compatible) << c.name;
  }
}

TEST(LegacyImageTest, TheFirstBlockWinsAndNoBlockIsIncompatible) {
  auto spec = testing::TestImage(0x19000);
  spec.fill = tool::ImageFill::Zero;
  auto bytes = Image(spec);
  const std::string later = " ZR_9.99_R0_XY";
  std::copy(later.begin(), later.end(), bytes.begin() + 0x2000);
  EXPECT_EQ(ParseLegacyImage(bytes).VersionText(), "ZR_1.23_R0_KQ");
  // The leading space belongs to what is searched for, so changing this one byte hides the block
  // although "ZR_1.23" is still there.
  bytes[0x100] = 'x';  // the first block's space: only the later one is left
  EXPECT_EQ(ParseLegacyImage(bytes).VersionText(), "ZR_9.99_R0_XY");
  bytes[0x2000] = 'x';
  EXPECT_FALSE(ParseLegacyImage(bytes).compatible);
}

TEST(LegacyImageTest, ReadingTheFile) {
  EXPECT_EQ(
      [] {
        LegacyImage image;
        return ReadLegacyImage("/nonexistent/ZR_none.bin", image);
      }(),
      LegacyImageRead::FileMissing);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    LegacyImageRead read;
    bool compatible;
  };
  auto noMarker = Image(testing::TestImage(0x19000));
  // One changed byte inside the marker is enough for NoMarker.
  noMarker[28] = 'a';
  const auto whole = Image(testing::TestImage(0x19000));
  // Reading and compatibility are separate results. A file cut before its version block is read
  // with Ok and is still not compatible, and an empty file counts as lacking the marker, not as
  // missing.
  const Case cases[] = {
      {"whole image", whole, LegacyImageRead::Ok, true},
      {"no marker", noMarker, LegacyImageRead::NoMarker, false},
      {"empty file", {}, LegacyImageRead::NoMarker, false},
      {"cut in the marker", {whole.begin(), whole.begin() + 40}, LegacyImageRead::NoMarker, false},
      {"cut before the version block", {whole.begin(), whole.begin() + 0x100}, LegacyImageRead::Ok, false},
  };
  for (const auto& c : cases) {
    ScratchFile file(c.bytes);
    LegacyImage image;
    EXPECT_EQ(ReadLegacyImage(file.path(), image), c.read) << c.name;
    EXPECT_EQ(image.compatible, c.compatible) << c.name;
  }
}

// The phone's answer as the simulator builds it.
std::string PhoneAnswer(const std::string& version, const std::string& release1 = "2009-03-01A",
                        const std::string& release2 = "B0000123", const std::string& boot = "DW_VER1.00") {
  sim::LegacyPhoneOptions options;
  options.version = version;
  options.release1 = release1;
  options.release2 = release2;
  options.bootHeader = boot;
  return sim::LegacyPhone(options).VersionAnswer();
}

TEST(LegacyVersionCheckTest, VerdictsOnTheImageZR_1_23_R0_KQ) {
  const LegacyImage image = ParseLegacyImage(Image(testing::TestImage(0x9000)));
  struct Case {
    const char* name;
    std::string answer;
    LegacyVerdict verdict;
  };
  // Major, tens digit and last digit are compared in turn against 1.23, and the first difference
  // decides: 0.99 proceeds because its major is lower, despite the higher digits behind it. A
  // lower tens digit in the phone gives a verdict of its own, NewerMinor. The code at the end can
  // overrule the numbers: an AT phone is foreign, and an XY phone proceeds even at 1.99. An answer
  // without a readable version proceeds.
  const Case cases[] = {
      {"same version and releases", PhoneAnswer("ZR_1.23_R0_KQ"), LegacyVerdict::SameSoftware},
      {"same version, other first release", PhoneAnswer("ZR_1.23_R0_KQ", "2009-03-02A"), LegacyVerdict::Proceed},
      {"same version, other second release", PhoneAnswer("ZR_1.23_R0_KQ", "2009-03-01A", "B0000124"),
       LegacyVerdict::Proceed},
      {"phone's major higher", PhoneAnswer("ZR_2.00_R0_KQ"), LegacyVerdict::LowerVersion},
      {"phone's minor higher", PhoneAnswer("ZR_1.33_R0_KQ"), LegacyVerdict::LowerVersion},
      {"phone's last digit higher", PhoneAnswer("ZR_1.24_R0_KQ"), LegacyVerdict::LowerVersion},
      {"phone's major lower, minor higher", PhoneAnswer("ZR_0.99_R0_KQ"), LegacyVerdict::Proceed},
      {"phone's minor lower", PhoneAnswer("ZR_1.13_R0_KQ"), LegacyVerdict::NewerMinor},
      {"phone's last digit lower", PhoneAnswer("ZR_1.22_R0_KQ"), LegacyVerdict::Proceed},
      {"phone of another maker", PhoneAnswer("ZR_1.22_R0_AT"), LegacyVerdict::ForeignSoftware},
      {"phone of another code", PhoneAnswer("ZR_1.99_R0_XY"), LegacyVerdict::Proceed},
      {"no ZR_ in the first 13 bytes", "\r\nOK\r\n" + std::string(60, 'x'), LegacyVerdict::Proceed},
      {"empty answer", "", LegacyVerdict::Proceed},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareLegacyVersions(image, c.answer).verdict, c.verdict) << c.name;
}

TEST(LegacyVersionCheckTest, KqPhoneTakesAnImageOfAnyCode) {
  auto spec = testing::TestImage(0x9000);
  // None of these images ends in KQ, and the numbers are then not held against them: 0.01 proceeds
  // although the phone has 1.22.
  for (const char* version : {"ZR_1.23_R0_XY", "ZR_1.23_R0_AT", "ZR_0.01_R0_JP"}) {
    spec.version = version;
    EXPECT_EQ(CompareLegacyVersions(ParseLegacyImage(Image(spec)), PhoneAnswer("ZR_1.22_R0_KQ")).verdict,
              LegacyVerdict::Proceed)
        << version;
  }
}

TEST(LegacyVersionCheckTest, BootHeaderAtAnswerOffset45) {
  const LegacyImage image = ParseLegacyImage(Image(testing::TestImage(0x9000)));
  EXPECT_FALSE(CompareLegacyVersions(image, PhoneAnswer("ZR_1.22_R0_KQ")).prefixDiffers);
  EXPECT_TRUE(CompareLegacyVersions(image, PhoneAnswer("ZR_1.22_R0_KQ", "2009-03-01A", "B0000123", "DW_VER1.01"))
                  .prefixDiffers);
  // Bytes the phone did not send are no other boot header: a phone in its
  // bootloader answers nothing, "ERROR", or less.
  const std::string answers[] = {"", "\r\nERROR\r\n", PhoneAnswer("ZR_1.22_R0_KQ").substr(0, 54)};
  for (const auto& answer : answers) EXPECT_FALSE(CompareLegacyVersions(image, answer).prefixDiffers) << answer;
  // With 55 bytes the header is whole, and its last character, 1 instead of 0, now counts as a
  // difference.
  EXPECT_TRUE(
      CompareLegacyVersions(image, PhoneAnswer("ZR_1.22_R0_KQ", "2009-03-01A", "B0000123", "DW_VER1.01").substr(0, 55))
          .prefixDiffers);
}

TEST(LegacyProgressTest, TextOfEachPhaseAndOnlyOnChange) {
  // The percentage is padded to three places, so the text keeps its length from 0 to 100.
  EXPECT_EQ(LegacyProgressText(LegacyPhase::Erase, 5), u"Erasing current version...    (1/2) (  5%)");
  EXPECT_EQ(LegacyProgressText(LegacyPhase::Write, 100), u"Upgrading MMI...    (2/2) (100%)");
  RecordingLegacyHost host;
  LegacyProgress progress(host);
  progress.Begin(LegacyPhase::Write);
  progress.Update(1, 300);  // still 0%
  progress.Update(3, 300);
  progress.Update(3, 300);
  progress.Update(300, 300);
  // Begin reports the 0 itself. 1 of 300 is still 0% and adds nothing, 3 of 300 gives 1, its
  // repeat is dropped, and 300 of 300 gives 100: five calls, three entries.
  EXPECT_EQ(host.progress, (std::vector<int>{0, 1, 100}));
  EXPECT_EQ(host.statuses.back(), u"Upgrading MMI...    (2/2) (100%)");
}

}  // namespace
}  // namespace zr::upgrader
