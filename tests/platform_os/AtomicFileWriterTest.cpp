/*
 * Checks that a file is replaced whole or not at all: new content goes to a temporary beside the
 * target and takes the target's name only on commit. The fixture gives the tests a temporary
 * folder and a way to seed old content. They drive a writer through Open, Write and Commit, or use
 * the one-call WriteFileAtomically, then look at the target and often at what else lies in the
 * folder. That second look is what shows a temporary left behind, which the target's content would
 * not reveal.
 */
#include "platform/os/AtomicFileWriter.h"

#include "tests/support/TempDeviceDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zr::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as it is, so comparisons are byte for byte. A file that can't be opened
// reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in the folder besides `keep`.
int OtherEntries(const fs::path& folder, const fs::path& keep) {
  // The iterator does not descend into subfolders, so a folder counts as one entry whatever it
  // holds.
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path() != keep) ++count;
  return count;
}

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  zr::testing::TempDeviceDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path target_ = fs::path(dir_.path()) / "contacts.csv";

  // The unnamed stream closes at the end of the statement, so the content is in the file before a
  // writer opens it.
  void WriteOld() { std::ofstream(target_, std::ios::binary) << "previous\r\n"; }
};

TEST_F(AtomicFileWriterTest, CommitReplacesTheTargetAndLeavesNoTemporary) {
  WriteOld();
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target_.string()));
  ASSERT_TRUE(writer.Write("new "));
  // Until the commit, readers see the previous content.
  EXPECT_EQ(Read(target_), "previous\r\n");
  // The temporary has to share the target's folder because a rename can only replace a file
  // atomically within one file system.
  EXPECT_EQ(fs::path(writer.TemporaryPath()).parent_path(), target_.parent_path());
  ASSERT_TRUE(writer.Write("content"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(Read(target_), "new content");
  EXPECT_EQ(OtherEntries(dir_.path(), target_), 0);
}

TEST_F(AtomicFileWriterTest, AStoppedWriteLeavesThePreviousFileByteForByte) {
  WriteOld();
  {
    AtomicFileWriter abandoned;
    ASSERT_TRUE(abandoned.Open(target_.string()));
    ASSERT_TRUE(abandoned.Write("half a"));
    abandoned.Abandon();
    // Commit after Abandon must report failure, or a caller could take the old content for the
    // new.
    EXPECT_FALSE(abandoned.Commit());
  }
  {
    // This writer gets neither Commit nor Abandon, so its destructor alone has to remove the
    // temporary.
    AtomicFileWriter destroyed;
    ASSERT_TRUE(destroyed.Open(target_.string()));
    ASSERT_TRUE(destroyed.Write("half b"));
  }
  EXPECT_EQ(Read(target_), "previous\r\n");
  EXPECT_EQ(OtherEntries(dir_.path(), target_), 0);
}

TEST_F(AtomicFileWriterTest, AFailedRenameLeavesTheTargetAndNoTemporary) {
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target_.string()));
  ASSERT_TRUE(writer.Write("data"));
  // A folder takes the target's name before the commit: the rename fails.
  fs::create_directory(target_);
  // The file inside proves that the folder was left alone, not removed and made again.
  std::ofstream(target_ / "inside") << "kept";
  EXPECT_FALSE(writer.Commit());
  EXPECT_NE(writer.LastErrno(), 0);
  EXPECT_EQ(Read(target_ / "inside"), "kept");
  EXPECT_EQ(OtherEntries(dir_.path(), target_), 0);
}

TEST_F(AtomicFileWriterTest, OnlyARegularFileIsReplaced) {
  // Not even through a link: a pipe stays a pipe (as a device would).
  const fs::path pipe = fs::path(dir_.path()) / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = fs::path(dir_.path()) / "device.csv";
  fs::create_symlink(pipe, link);
  AtomicFileWriter writer;
  EXPECT_FALSE(writer.Open(link.string()));
  EXPECT_TRUE(fs::is_fifo(pipe));
  fs::create_directory(target_);
  // The same writer is used again after a refused Open. Neither refusal may leave a temporary,
  // which the count at the end confirms.
  EXPECT_FALSE(writer.Open(target_.string()));
  EXPECT_EQ(writer.LastErrno(), EISDIR);
  EXPECT_EQ(OtherEntries(dir_.path(), target_), 2);  // the pipe and the link
}

TEST_F(AtomicFileWriterTest, AMissingFolderFailsAtOpen) {
  AtomicFileWriter writer;
  EXPECT_FALSE(writer.Open((fs::path(dir_.path()) / "missing" / "file.csv").string()));
  // The calls after a failed Open fail too, so a caller that checks only Commit still learns of
  // it.
  EXPECT_FALSE(writer.Write("x"));
  EXPECT_FALSE(writer.Commit());
}

TEST_F(AtomicFileWriterTest, AReplacedFileKeepsItsPermissions) {
  WriteOld();
  // Mode 0640 differs from both the 0600 of mkstemp and the 0644 usual under a umask of 022, so
  // the check passes only if the old mode is carried over.
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteFileAtomically(target_.string(), "x"));
  EXPECT_EQ(fs::status(target_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFileWriterTest, ALinkKeepsPointingAtTheReplacedFile) {
  WriteOld();
  const fs::path link = fs::path(dir_.path()) / "link.csv";
  // Renaming onto the link's own name would turn it into a plain file, so the writer has to
  // replace what the link points at.
  fs::create_symlink(target_, link);
  ASSERT_TRUE(WriteFileAtomically(link.string(), "through the link"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target_), "through the link");
}

TEST_F(AtomicFileWriterTest, ReopeningDropsTheFirstContent) {
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target_.string()));
  ASSERT_TRUE(writer.Write("first"));
  // A second Open without a Commit starts afresh: the result is "second", not "firstsecond", and
  // the first temporary is gone as well.
  ASSERT_TRUE(writer.Open(target_.string()));
  ASSERT_TRUE(writer.Write("second"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(Read(target_), "second");
  EXPECT_EQ(OtherEntries(dir_.path(), target_), 0);
}

}  // namespace
}  // namespace zr::platform
