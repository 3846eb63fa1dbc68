/*
 * Checks how zip entry names are cut and classified, and how an archive is opened and its entries
 * extracted. The name tests work on plain strings. The others put real files in a scratch folder
 * and open them with ImageArchive::Open, whose result tests false when the path is no archive.
 * ExtractCurrent takes no entry argument, so it is called inside the ForEachEntry callback, while
 * the visited entry is the current one.
 */
#include "upgrader/device/ImageArchive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "tools/mkimage/ZipWriter.h"

namespace zr::upgrader {
namespace {

// stored is the name as the archive holds it, effective the name expected after cutting.
struct NameCase {
  std::string stored;
  std::string effective;
};

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, FrontIsCutUntilNoRuleApplies) {
  EXPECT_EQ(EffectiveEntryName(GetParam().stored), GetParam().effective);
}

// Both separators count, and cutting goes on after each hit. "D:/x/../C:\ZR_a" loses its drive,
// its leading slash and everything through "/../", which leaves "C:\ZR_a" and then "ZR_a".
// "ZR_a/../../etc/passwd" stops at "../etc/passwd", because nothing stands before the remaining
// "..".
INSTANTIATE_TEST_SUITE_P(
    Rules, EntryNameTest,
    ::testing::Values(NameCase{"ZRM_v2.15.bin", "ZRM_v2.15.bin"}, NameCase{"C:ZR_a.stf", "ZR_a.stf"},
                      NameCase{"C:\\ZR_a.stf", "ZR_a.stf"}, NameCase{"/ZR_a.stf", "ZR_a.stf"},
                      NameCase{"//\\ZR_a.stf", "ZR_a.stf"}, NameCase{"dir/../ZR_a.stf", "ZR_a.stf"},
                      NameCase{"a\\..\\b/../ZR_a.stf", "ZR_a.stf"}, NameCase{"x\\../ZR_a", "ZR_a"},
                      NameCase{"x/..\\ZR_a", "ZR_a"},
                      NameCase{"../ZR_a", "../ZR_a"},  // no rule: ".." has no separator before
                      NameCase{"D:/x/../C:\\ZR_a", "ZR_a"}, NameCase{"ZR_a/../../etc/passwd", "../etc/passwd"},
                      NameCase{"folder/ZR_a", "folder/ZR_a"}, NameCase{"", ""}, NameCase{"C:", ""}));

// The match is case sensitive and needs the whole prefix: "ZRM_2.bin" lacks the v of "ZRM_v", and
// "zr_old.stf" is in lower case, so both are Foreign.
TEST(EntryKind, ByPrefix) {
  EXPECT_EQ(ClassifyEntryName("ZR_old.stf"), EntryKind::Legacy);
  EXPECT_EQ(ClassifyEntryName("SOCMX_1.bin"), EntryKind::Image);
  EXPECT_EQ(ClassifyEntryName("ZRM_v2.bin"), EntryKind::Image);
  EXPECT_EQ(ClassifyEntryName("ZRM_2.bin"), EntryKind::Foreign);
  EXPECT_EQ(ClassifyEntryName("zr_old.stf"), EntryKind::Foreign);
  EXPECT_EQ(ClassifyEntryName("readme.txt"), EntryKind::Foreign);
}

// Entries whose headers lie about them, or that must not be extracted: the
// reader refuses them and never writes past the buffer it was given.
TEST(ImageArchiveExtract, RefusesDishonestAndUnsupportedEntries) {
  test::ScratchFolder scratch;
  // The declared sizes below, 4000 and 6000, lie on either side of these 5000 bytes.
  const std::vector<std::uint8_t> data(5000, 'x');
  struct Case {
    const char* name;
    tool::ZipEntry entry;
  };
  std::vector<Case> cases;
  // Starts each case from the same entry and lets change alter only what the case is about, so a
  // refusal can be traced to that. The parameter is auto because every lambda has its own type.
  auto add = [&](const char* name, auto change) {
    tool::ZipEntry entry;
    entry.name = "ZRM_v1.bin";
    entry.data = data;
    change(entry);
    cases.push_back({name, entry});
  };
  add("deflated, declares fewer bytes", [](auto& e) { e.declaredSize = 4000; });
  add("deflated, declares more bytes", [](auto& e) { e.declaredSize = 6000; });
  add("stored, declares fewer bytes", [](auto& e) { e.deflate = false, e.declaredSize = 4000; });
  add("stored, declares more bytes", [](auto& e) { e.deflate = false, e.declaredSize = 6000; });
  add("wrong crc", [](auto& e) { e.declaredCrc = 1234; });
  add("encrypted", [](auto& e) { e.password = std::string("secret"); });
  add("symbolic link", [](auto& e) { e.symlink = true; });

  for (const auto& c : cases) {
    // The path is the same for every case; the archive of the previous round is destroyed at the
    // end of its loop body, before the file is written again.
    const std::string path = (scratch.Root() / "case.zip").string();
    ASSERT_TRUE(tool::WriteZip(path, {c.entry}));
    auto archive = ImageArchive::Open(path);
    // Opening has to succeed even for these entries: the refusal is expected from extraction, not
    // from Open.
    ASSERT_TRUE(archive) << c.name;
    (void)archive->ForEachEntry([&](const ArchiveEntry& entry) {  // each visit is judged
      // Exactly the declared size, with a guard zone behind it.
      std::vector<std::uint8_t> buffer(entry.uncompressedSize + 64, 0xA5);
      EXPECT_FALSE(archive->ExtractCurrent(std::span<std::uint8_t>(buffer.data(), entry.uncompressedSize))) << c.name;
      // The span ends where the guard zone starts. The data is 'x', never 0xA5, so a single byte
      // written too far would lower the count to 63.
      EXPECT_EQ(std::count(buffer.begin() + static_cast<std::ptrdiff_t>(entry.uncompressedSize), buffer.end(), 0xA5),
                64)
          << c.name;
      std::uint64_t streamed = 0;
      // The limit of 1 MiB is above every declared size, so it cannot be the reason for the
      // refusal.
      EXPECT_FALSE(archive->ExtractCurrent(1 << 20, [&](std::span<const std::uint8_t> piece) {
        streamed += piece.size();
        return true;
      })) << c.name;
      // Pieces may reach the callback before the entry is found bad, but together never more than
      // the declared size.
      EXPECT_LE(streamed, entry.uncompressedSize) << c.name;
      return true;
    });
  }
}

TEST(ImageArchiveExtract, HonestEntryAndStreamingLimit) {
  test::ScratchFolder scratch;
  tool::ZipEntry entry;
  entry.name = "ZRM_v1.bin";
  // The pattern repeats only every 256 bytes, so most lost or shifted bytes show up in the
  // comparison.
  for (int i = 0; i < 100000; ++i) entry.data.push_back(static_cast<std::uint8_t>(i * 7));
  const std::string path = (scratch.Root() / "ok.zip").string();
  ASSERT_TRUE(tool::WriteZip(path, {entry}));
  auto archive = ImageArchive::Open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->EntryCount(), 1u);
  (void)archive->ForEachEntry([&](const ArchiveEntry& e) {  // each visit is judged
    std::vector<std::uint8_t> out(e.uncompressedSize);
    // The same entry is extracted three times in this visit, so each call has to begin again at
    // the entry's first byte.
    EXPECT_TRUE(archive->ExtractCurrent(out));
    EXPECT_EQ(out, entry.data);
    std::size_t pieces = 0;
    EXPECT_TRUE(archive->ExtractCurrent(1 << 20, [&](std::span<const std::uint8_t> piece) {
      EXPECT_LE(piece.size(), 16u * 1024);
      ++pieces;
      return true;
    }));
    // 100000 bytes in pieces of at most 16384 make 6.1 pieces, hence at least 7.
    EXPECT_GE(pieces, 7u);
    // More than the limit is refused.
    EXPECT_FALSE(archive->ExtractCurrent(50000, [](auto) { return true; }));
    return true;
  });
}

// Covers a missing path, a folder, a file of zero bytes, and a file that begins with the zip local
// header signature but has no archive behind it.
TEST(ImageArchiveOpen, NonArchives) {
  test::ScratchFolder scratch;
  EXPECT_FALSE(ImageArchive::Open((scratch.Root() / "missing.zip").string()));
  EXPECT_FALSE(ImageArchive::Open(scratch.Root().string()));
  EXPECT_FALSE(ImageArchive::Open(scratch.Write("empty.zip", {})));
  EXPECT_FALSE(ImageArchive::Open(scratch.Write("plain.bin", test::Bytes("PK\x03\x04 not really"))));
}

}  // namespace
}  // namespace zr::upgrader
