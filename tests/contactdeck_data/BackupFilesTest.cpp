/*
 * Checks making the backup folder, seeding its CSV files, naming dated copies, and recording an
 * overwrite that did not finish. The naming and text functions are called directly with fixed
 * input, while CEditorContext works on a real temporary folder. That folder is all that two
 * contexts share here, which is how one reads a record the other wrote. A context with no folder
 * set falls back to the user data folder.
 */
#include "contactdeck/base/Paths.h"
#include "contactdeck/data/BackupFiles.h"
#include "contactdeck/data/EditorContext.h"
#include "platform/codepage/CodePage.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

#include <set>

namespace zr::contactdeck {
namespace {

using testfiles::Exists;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

TEST(MakeDirectoryPathTest, CreatesEveryMissingLevel) {
  TempDir dir;
  // The result converts to true on failure, so EXPECT_FALSE means success. The doubled and the
  // trailing slash must not count as levels of their own.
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
  // Neither level exists yet. Once the paths have been asked for, the folder must be there, so
  // that a caller can write to them directly.
  context.SetBackupFolderDir(dir.File("deep/backup"));
  EXPECT_EQ(context.GetBackupAddrBookPath(), WideFromNativePath(dir.File("deep/backup/backup_addrbook.csv")));
  EXPECT_EQ(context.GetBackupGroupsPath(), WideFromNativePath(dir.File("deep/backup/backup_groups.csv")));
  EXPECT_TRUE(Exists(dir.File("deep/backup")));
}

TEST(BackupPathTest, EmptySettingUsesTheUserDataFolder) {
  TempDir dir;
  // With no folder set, the path falls under XDG_DATA_HOME, so the variable points into the
  // temporary folder to keep the test out of real user data.
  testfiles::ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
  CEditorContext context;
  EXPECT_EQ(context.GetBackupAddrBookPath(), WideFromNativePath(dir.File("ContactDeck/backup_addrbook.csv")));
  EXPECT_TRUE(Exists(dir.File("ContactDeck")));
}

// std::tm counts years from 1900 and months from 0, so 2027 and 1 are stored as 127 and 0.
// Weekday, day of year and the daylight flag stay 0.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

struct DatedNameCase {
  std::u16string fixed;
  std::tm time;
  int copy;
  std::u16string dated;
};

// The time goes before the last dot, so my.backup.csv keeps its first dot, and a name without a
// dot gets the time at its end. Copy 1 adds no number; from 2 on the number follows the time.
TEST(DatedBackupNameTest, PutsTheLocalTimeBeforeTheExtension) {
  const DatedNameCase cases[] = {
      {u"backup_addrbook.csv", Time(2027, 1, 4, 15, 30, 12), 1, u"backup_addrbook-20270104-153012.csv"},
      {u"backup_groups.csv", Time(2027, 12, 31, 0, 0, 5), 1, u"backup_groups-20271231-000005.csv"},
      {u"backup_groups.csv", Time(2027, 12, 31, 0, 0, 5), 3, u"backup_groups-20271231-000005-3.csv"},
      {u"backup", Time(2027, 1, 4, 9, 8, 7), 1, u"backup-20270104-090807"},
      {u"my.backup.csv", Time(2027, 1, 4, 9, 8, 7), 2, u"my.backup-20270104-090807-2.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DatedBackupName(c.fixed, c.time, c.copy), c.dated) << platform::Utf16ToUtf8(c.dated);
}

// Two backups within one second (a retry at once) must not share a name:
// the second would replace the only copy of the phone's earlier list.
TEST(DatedBackupNameTest, ATakenNameGetsTheNextCopyNumber) {
  // Copy 1 (no number) and copy 2 are both taken, so the search arrives at 3. One second later the
  // stamp differs and the plain name is free.
  const std::set<std::u16string> taken = {u"/b/backup_addrbook-20270104-153012.csv",
                                          u"/b/backup_addrbook-20270104-153012-2.csv"};
  const auto exists = [&](const std::u16string& path) { return taken.count(path) > 0; };
  EXPECT_EQ(FreeDatedBackupPath(u"/b/backup_addrbook.csv", Time(2027, 1, 4, 15, 30, 12), exists),
            u"/b/backup_addrbook-20270104-153012-3.csv");
  EXPECT_EQ(FreeDatedBackupPath(u"/b/backup_addrbook.csv", Time(2027, 1, 4, 15, 30, 13), exists),
            u"/b/backup_addrbook-20270104-153013.csv");
}

TEST(DatedBackupPathTest, NamesAFreeFileInTheBackupFolder) {
  TempDir dir;
  CEditorContext context;
  context.SetBackupFolderDir(dir.Path());
  const std::u16string first = context.DatedBackupPath(context.GetBackupAddrBookPath());
  EXPECT_EQ(first.rfind(WideFromNativePath(dir.File("backup_addrbook-")), 0), 0u) << NativePathFromWide(first);
  WriteBytes(NativePathFromWide(first), "taken");
  // Holds even if the clock has moved on: within the same second the name gets a copy number,
  // later it gets another time.
  EXPECT_NE(context.DatedBackupPath(context.GetBackupAddrBookPath()), first);
}

TEST(IncompleteOverwriteTest, RecordFileRoundTripsAndIgnoresOtherLines) {
  const IncompleteOverwrite record{u"/b/backup_addrbook-20270104-153012.csv", u"/b/ü/backup_groups-1.csv"};
  EXPECT_EQ(ParseIncompleteOverwrite(FormatIncompleteOverwrite(record)), record);
  // Keys may come in either order, and lines may end in CRLF or LF. An empty value leaves its path
  // empty, and lines without a known key are skipped, even with bytes that are not UTF-8.
  EXPECT_EQ(ParseIncompleteOverwrite("groups=/g.csv\r\nnonsense\naddrbook=\n\x01\xff"),
            (IncompleteOverwrite{u"", u"/g.csv"}));
  EXPECT_FALSE(ParseIncompleteOverwrite("").Any());
}

TEST(IncompleteOverwriteTest, ContextKeepsTheRecordInTheBackupFolderAndDropsItWhenEmpty) {
  TempDir dir;
  CEditorContext context;
  context.SetBackupFolderDir(dir.Path());
  EXPECT_FALSE(context.GetIncompleteOverwrite().Any());
  const IncompleteOverwrite record{u"/b/backup_addrbook-20270104-153012.csv", u""};
  ASSERT_TRUE(context.SetIncompleteOverwrite(record));
  // Another program (zrtool, ContactDeck started again) sees it.
  CEditorContext other;
  other.SetBackupFolderDir(dir.Path());
  EXPECT_EQ(other.GetIncompleteOverwrite(), record);
  ASSERT_TRUE(other.SetIncompleteOverwrite({}));
  EXPECT_FALSE(Exists(dir.File("overwrite_incomplete.txt")));
  EXPECT_TRUE(context.SetIncompleteOverwrite({}));  // nothing to remove
}

TEST(IncompleteOverwriteTest, TextNamesTheListsAndTheirBackups) {
  // The second argument picks Japanese. Each path that is set adds its list to the sentences and
  // its own line at the end.
  const IncompleteOverwrite contacts{u"/b/a-1.csv", u""};
  const IncompleteOverwrite both{u"/b/a-1.csv", u"/b/g-1.csv"};
  EXPECT_EQ(IncompleteOverwriteText(contacts, false),
            u"The AddrBook on the phone may be incomplete.\nThe phone's earlier AddrBook is kept in:\n/b/a-1.csv");
  EXPECT_EQ(IncompleteOverwriteText(both, false),
            u"The AddrBook and the Groups on the phone may be incomplete.\nThe phone's earlier AddrBook and Groups "
            u"are kept in:\n/b/a-1.csv\n/b/g-1.csv");
  EXPECT_EQ(
      IncompleteOverwriteText({u"", u"/b/g-1.csv"}, true),
      u"電話機のグループが不完全な可能性があります。\n書き込み前のグループは以下のファイルに保存されています：\n/b/"
      u"g-1.csv");
  EXPECT_TRUE(IncompleteOverwriteText({}, false).empty());
}

}  // namespace
}  // namespace zr::contactdeck
