#include "upgrader/device/FirmwareImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/mkimage/ZipWriter.h"

namespace zr::upgrader {
namespace {

namespace fs = std::filesystem;
using test::RecordingReporter;
using test::ScratchFolder;
using tool::DemoImageSpec;
using tool::ImageSpec;
using tool::MakeImage;
using tool::ZipEntry;

// The closing text of most refusals. A specific text may come before it, so the order in the
// expected lists matters.
constexpr int kGeneral = kTextIncompatibleBinary;

class FirmwareImageTest : public ::testing::Test {
  // Public: the parameter tables build their files through the fixture.
 public:
  std::string Plain(const std::string& name, const ImageSpec& spec = DemoImageSpec(64 * 1024)) {
    return scratch.Write(name, MakeImage(spec));
  }
  static ZipEntry Entry(const std::string& name, std::vector<std::uint8_t> data) {
    ZipEntry entry;
    entry.name = name;
    entry.data = std::move(data);
    return entry;
  }
  static ZipEntry ImageEntry(const std::string& name, const ImageSpec& spec = DemoImageSpec(64 * 1024)) {
    return Entry(name, MakeImage(spec));
  }
  std::string Zip(const std::string& name, const std::vector<ZipEntry>& entries) {
    const std::string path = (scratch.Root() / name).string();
    EXPECT_TRUE(tool::WriteZip(path, entries));
    return path;
  }
  bool Prepare(const std::string& path, ImageOptions options = {}) {
    image.SetPath(path);
    return image.PrepareImage(options, reporter);
  }
  bool Load(const std::string& path, ImageOptions options = {}) {
    image.SetPath(path);
    return image.LoadImage(options, reporter);
  }

  ScratchFolder scratch;
  RecordingReporter reporter;
  FirmwareImage image;
};

// The full path for a good file. 200000 bytes at 65536 per segment is a little over three, hence 4
// segments, while size and Bytes() keep the exact length without padding.
TEST_F(FirmwareImageTest, PlainImageIsLoadedAndParsed) {
  const auto path = Plain("image.bin", DemoImageSpec(200000));
  ASSERT_TRUE(Prepare(path));
  EXPECT_FALSE(image.IsLegacy());
  ASSERT_TRUE(Load(path));
  const auto& loaded = image.Image();
  EXPECT_EQ(loaded.size, 200000u);
  EXPECT_EQ(loaded.segments, 4u);
  EXPECT_EQ(loaded.Bytes().size(), 200000u);
  EXPECT_EQ(loaded.strings.boot, "SA0A1234567 V1.2.3");
  EXPECT_TRUE(loaded.bsp.valid);
  EXPECT_TRUE(loaded.stack.valid);
  EXPECT_EQ(loaded.stack.stack_type, 2);
  EXPECT_TRUE(loaded.mmi.valid);
  EXPECT_EQ(loaded.mmi.minor, 15);
  EXPECT_EQ(loaded.nvVersion, "0105");
  EXPECT_TRUE(reporter.texts.empty());
  EXPECT_TRUE(reporter.failures.empty());
  EXPECT_EQ(reporter.log.front().text, "Open Btn press\n");
  // The spelling in these log lines is part of the expected output; correcting it here alone would
  // break the match.
  EXPECT_TRUE(reporter.Logged("bianry MMI version check parse bsp ver : pass\n"));
  EXPECT_TRUE(reporter.Logged("bianry MMI NV version check parse bsp ver : pass\n"));
  EXPECT_TRUE(reporter.Logged("bianry check parse bsp ver : pass\n"));
  EXPECT_EQ(reporter.log.back().text, "Astrova_ZR Stack S/W Image loaded\n");

  // Release empties the image by hand; a later test covers the emptying that comes with a new
  // choice.
  image.Release();
  EXPECT_TRUE(image.Image().Empty());
}

// Only the boot and stack strings are required. Without the MMI and NV strings the load still
// succeeds, and their absence shows in the flags and in two log lines ending in fail.
TEST_F(FirmwareImageTest, MissingMmiAndNvDoNotRefuse) {
  auto spec = DemoImageSpec(4096);
  spec.mmi.reset();
  spec.nv.reset();
  ASSERT_TRUE(Load(Plain("image.bin", spec)));
  EXPECT_FALSE(image.Image().mmi.valid);
  EXPECT_FALSE(image.Image().nvFound);
  EXPECT_TRUE(reporter.Logged("bianry MMI version check parse bsp ver : fail\n"));
  EXPECT_TRUE(reporter.Logged("bianry MMI NV version check parse bsp ver : fail\n"));
}

// The same file is tried twice: a boot string starting with S90 is refused by default and accepted
// with the downgrade option. The texts are cleared in between so that the second check sees only
// the second attempt.
TEST_F(FirmwareImageTest, DowngradeOptionWidensTheBootStandard) {
  auto spec = DemoImageSpec(4096);
  spec.boot = "S90A1234567 V1.2.3";
  const auto path = Plain("image.bin", spec);
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{IDS_WRONG_BSP_VER, kGeneral}));
  reporter.texts.clear();
  EXPECT_TRUE(Load(path, {.downgrade = true}));
  EXPECT_TRUE(reporter.texts.empty());
}

// One information text holds all three versions and replaces the closing log line of a normal
// load. The comparison is exact, including the space after the stack version.
TEST_F(FirmwareImageTest, DevelopmentModeShowsTheVersionsInstead) {
  ASSERT_TRUE(Load(Plain("image.bin"), {.developmentMode = true}));
  ASSERT_EQ(reporter.information.size(), 1u);
  EXPECT_EQ(reporter.information[0],
            " <<< Binary Version Information >>>\n\n MMI Ver: ZRM_v2.15_ML_KQ\n\n Stack Ver : "
            "ZR_SOC_TYPE_QTA_NORMAL_V3.1.7 \n\n Boot Ver : SA0A1234567 V1.2.3");
  EXPECT_FALSE(reporter.Logged("Astrova_ZR Stack S/W Image loaded\n"));
}

// Every refusal of a plain file: its own text, then the general one, and the
// log line that comes with it.
struct PlainRefusal {
  const char* name;
  // A function rather than a finished path: the table is built before any fixture exists, and the
  // file needs the scratch folder of the running test.
  std::function<std::string(FirmwareImageTest&)> make;
  ImageOptions options;
  // Compared as a whole, so an extra, missing or reordered text fails the case.
  std::vector<int> texts;
  std::string logLine;
};

// The public base lets a case's make function receive the running test as a FirmwareImageTest and
// use its helpers.
class PlainRefusalTest : public FirmwareImageTest, public ::testing::WithParamInterface<PlainRefusal> {};

// Besides the texts and the log line of the case, each refusal must end with the same last log
// line, leave no image behind and stay out of the failure routine, which is kept for extraction
// errors.
TEST_P(PlainRefusalTest, EndsInItsTexts) {
  const auto& c = GetParam();
  const std::string path = c.make(*this);
  EXPECT_FALSE(Load(path, c.options));
  EXPECT_EQ(reporter.texts, c.texts);
  EXPECT_TRUE(reporter.Logged(c.logLine)) << c.logLine;
  EXPECT_EQ(reporter.log.back().text, "WM_USER_BTN_CTRLoccur\n");
  EXPECT_TRUE(image.Image().Empty());
  EXPECT_TRUE(reporter.failures.empty());
}

// Passing nullopt leaves the stack string out altogether, which is a different case from a string
// with the wrong beginning.
ImageSpec WithStack(std::optional<std::string> stack) {
  auto spec = DemoImageSpec(4096);
  spec.stack = std::move(stack);
  return spec;
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. ForeignStack shows where the logged delimiters come from: the string XY_SOC_TYPE
// starts with the bytes 58, 59 and 5f, and with no stack string all three are 00. In development
// mode a foreign stack gets the text for an unknown version instead of the one for a foreign
// binary.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainRefusalTest,
    ::testing::Values(PlainRefusal{"Missing",
                                   [](auto& t) { return (t.scratch.Root() / "nothing.bin").string(); },
                                   {},
                                   {IDS_FILE_OPEN_FAIL, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n"},
                      PlainRefusal{"Directory",
                                   [](auto& t) { return t.scratch.Root().string(); },
                                   {},
                                   {IDS_FILE_OPEN_FAIL, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n"},
                      PlainRefusal{"Empty",
                                   [](auto& t) { return t.scratch.Write("empty.bin", {}); },
                                   {},
                                   {IDS_WRONG_BSP_VER, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n"},
                      PlainRefusal{"TooShortForTheBootString",
                                   [](auto& t) {
                                     // The boot string stays in the spec, so this refusal comes
                                     // from the length of the image and not from a missing string.
                                     auto spec = DemoImageSpec(122);
                                     spec.stack.reset();
                                     spec.mmi.reset();
                                     spec.nv.reset();
                                     return t.Plain("short.bin", spec);
                                   },
                                   {},
                                   {IDS_WRONG_BSP_VER, kGeneral},
                                   "bianry check parse bsp ver : fail\n"},
                      PlainRefusal{"NoBootString",
                                   [](auto& t) {
                                     auto spec = DemoImageSpec(4096);
                                     spec.boot.reset();
                                     return t.Plain("image.bin", spec);
                                   },
                                   {},
                                   {IDS_WRONG_BSP_VER, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n"},
                      PlainRefusal{"ForeignStack",
                                   [](auto& t) { return t.Plain("image.bin", WithStack("XY_SOC_TYPE")); },
                                   {},
                                   {kTextNotZrMaxBinary, kGeneral},
                                   "Wrong Image loaded, Delimiter[0]=[58],Delimiter[1]=[59],Delimiter[2]=[5f],"},
                      PlainRefusal{"NoStack",
                                   [](auto& t) { return t.Plain("image.bin", WithStack(std::nullopt)); },
                                   {},
                                   {kTextNotZrMaxBinary, kGeneral},
                                   "Wrong Image loaded, Delimiter[0]=[00],Delimiter[1]=[00],Delimiter[2]=[00],"},
                      PlainRefusal{
                          "StackDoesNotParse",
                          [](auto& t) { return t.Plain("image.bin", WithStack("ZR_SOC_TYPE_XYZ_NORMAL_V1.0.0")); },
                          {},
                          {kTextBinaryVersionUnknown, kGeneral},
                          "failed to binary parsing - 1\n"},
                      PlainRefusal{"DevModeForeignStack",
                                   [](auto& t) { return t.Plain("image.bin", WithStack("XY")); },
                                   {.developmentMode = true},
                                   {kTextBinaryVersionUnknown, kGeneral},
                                   "failed to binary parsing - 1\n"},
                      PlainRefusal{"OneByteOverTheLimit",
                                   [](auto& t) {
                                     // The file starts as a valid image, which leaves its size as
                                     // the only reason to refuse it. SizeLimitBoundary covers the
                                     // other side, where exactly the limit passes.
                                     const auto path = t.Plain("big.bin");
                                     fs::resize_file(path, kImageSizeLimit + 1);
                                     return path;
                                   },
                                   {},
                                   {IDS_FILE_SIZE_BIG, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_SIZE_BIG occur\n"},
                      PlainRefusal{"FourGiB",
                                   [](auto& t) {
                                     // 0x100000000 is the first size whose low 32 bits are zero. A
                                     // size cut to 32 bits would look like an empty file and give
                                     // the boot text instead of the size text.
                                     const auto path = t.Plain("huge.bin");
                                     fs::resize_file(path, 0x100000000ull);
                                     return path;
                                   },
                                   {},
                                   {IDS_FILE_SIZE_BIG, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_SIZE_BIG occur\n"},
                      PlainRefusal{"TruncatedArchiveIsAPlainFile",
                                   [](auto& t) {
                                     // A zip keeps its directory at the end, so half the file has
                                     // lost it and is no longer recognised as an archive. It is
                                     // then judged as a plain image and fails on the boot string.
                                     const auto path = t.Zip("cut.zip", {t.ImageEntry("ZRM_v1.bin")});
                                     fs::resize_file(path, fs::file_size(path) / 2);
                                     return path;
                                   },
                                   {},
                                   {IDS_WRONG_BSP_VER, kGeneral},
                                   "WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking away all permissions makes opening fail for an ordinary user, with the same texts as a
// missing file.
TEST_F(FirmwareImageTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const auto path = Plain("locked.bin");
  fs::permissions(path, fs::perms::none);
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{IDS_FILE_OPEN_FAIL, kGeneral}));
}

TEST_F(FirmwareImageTest, SizeLimitBoundary) {
  // Exactly 54 MiB is accepted (a sparse file: the strings sit at the front).
  const auto path = Plain("limit.bin");
  // Growing the file keeps its valid front and fills the rest with zeros. 54 MiB divided by 64 KiB
  // gives the 864 segments expected below.
  fs::resize_file(path, kImageSizeLimit);
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(image.Image().size, kImageSizeLimit);
  EXPECT_EQ(image.Image().segments, 864u);
}

// The edges of the rounding: no bytes need no segment, 131072 is exactly two times 65536, and one
// byte more starts a third.
TEST_F(FirmwareImageTest, SegmentCountRoundsUp) {
  EXPECT_EQ(ImageSegmentCount(0), 0u);
  EXPECT_EQ(ImageSegmentCount(1), 1u);
  EXPECT_EQ(ImageSegmentCount(131072), 2u);
  EXPECT_EQ(ImageSegmentCount(131073), 3u);
}

TEST_F(FirmwareImageTest, ZippedImageEntries) {
  for (const char* name : {"ZRM_v2.15.bin", "SOCMX_2.15.bin", "dir/../ZRM_v2.bin", "/ZRM_v2.bin"}) {
    RecordingReporter local;
    FirmwareImage zipped;
    zipped.SetPath(Zip("image.zip", {ImageEntry(name)}));
    ASSERT_TRUE(zipped.PrepareImage({}, local)) << name;
    ASSERT_TRUE(zipped.LoadImage({}, local)) << name;
    EXPECT_EQ(zipped.Image().size, 64u * 1024) << name;
    EXPECT_TRUE(local.Logged("zipped bianry check parse bsp ver : pass\n"));
  }
}

// The two images differ in MMI string and in size, 4096 against 65536 bytes, so the checks show
// which one was loaded. The folder and the legacy entry must neither replace the image nor stop
// the load.
TEST_F(FirmwareImageTest, LastImageEntryWinsAndLegacyEntriesAreSkipped) {
  auto older = DemoImageSpec(4096);
  older.mmi = "ZRM_v1.0_ML_KQ";
  auto folder = Entry("folder/", {});
  folder.deflate = false;  // as archivers store folders: no data at all
  const auto path = Zip("two.zip", {ImageEntry("ZRM_v1.bin", older), folder, ImageEntry("ZRM_v2.bin"),
                                    Entry("ZR_old.stf", test::Bytes("legacy"))});
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(image.Image().strings.mmi, "ZRM_v2.15_ML_KQ");
  EXPECT_EQ(image.Image().size, 64u * 1024);
}

// One entry with an unknown name refuses the whole archive, even next to a good image, but only
// LoadImage objects to it. Its text stands alone, without the general one.
TEST_F(FirmwareImageTest, ForeignEntryIsRefusedAtStartOnly) {
  const auto path = Zip("readme.zip", {ImageEntry("ZRM_v2.bin"), Entry("readme.txt", test::Bytes("hello"))});
  EXPECT_TRUE(Prepare(path));
  EXPECT_TRUE(reporter.texts.empty());
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{kTextForeignEntryName}));
  EXPECT_TRUE(reporter.Logged("바이너리 이름이 ZR_ or ZRM_가 아님\n"));
  EXPECT_TRUE(image.Image().Empty());
}

// The entry holds four bytes and merely claims to be one byte over the limit, so the refusal rests
// on the declared size. Unlike the foreign name, this is already refused by PrepareImage, and the
// general text does not follow.
TEST_F(FirmwareImageTest, EntryDeclaringMoreThanTheLimit) {
  auto entry = Entry("ZRM_v2.bin", test::Bytes("tiny"));
  entry.deflate = false;
  entry.declaredSize = kImageSizeLimit + 1;
  const auto path = Zip("big.zip", {entry});
  EXPECT_FALSE(Prepare(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{IDS_FILE_SIZE_BIG}));
  EXPECT_TRUE(reporter.Logged("IDS_FILE_SIZE_BIG occur\n"));
  reporter.texts.clear();
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{IDS_FILE_SIZE_BIG}));
}

// A legacy entry does not count as an image for LoadImage, which reports just the general text.
TEST_F(FirmwareImageTest, ArchiveWithoutImageEntry) {
  const auto path = Zip("legacy.zip", {Entry("ZR_old.stf", test::Bytes("legacy image"))});
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.texts, (std::vector<int>{kGeneral}));
}

// The archive check has a refusal of its own: a bad boot string gives only the general text here,
// while a plain file gets the boot text before it.
TEST_F(FirmwareImageTest, ArchiveCheckOfTheBootString) {
  auto spec = DemoImageSpec(4096);
  spec.boot = "XA0A1234567 V1.2.3";
  EXPECT_FALSE(Load(Zip("bad.zip", {ImageEntry("ZRM_v1.bin", spec)})));
  EXPECT_EQ(reporter.texts, (std::vector<int>{kGeneral}));
  EXPECT_TRUE(reporter.Logged("zipped bianry check parse bsp ver : fail\n"));
}

TEST_F(FirmwareImageTest, ArchiveCheckOfAShortImageReadsOnlyItsBytes) {
  // 110 bytes: the check sees the boot string (the missing bytes read as
  // NUL) but the scan cannot reach offset 85.
  auto spec = DemoImageSpec(110);
  // Only the boot string is left in the spec. The image passes the archive check and is then
  // refused by the scan that plain files go through too, which is why both texts appear.
  spec.stack.reset();
  spec.mmi.reset();
  spec.nv.reset();
  EXPECT_FALSE(Load(Zip("short.zip", {ImageEntry("ZRM_v1.bin", spec)})));
  EXPECT_TRUE(reporter.Logged("zipped bianry check parse bsp ver : pass\n"));
  EXPECT_EQ(reporter.texts, (std::vector<int>{IDS_WRONG_BSP_VER, kGeneral}));
}

// Entries that cannot be extracted end the attempt through the engine's
// failure routine with text 200, and nothing else is shown.
TEST_F(FirmwareImageTest, ImageEntriesThatCannotBeExtracted) {
  std::vector<ZipEntry> bad;
  bad.push_back(ImageEntry("ZRM_v1.bin"));
  bad.back().password = "secret";
  bad.push_back(ImageEntry("ZRM_v1.bin"));
  bad.back().declaredSize = 70000;
  bad.push_back(ImageEntry("ZRM_v1.bin"));
  bad.back().declaredCrc = 42;
  for (const auto& entry : bad) {
    RecordingReporter local;
    FirmwareImage zipped;
    zipped.SetPath(Zip("bad.zip", {entry}));
    EXPECT_FALSE(zipped.LoadImage({}, local));
    EXPECT_EQ(local.failures, (std::vector<int>{kTextExtractFailed}));
    EXPECT_TRUE(local.texts.empty());
    EXPECT_TRUE(zipped.Image().Empty());
  }
}

TEST_F(FirmwareImageTest, CorruptDeflateData) {
  auto spec = DemoImageSpec(64 * 1024);
  // Random content hardly compresses, so the entry stays far longer than the 260 bytes reached by
  // the overwrite below.
  spec.fill = tool::ImageFill::Random;
  const auto path = Zip("corrupt.zip", {ImageEntry("ZRM_v1.bin", spec)});
  // Overwrite the middle of the compressed data (after the local header).
  {
    // Opening for both reading and writing keeps the existing content; writing alone would empty
    // the archive. The block closes the file, and so flushes the junk, before the load.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(60);
    const std::string junk(200, '\x55');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_FALSE(Load(path));
  EXPECT_EQ(reporter.failures, (std::vector<int>{kTextExtractFailed}));
}

// The content is an ordinary valid image, so the name alone makes it legacy. The file is used
// where it lies, without a copy, and is refused with the general text once a phone was found.
TEST_F(FirmwareImageTest, PlainLegacyFile) {
  const auto path = Plain("ZR_old.stf");
  ASSERT_TRUE(Prepare(path));
  EXPECT_TRUE(image.IsLegacy());
  EXPECT_EQ(image.LegacyPath(), path);
  EXPECT_TRUE(reporter.Logged("old binary path = " + path));

  EXPECT_FALSE(Prepare(path, {.phoneFound = true}));
  EXPECT_EQ(reporter.texts, (std::vector<int>{kGeneral}));
  EXPECT_TRUE(reporter.Logged("WM_USER_BTN_CTRLoccur\n"));
}

TEST_F(FirmwareImageTest, LegacyEntryIsExtractedIntoATimeStampedFolder) {
  const auto content = test::Bytes("legacy image contents");
  for (const char* stored : {"ZR_old.stf", "C:\\work\\..\\ZR_old.stf", "../../ZR_old.stf", "/tmp/../ZR_old.stf"}) {
    RecordingReporter local;
    FirmwareImage legacy;
    legacy.SetPath(Zip("legacy.zip", {Entry(stored, content)}));
    ASSERT_TRUE(legacy.PrepareImage({}, local)) << stored;
    EXPECT_TRUE(legacy.IsLegacy());
    const fs::path extracted(legacy.LegacyPath());
    EXPECT_EQ(extracted.filename(), "ZR_old.stf");
    EXPECT_EQ(extracted.parent_path().parent_path(), scratch.LegacyFolder());
    const std::string stamp = extracted.parent_path().filename().string();
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '_');
    std::ifstream in(extracted, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), content);
    EXPECT_EQ(scratch.LegacyFiles().size(), 1u);  // the earlier extraction was wiped
    EXPECT_EQ(fs::status(scratch.LegacyFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(local.failures.empty());
  }
}

// When a phone was found, an archive whose single entry is legacy is refused before anything is
// written. A second entry changes that, and the result is legacy even though the other entry is an
// image.
TEST_F(FirmwareImageTest, LegacyArchiveWhenAPhoneWasFound) {
  const auto single = Zip("single.zip", {Entry("ZR_old.stf", test::Bytes("x"))});
  EXPECT_FALSE(Prepare(single, {.phoneFound = true}));
  EXPECT_EQ(reporter.texts, (std::vector<int>{kGeneral}));
  EXPECT_TRUE(scratch.LegacyFiles().empty());

  // With more entries the legacy one is still extracted.
  const auto mixed = Zip("mixed.zip", {Entry("ZR_old.stf", test::Bytes("x")), ImageEntry("ZRM_v2.bin")});
  EXPECT_TRUE(Prepare(mixed, {.phoneFound = true}));
  EXPECT_TRUE(image.IsLegacy());
  EXPECT_EQ(scratch.LegacyFiles().size(), 1u);
}

// Stored names that would reach outside the extraction folder, and entries
// that must not become files: the attempt fails with text 200 and nothing is
// left anywhere.
TEST_F(FirmwareImageTest, LegacyEntriesThatCannotBeExtracted) {
  struct Case {
    const char* name;
    ZipEntry entry;
  };
  std::vector<Case> cases;
  cases.push_back({"subfolder", Entry("ZR_dir/evil", test::Bytes("x"))});
  cases.push_back({"backslash", Entry("ZR_dir\\evil", test::Bytes("x"))});
  cases.push_back({"symbolic link", Entry("ZR_link", test::Bytes("/etc/passwd"))});
  cases.back().entry.symlink = true;
  cases.push_back({"encrypted", Entry("ZR_secret", test::Bytes("x"))});
  cases.back().entry.password = "pw";
  cases.push_back({"declares fewer bytes", Entry("ZR_short", std::vector<std::uint8_t>(9000, 'x'))});
  cases.back().entry.declaredSize = 100;
  cases.push_back({"declares more bytes", Entry("ZR_long", std::vector<std::uint8_t>(9000, 'x'))});
  cases.back().entry.declaredSize = 20000;

  for (const auto& c : cases) {
    RecordingReporter local;
    FirmwareImage legacy;
    legacy.SetPath(Zip("evil.zip", {c.entry}));
    EXPECT_FALSE(legacy.PrepareImage({}, local)) << c.name;
    EXPECT_FALSE(legacy.IsLegacy()) << c.name;
    EXPECT_EQ(local.failures, (std::vector<int>{kTextExtractFailed})) << c.name;
    EXPECT_TRUE(scratch.LegacyFiles().empty()) << c.name;
    // Nothing escaped into the scratch folder or the temp directory.
    for (const auto& e : fs::recursive_directory_iterator(scratch.Root()))
      EXPECT_TRUE(e.path().extension() == ".zip" || e.is_directory()) << c.name << ": " << e.path();
  }
}

// Links are planted at two depths, one to a folder directly in the legacy folder and one to a file
// inside an old subfolder. Wiping must remove the links themselves and leave what they point to;
// the file in deep would show a wipe that went down through the folder link.
TEST_F(FirmwareImageTest, WipingTheFolderNeverFollowsLinks) {
  // A folder outside, reachable through links planted in the legacy folder.
  const fs::path outside = scratch.Root() / "outside";
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "keep.txt") << "keep";
  std::ofstream(outside / "deep" / "keep.txt") << "keep";
  fs::create_directories(scratch.LegacyFolder() / "old" / "nested");
  std::ofstream(scratch.LegacyFolder() / "old" / "nested" / "file") << "old";
  fs::create_directory_symlink(outside, scratch.LegacyFolder() / "dirlink");
  fs::create_symlink(outside / "keep.txt", scratch.LegacyFolder() / "old" / "filelink");

  ASSERT_TRUE(Prepare(Zip("legacy.zip", {Entry("ZR_new.stf", test::Bytes("new"))})));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "keep.txt"));
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.LegacyFolder() / "dirlink")));
  EXPECT_FALSE(fs::exists(scratch.LegacyFolder() / "old"));
  EXPECT_EQ(scratch.LegacyFiles().size(), 1u);
}

// Here the legacy folder itself is a link. The attempt must fail instead of wiping or extracting
// through it, and the count of one entry shows that nothing was removed from or added to the
// folder behind it.
TEST_F(FirmwareImageTest, LegacyFolderThatIsALinkIsNotATarget) {
  const fs::path elsewhere = scratch.Root() / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "precious") << "data";
  fs::create_directory_symlink(elsewhere, scratch.LegacyFolder());

  EXPECT_FALSE(Prepare(Zip("legacy.zip", {Entry("ZR_new.stf", test::Bytes("new"))})));
  EXPECT_EQ(reporter.failures, (std::vector<int>{kTextExtractFailed}));
  EXPECT_TRUE(fs::exists(elsewhere / "precious"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// Two ways to lose the old image: preparing another file, and a load that fails. The second
// matters because the image of an earlier choice must not remain after a refusal.
TEST_F(FirmwareImageTest, ANewChoiceFreesTheImage) {
  ASSERT_TRUE(Load(Plain("image.bin")));
  EXPECT_FALSE(image.Image().Empty());
  ASSERT_TRUE(Prepare(Plain("other.bin")));
  EXPECT_TRUE(image.Image().Empty());
  ASSERT_TRUE(Load(Plain("image.bin")));
  EXPECT_FALSE(Load(scratch.Root().string()));
  EXPECT_TRUE(image.Image().Empty());
}

// Both kinds of slash separate, a folder beginning with ZR_ does not make its files legacy, and
// the prefix is case-sensitive.
TEST(LegacyFileName, PartAfterTheLastSeparator) {
  EXPECT_TRUE(IsLegacyFileName("ZR_a.stf"));
  EXPECT_TRUE(IsLegacyFileName("/home/u/ZR_a.stf"));
  EXPECT_TRUE(IsLegacyFileName("C:\\images\\ZR_a.stf"));
  EXPECT_FALSE(IsLegacyFileName("/home/ZR_dir/a.stf"));
  EXPECT_FALSE(IsLegacyFileName("zr_a.stf"));
}

}  // namespace
}  // namespace zr::upgrader
