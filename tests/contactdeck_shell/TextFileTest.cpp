/*
 * Checks the line reader and the file writer beneath the text formats. Reading accepts CR LF or a
 * lone LF and caps the line length; writing turns each LF into CR LF. Failure to open shows as
 * false, without an exception.
 */
#include "contactdeck/base/TextFile.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace zr::contactdeck {
namespace {

// Reads until ReadLine() returns false. A line end at the very end of the input adds no empty
// line: "a\r\n\r\n" gives "a" and "", not three lines.
std::vector<std::string> Lines(const std::string& bytes, std::size_t limit = TextLineReader::kDefaultMaxLineBytes) {
  std::istringstream in(bytes);
  TextLineReader reader(in, limit);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

TEST(TextFileTest, ReadsCrLfAndLoneLfAsOneLineEnd) {
  EXPECT_EQ(Lines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Lines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  // A CR elsewhere is an ordinary byte; only the one before LF goes.
  EXPECT_EQ(Lines("a\rb\r\r\nc\r"), (std::vector<std::string>{"a\rb\r", "c\r"}));
  EXPECT_TRUE(Lines("").empty());
}

TEST(TextFileTest, OverlongLinesAreCutAndTheNextLineIsIntact) {
  // With a limit of 8, the first line keeps 8 of its 20 bytes and the other 12 are skipped up to
  // the line feed. The second has exactly 8, so its CR must not count as a ninth byte and mark the
  // line as cut.
  std::istringstream in(std::string(20, 'x') + "\r\n" + std::string(8, 'y') + "\r\nz");
  TextLineReader reader(in, 8);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(8, 'x'));
  EXPECT_TRUE(reader.LastLineTruncated());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(8, 'y'));  // exactly the limit, before CR LF
  EXPECT_FALSE(reader.LastLineTruncated());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "z");
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(TextFileTest, WritesLineFeedsAsCrLf) {
  testfiles::TempDir dir;
  const std::string path = dir.File("out.txt");
  ASSERT_TRUE(WriteTextFile(path, "a\nb\n\nc"));
  EXPECT_EQ(testfiles::ReadBytes(path), "a\r\nb\r\n\r\nc");
  EXPECT_FALSE(WriteTextFile(dir.File("missing/out.txt"), "a\n"));
}

TEST(TextFileTest, UnopenableFileReadsAsEmpty) {
  TextFileReader reader("/nonexistent/zr/file.csv");
  std::string line;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
}  // namespace zr::contactdeck
