#include "contactdeck/base/Paths.h"
#include "contactdeck/data/EditorContext.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using testfiles::Exists;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

TEST(MakeDirectoryPathTest, CreatesEveryMissingLevel) {
  TempDir dir;
  EXPECT_FALSE(MakeDirectoryPath(WideFromNativePath(dir.File("a/b//c/"))));
  EXPECT_TRUE(Exists(dir.File("a/b/c")));
  EXPECT_FALSE(MakeDirectoryPath(WideFromNativePath(dir.File("a/b"))));  // already there
  WriteBytes(dir.File("file"), "x");
  EXPECT_TRUE(MakeDirectoryPath(WideFromNativePath(dir.File("file/sub"))));
  EXPECT_TRUE(MakeDirectoryPath(u""));
}

TEST(EnsureBackupFilesTest, CreatesMissingFilesWithTheirHeaderOnly) {
  TempDir dir;
  WriteBytes(dir.File("backup_groups.csv"), "kept");
  EnsureBackupFiles(WideFromNativePath(dir.Path()));
  EXPECT_EQ(ReadBytes(dir.File("backup_addrbook.csv")),
            "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n");
  EXPECT_EQ(ReadBytes(dir.File("backup_groups.csv")), "kept");
  TempDir other;
  EnsureBackupFiles(WideFromNativePath(other.Path()));
  EXPECT_EQ(ReadBytes(other.File("backup_groups.csv")), "Index,Name,Ringtone\r\n");
}

TEST(BackupPathTest, CreatesTheFolderAndJoinsTheNames) {
  TempDir dir;
  CEditorContext context;
  context.SetBackupFolderDir(dir.File("deep/backup"));
  EXPECT_EQ(context.GetBackupAddrBookPath(), WideFromNativePath(dir.File("deep/backup/backup_addrbook.csv")));
  EXPECT_EQ(context.GetBackupGroupsPath(), WideFromNativePath(dir.File("deep/backup/backup_groups.csv")));
  EXPECT_TRUE(Exists(dir.File("deep/backup")));
}

TEST(BackupPathTest, EmptySettingUsesTheUserDataFolder) {
  TempDir dir;
  testfiles::ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
  CEditorContext context;
  EXPECT_EQ(context.GetBackupAddrBookPath(), WideFromNativePath(dir.File("ContactDeck/backup_addrbook.csv")));
  EXPECT_TRUE(Exists(dir.File("ContactDeck")));
}

}  // namespace
}  // namespace zr::contactdeck
