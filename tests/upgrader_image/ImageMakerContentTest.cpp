// Images filled from real files (the benchmarks' realistic images): the
// files' bytes in turn, again from the first until full, the version strings
// on top, and a clear error for a file that cannot be read.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDeviceDir.h"
#include "tools/mkimage/ImageMaker.h"

namespace zr::tool {
namespace {

class ContentFiles : public ::testing::Test {
 protected:
  // Returns the full path, ready for a content list. The stream is a temporary, so it is flushed
  // and closed at the end of its statement, before anyone reads the file.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
  // The fixture is built anew for each test, so files do not carry over from one to the next.
  zr::testing::TempDeviceDir dir_;
};

TEST_F(ContentFiles, FilesFollowEachOtherAndRepeatUntilTheImageIsFull) {
  const std::string a = Write("a", "ABC");
  const std::string b = Write("b", "xy");
  const std::string empty = Write("empty", "");
  struct Case {
    std::vector<std::string> files;
    std::size_t size;
    std::string expected;
  };
  // For 12 bytes, "ABC" and "xy" give 5 per round: two rounds make 10, and "AB" of the third fills
  // the rest. Empty files add nothing and do not end the repetition.
  const Case cases[] = {
      {{a}, 2, "AB"},
      {{a, b}, 5, "ABCxy"},
      {{a, b}, 12, "ABCxyABCxyAB"},
      {{empty, b, empty}, 5, "xyxyx"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.size);
    FillFromFiles(bytes.data(), bytes.size(), c.files);
    EXPECT_EQ(Text(bytes), c.expected) << c.size;
  }
}

TEST_F(ContentFiles, VersionStringsGoOnTopOfTheContent) {
  ImageSpec spec = DemoImageSpec(4096);
  spec.fill = ImageFill::Files;
  // 1000 bytes go into 4096 four times, with 96 left over, so the last byte checked below comes
  // from a partial fifth round.
  spec.contentFiles = {Write("code", std::string(1000, '\x90'))};
  const auto image = MakeImage(spec);
  ASSERT_EQ(image.size(), 4096u);
  // The boot string sits at offset 85 and replaces the content there; the first and last bytes
  // still show the fill.
  EXPECT_EQ(Text(image).substr(85, spec.boot->size()), *spec.boot);
  EXPECT_EQ(image[4095], 0x90);
  EXPECT_EQ(image[0], 0x90);
}

TEST_F(ContentFiles, UnreadableOrEmptyContentIsRefused) {
  const std::string empty = Write("empty", "");
  // An empty file is fine beside others, as above, but alone it could never fill the image. The
  // last path is a folder, not a file.
  const std::vector<std::vector<std::string>> refused = {{}, {dir_.path() + "/missing"}, {empty}, {dir_.path()}};
  for (const auto& files : refused) {
    std::vector<std::uint8_t> bytes(16);
    EXPECT_THROW(FillFromFiles(bytes.data(), bytes.size(), files), std::invalid_argument)
        << (files.empty() ? "no file" : files[0]);
  }
  // Here the spec names no files, and the error has to come out through MakeImage as well.
  ImageSpec spec = DemoImageSpec(4096);
  spec.fill = ImageFill::Files;
  EXPECT_THROW(MakeImage(spec), std::invalid_argument) << "a fill from files without files";
}

}  // namespace
}  // namespace zr::tool
