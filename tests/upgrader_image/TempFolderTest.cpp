/*
 * Checks the choice of temp directory, the rules for plain file names, and TempFolder on the real
 * file system. The tests that touch the disk create a ScratchFolder first; it points TMPDIR into
 * its own tree, so the names given to TempFolder::Recreate land there. Files and subfolders are
 * then made through the returned object, which refuses names that lead elsewhere.
 */
#include "platform/os/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"

namespace zr::platform {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, TempDirectoryFollowsTmpdir) {
  // Its destructor puts TMPDIR back, so the values set in this test do not reach others.
  upgrader::test::ScratchFolder scratch;
  EXPECT_EQ(TempDirectory(), scratch.Temp().string());
  ::setenv("TMPDIR", (scratch.Temp().string() + "//").c_str(), 1);
  // Trailing slashes are dropped; below, a relative or empty value falls back to /tmp.
  EXPECT_EQ(TempDirectory(), scratch.Temp().string());
  ::setenv("TMPDIR", "relative/dir", 1);
  EXPECT_EQ(TempDirectory(), "/tmp");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempDirectory(), "/tmp");
}

TEST(TempFolder, PlainNames) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  // The explicit length keeps the NUL inside the name; built from the bare literal, the view would
  // end after "a".
  EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
  // Two dots are refused only as the whole name, not as part of a longer one.
  for (const char* good : {"ZR_a.stf", "..a", "a..", "20240101_101010"}) EXPECT_TRUE(IsPlainFileName(good)) << good;
}

TEST(TempFolder, RecreateMakesAPrivateEmptyFolder) {
  upgrader::test::ScratchFolder scratch;
  const fs::path folder = scratch.Temp() / "work";
  // Leaves nested contents and wide open permissions behind, so Recreate has to both empty the
  // folder and narrow its mode.
  fs::create_directories(folder / "a" / "b");
  std::ofstream(folder / "a" / "b" / "f") << "x";
  fs::permissions(folder, fs::perms::all);

  std::string error;
  auto made = TempFolder::Recreate("work", &error);
  ASSERT_TRUE(made) << error;
  EXPECT_EQ(made->Path(), folder.string());
  EXPECT_TRUE(fs::is_empty(folder));
  // The mask leaves only the read, write and execute bits, which must be 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  auto sub = made->CreateSubfolder("20240102_030405", &error);
  ASSERT_TRUE(sub) << error;
  EXPECT_FALSE(made->CreateSubfolder("20240102_030405"));  // exists already
  EXPECT_FALSE(made->CreateSubfolder("../escape"));
  // CreateFile hands back a raw descriptor that the caller must close; a negative value means
  // failure.
  const int fd = sub->CreateFile("ZR_a.stf");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(fs::exists(folder / "20240102_030405" / "ZR_a.stf"));
  EXPECT_LT(sub->CreateFile("../ZR_b"), 0);
  // The subfolder still holds ZR_a.stf, so the removal has to take its contents along.
  EXPECT_TRUE(made->RemoveEntry("20240102_030405"));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(TempFolder, CreateFileNeverFollowsALink) {
  upgrader::test::ScratchFolder scratch;
  auto made = TempFolder::Recreate("work");
  ASSERT_TRUE(made);
  const fs::path target = scratch.Root() / "target";
  std::ofstream(target) << "keep";
  // The link leads out of the temp folder. Opening through it for writing could change the target,
  // so its text is read back afterwards.
  fs::create_symlink(target, scratch.Temp() / "work" / "ZR_a");
  EXPECT_LT(made->CreateFile("ZR_a"), 0);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  // A regular file of that name is replaced.
  std::ofstream(scratch.Temp() / "work" / "ZR_b") << "old contents";
  const int fd = made->CreateFile("ZR_b");
  ASSERT_GE(fd, 0);
  ::close(fd);
  // A size of zero shows that the old contents are gone and nothing was appended to them.
  EXPECT_EQ(fs::file_size(scratch.Temp() / "work" / "ZR_b"), 0u);
}

TEST(TempFolder, AFileOrLinkInItsPlaceIsAnError) {
  upgrader::test::ScratchFolder scratch;
  std::ofstream(scratch.Temp() / "file") << "x";
  std::string error;
  EXPECT_FALSE(TempFolder::Recreate("file", &error));
  EXPECT_FALSE(error.empty());

  // The link leads to a real folder, so a check that followed links would accept it.
  fs::create_directory(scratch.Root() / "real");
  fs::create_directory_symlink(scratch.Root() / "real", scratch.Temp() / "link");
  EXPECT_FALSE(TempFolder::Recreate("link"));
  EXPECT_FALSE(TempFolder::Recreate("../escape"));
}

TEST(TempFolder, SomeoneElsesFolderIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  upgrader::test::ScratchFolder scratch;
  const fs::path folder = scratch.Temp() / "theirs";
  fs::create_directory(folder);
  std::ofstream(folder / "their-file") << "x";
  // Once the folder belongs to another user, Recreate must refuse it before deleting anything,
  // which the surviving file proves.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(TempFolder::Recreate("theirs", &error));
  EXPECT_NE(error.find("not a folder of ours"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(folder / "their-file"));
}

TEST(TempFolder, TimeStampName) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 0 becomes "01"; each part is padded with
  // zeros.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(TimeStampName(t), "20240102_030405");
}

}  // namespace
}  // namespace zr::platform
