// The transfer plan: the window's view of the request at each stage, and the
// backup that must be complete before anything is pushed.
#include "contactdeck/transfer/TransferPlan.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

// The first flag is for contacts, the second for groups.
constexpr TransferLists kContacts{true, false};
constexpr TransferLists kGroups{false, true};
constexpr TransferLists kBoth{true, true};

TEST(TransferPlan, OverwriteReadsAsTheWindowKnowsItAtEachStage) {
  TransferPlan plan = TransferPlan::Overwrite(kBoth);
  struct Seen {
    std::int32_t action;
    std::int32_t phase;
    PushKind push;
  };
  auto seen = [&] { return Seen{plan.ActionValue(), plan.PhaseValue(), plan.Push()}; };
  auto expect = [&](const char* stage, Seen want) {
    // Read afresh at each call, so every expectation sees the plan as the step before left it.
    const Seen got = seen();
    EXPECT_EQ(got.action, want.action) << stage;
    EXPECT_EQ(got.phase, want.phase) << stage;
    EXPECT_EQ(got.push, want.push) << stage;
  };
  expect("requested", {kActionOverwrite, 0, PushKind::None});
  plan.BeginBackup();
  // The backup is a save into the backup files.
  expect("backing up", {kActionSave, 2, PushKind::None});
  // No list has been reported as downloaded, yet the plan moves on to pushing: BeginPush does not
  // check the backup itself, so a caller has to ask BackupComplete first.
  plan.BeginPush();
  expect("pushing", {kActionOverwrite, 2, PushKind::BothLists});
  plan.End();
  expect("ended", {kActionNone, 0, PushKind::None});
}

TEST(TransferPlan, ListsDownloadOneAfterTheOther) {
  TransferPlan plan = TransferPlan::Save(kBoth);
  EXPECT_TRUE(plan.SavesBothLists());
  EXPECT_EQ(plan.ToDownload(), kBoth);
  plan.ListDownloaded(TransferList::Contacts, true);
  EXPECT_EQ(plan.ToDownload(), kGroups);
  // A list that came in short is still taken off the download, so nothing is fetched twice.
  // Lists() keeps the original request.
  plan.ListDownloaded(TransferList::Groups, false);
  EXPECT_FALSE(plan.ToDownload().Any());
  EXPECT_EQ(plan.Lists(), kBoth);
}

struct BackupCase {
  const char* what;
  TransferLists chosen;
  // Counts only for a list whose end flag below is set; in the last case the groups are marked
  // whole but never ended, so the backup stays incomplete.
  TransferLists downloadedWhole;  // lists whose backup file holds every line
  bool contactsEnded;             // the contact download reached its end line
  bool groupsEnded;
  bool complete;
};

class BackupCompleteness : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupCompleteness, OnlyWholeBackupsOfEveryChosenListCount) {
  const BackupCase& c = GetParam();
  TransferPlan plan = TransferPlan::Overwrite(c.chosen);
  plan.BeginBackup();
  // A download that never ended is played by not reporting the list at all, which differs from
  // reporting it as short.
  if (c.contactsEnded) plan.ListDownloaded(TransferList::Contacts, c.downloadedWhole.contacts);
  if (c.groupsEnded) plan.ListDownloaded(TransferList::Groups, c.downloadedWhole.groups);
  EXPECT_EQ(plan.BackupComplete(), c.complete) << c.what;
}

// With both lists chosen, one whole list is not enough: contacts whole and groups short gives
// false. With one list chosen, the other has no say.
INSTANTIATE_TEST_SUITE_P(Cases, BackupCompleteness,
                         ::testing::Values(BackupCase{"contacts backed up", kContacts, kContacts, true, false, true},
                                           BackupCase{"contacts file short", kContacts, {}, true, false, false},
                                           BackupCase{"contacts never ended", kContacts, {}, false, false, false},
                                           BackupCase{"groups backed up", kGroups, kGroups, false, true, true},
                                           BackupCase{"both backed up", kBoth, kBoth, true, true, true},
                                           BackupCase{"groups of both short", kBoth, kContacts, true, true, false},
                                           BackupCase{"groups of both never ended", kBoth, kBoth, true, false, false}));

TEST(TransferPlan, NewBackupForgetsTheLastOne) {
  TransferPlan plan = TransferPlan::Overwrite(kContacts);
  plan.BeginBackup();
  plan.ListDownloaded(TransferList::Contacts, true);
  ASSERT_TRUE(plan.BackupComplete());
  // Starting over clears the download results but keeps the chosen lists, so contacts are due
  // again although they had been reported whole.
  plan.BeginBackup();
  EXPECT_FALSE(plan.BackupComplete());
  EXPECT_EQ(plan.ToDownload(), kContacts);
}

}  // namespace
}  // namespace zr::contactdeck
