// The save and overwrite sequences step by step against a scripted phone.
#include "SampleFiles.h"
#include "ScriptedPhone.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "contactdeck/transfer/TransferTexts.h"
#include "platform/messages/MessageRecorder.h"
#include "tests/contactdeck_data/CodePageScope.h"
#include "tests/contactdeck_data/RecordingMessageBox.h"
#include "tools/phonesim/AddressBook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zr::contactdeck {
namespace {

using namespace zr::contactdeck::testing;
using Event = std::pair<int, int>;  // progress kind, value

class TransferSteps : public ::testing::Test {
 protected:
  TransferSteps() {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable string of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-transfer-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    // The backup folder is only named here, not created. An overwrite has to create it, which the
    // successful overwrite tests prove by reading files from it.
    backupDir = dir / "backup";
    context.SetBackupFolderDir(backupDir.string());
    context.SetLanguage("en");
    context.SetMessageBoxUi(&boxes);
    exchange.SetChannel(&phone);
    const auto book = sim::AddressBook::Sample();
    phone.contactLines = book.ContactListLines();
    phone.groupLines = book.GroupListLines();
  }
  ~TransferSteps() override { std::filesystem::remove_all(dir); }

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  void ChooseFiles(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    context.SetAddrBookPath(contacts.empty() ? u"" : WideFromNativePath(contacts.string()));
    context.SetGroupsPath(groups.empty() ? u"" : WideFromNativePath(groups.string()));
  }
  // As the file dialog does for an overwrite: check the files, prepare the records.
  void LoadForOverwrite(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    ChooseFiles(contacts, groups);
    loaded = context.LoadCsvFiles(msg::HWND());
    ASSERT_EQ(loaded.code, 0);
  }

  // The network-off reply came: the exchange runs until it is idle.
  void RunTransfer() {
    exchange.StartDataExchange(owner.Handle());
    RunTasks();
  }
  void RunTasks() {
    for (int step = 0; step < 10000 && exchange.IsBusy() && exchange.RunNextTask(); ++step) {
    }
  }
  std::vector<Event> Progress() {
    loop.ProcessPending();
    std::vector<Event> events;
    for (const auto& m : owner.MessagesOf(WM_AT_RESPONSE)) events.emplace_back(int(m.wParam), int(m.lParam));
    return events;
  }
  // The owner window's part: a MSG_PROBLEM shows the problem's box. The
  // exchange itself never shows one.
  void ShowProblems() {
    EXPECT_TRUE(boxes.texts.empty()) << "a box was shown by the data exchange itself";
    for (const Event& e : Progress())
      if (e.first == MSG_PROBLEM) exchange.ShowProblem();
  }
  int Ends() {
    const auto events = Progress();
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](Event e) { return e.first == MSG_END; }));
  }
  // Stopped early: one message, MSG_END, idle; the reset when asked for.
  void ExpectStopped(const std::u16string& text, bool reset) {
    EXPECT_FALSE(exchange.IsBusy());
    ShowProblems();
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{text});
    EXPECT_EQ(exchange.Problem(), text);
    EXPECT_GE(Ends(), 1);
    EXPECT_EQ(phone.Count(MMI_SYS_RESET), reset ? 1 : 0);
    EXPECT_EQ(exchange.RequestedAction(), kActionNone);
    EXPECT_EQ(exchange.OverwritePhase(), 0);
  }

  std::filesystem::path dir;
  std::filesystem::path backupDir;
  testfiles::CodePageScope codePage{1252};
  testfiles::RecordingMessageBox boxes;
  InstantClock clock;
  CEditorContext context;
  CsvLoad loaded;  // the last LoadForOverwrite's records
  // The exchange gives up after 30 seconds of silence and repeats a refused record at most 5
  // times. The stall tests (29 and 31 seconds) and the 1 + 5 count of the repeated refusal depend
  // on these two numbers. It takes the context and the clock's address, so both must be declared
  // above it.
  CDataExchange exchange{context, {&clock, std::chrono::seconds(30), 5, false}};
  msg::MessageLoop loop;
  msg::MessageRecorder owner{loop};
  // Declared last because it needs the exchange and the owner's window handle. The constructor
  // body then hooks it up as the exchange's channel.
  ScriptedPhone phone{exchange, owner.Handle()};
};

TEST_F(TransferSteps, SavingBothListsWritesBothFilesThenResets) {
  ChooseFiles(dir / "contacts.csv", dir / "groups.csv");
  ASSERT_TRUE(exchange.RequestSave());
  // The request alone asks the phone to turn its network off. The lists are fetched after
  // StartDataExchange(), which RunTransfer() calls in place of the phone's reply.
  EXPECT_EQ(phone.networkOffRequests, 1);
  RunTransfer();

  EXPECT_FALSE(exchange.IsBusy());
  // 12 is 3 sample contacts plus 9 groups. Progress counts on through the second list without
  // starting again at 1, and a save ends with the value 0.
  std::vector<Event> expected{{MSG_START, 12}};
  for (int i = 1; i <= 12; ++i) expected.emplace_back(MSG_PROGRESS, i);
  expected.emplace_back(MSG_END, 0);
  EXPECT_EQ(Progress(), expected);
  EXPECT_EQ(ReadBytes(dir / "contacts.csv"), kContactHeader + kSampleContactRows);
  EXPECT_EQ(ReadBytes(dir / "groups.csv"), kGroupHeader + kSampleGroupRows);
  // Compares the whole command list, so the order counts too: contacts, groups, and the reset
  // after both.
  EXPECT_EQ(phone.sent, (std::vector<ScriptedPhone::Sent>{{MMI_AB_DOWN, ""}, {MMI_GP_DOWN, ""}, {MMI_SYS_RESET, ""}}));
  // The chosen paths are cleared at the end, so a following transfer does not reuse them.
  EXPECT_TRUE(context.GetAddrBookPath().empty());
  EXPECT_TRUE(context.GetGroupsPath().empty());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TransferSteps, SavingGroupsAloneStartsAtNine) {
  ChooseFiles({}, dir / "groups.csv");
  ASSERT_TRUE(exchange.RequestSave());
  RunTransfer();
  const auto events = Progress();
  ASSERT_FALSE(events.empty());
  // The total covers the chosen lists only: 9 groups, without the 3 contacts.
  EXPECT_EQ(events.front(), Event(MSG_START, 9));
  EXPECT_EQ(events.back(), Event(MSG_END, 0));
  EXPECT_EQ(ReadBytes(dir / "groups.csv"), kGroupHeader + kSampleGroupRows);
  EXPECT_EQ(phone.Count(MMI_AB_DOWN), 0);
}

TEST_F(TransferSteps, OverwritingContactsBacksUpPushesAndResets) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();

  EXPECT_FALSE(exchange.IsBusy());
  EXPECT_EQ(ReadBytes(backupDir / "backup_addrbook.csv"), kContactHeader + kSampleContactRows);
  std::vector<std::string> uploads{"start-c,3"};
  uploads.insert(uploads.end(), kUserContactRecords.begin(), kUserContactRecords.end());
  uploads.push_back("end-c,");
  EXPECT_EQ(phone.Uploads(MMI_AB_UP), uploads);
  EXPECT_EQ(phone.sent.front(), (ScriptedPhone::Sent{MMI_AB_DOWN, ""}));
  EXPECT_EQ(phone.sent.back(), (ScriptedPhone::Sent{MMI_SYS_RESET, ""}));
  EXPECT_EQ(phone.Count(MMI_GP_DOWN) + phone.Count(MMI_GP_UP), 0);
  // Three phone contacts backed up and three records pushed; MSG_END comes
  // with "end-c," and names the last record.
  std::vector<Event> expected{{MSG_START, 6}};
  for (int i = 1; i <= 6; ++i) expected.emplace_back(MSG_PROGRESS, i);
  expected.emplace_back(MSG_END, 3);
  EXPECT_EQ(Progress(), expected);
  EXPECT_EQ(exchange.RequestedAction(), kActionNone);
}

TEST_F(TransferSteps, OverwritingBothListsPushesContactsThenGroups) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), Write("groups.csv", UserGroups()));
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();

  EXPECT_FALSE(exchange.IsBusy());
  EXPECT_EQ(ReadBytes(backupDir / "backup_addrbook.csv"), kContactHeader + kSampleContactRows);
  EXPECT_EQ(ReadBytes(backupDir / "backup_groups.csv"), kGroupHeader + kSampleGroupRows);
  const auto groups = phone.Uploads(MMI_GP_UP);
  ASSERT_EQ(groups.size(), 11u);
  EXPECT_EQ(groups.front(), "start-g,9");
  EXPECT_EQ(groups[1], "0,\"00470031\",0,");
  EXPECT_EQ(groups.back(), "end-g,");
  EXPECT_EQ(phone.Uploads(MMI_AB_UP).back(), "end-c,");
  const auto events = Progress();
  EXPECT_EQ(events.front(), Event(MSG_START, 3 + 9 + 12));
  EXPECT_EQ(events.back(), Event(MSG_END, 9));
  EXPECT_EQ(Ends(), 1);
  EXPECT_EQ(phone.sent.back().kind, MMI_SYS_RESET);
}

TEST_F(TransferSteps, OverwritingGroupsAloneBacksUpAndPushesNineGroups) {
  LoadForOverwrite({}, Write("groups.csv", UserGroups()));
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_FALSE(exchange.IsBusy());
  EXPECT_EQ(ReadBytes(backupDir / "backup_groups.csv"), kGroupHeader + kSampleGroupRows);
  EXPECT_EQ(phone.Count(MMI_AB_DOWN) + phone.Count(MMI_AB_UP), 0);
  const auto uploads = phone.Uploads(MMI_GP_UP);
  ASSERT_EQ(uploads.size(), 11u);
  EXPECT_EQ(uploads[9], "8,\"00470039\",8,");
  const auto events = Progress();
  EXPECT_EQ(events.front(), Event(MSG_START, 9 + 9));
  EXPECT_EQ(events.back(), Event(MSG_END, 9));
  EXPECT_EQ(phone.sent.back().kind, MMI_SYS_RESET);
}

// One payload refused a single time, and the exact upload sequence that must result, repeats
// included.
struct RefusalCase {
  const char* what;
  std::string refused;  // the payload refused once
  std::vector<std::string> uploads;
};

class Refusals : public TransferSteps, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, RefusedRecordIsSentAgain) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  const std::string refused = GetParam().refused;
  phone.refuse = [refused](const std::string& payload, int times) { return payload == refused && times == 0; };
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_FALSE(exchange.IsBusy());
  EXPECT_EQ(phone.Uploads(MMI_AB_UP), GetParam().uploads) << GetParam().what;
  EXPECT_EQ(phone.sent.back().kind, MMI_SYS_RESET);
  EXPECT_TRUE(boxes.texts.empty());
}

// A refused record goes out twice in a row. A refused start marker is not repeated itself:
// "start-c,3" appears once and the first record twice. Both cases give six uploads and still end
// with "end-c,".
INSTANTIATE_TEST_SUITE_P(Cases, Refusals,
                         ::testing::Values(RefusalCase{"second record",
                                                       kUserContactRecords[1],
                                                       {"start-c,3", kUserContactRecords[0], kUserContactRecords[1],
                                                        kUserContactRecords[1], kUserContactRecords[2], "end-c,"}},
                                           RefusalCase{"start marker",
                                                       "start-c,3",
                                                       {"start-c,3", kUserContactRecords[0], kUserContactRecords[0],
                                                        kUserContactRecords[1], kUserContactRecords[2], "end-c,"}}));

TEST_F(TransferSteps, EmptyGroupRecordIsAcknowledgedLikeAnyOther) {
  // An empty group row makes a record without an index.
  std::string groups = kGroupHeader;
  for (int i = 1; i <= 9; ++i) groups += i == 4 ? "\r\n" : std::to_string(i) + ",G,1\r\n";
  LoadForOverwrite({}, Write("groups.csv", groups));
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_FALSE(exchange.IsBusy());
  const auto uploads = phone.Uploads(MMI_GP_UP);
  ASSERT_EQ(uploads.size(), 11u);
  EXPECT_EQ(uploads[4], "");
  EXPECT_EQ(uploads[5], "4,\"0047\",0,");
}

// --- Transfers that end instead of staying busy --------------------------------------

TEST_F(TransferSteps, SaveWithoutFilesEndsWithItsMessage) {
  // The request is accepted without any path. The missing files are noticed only when the exchange
  // starts, before any command, so no reset is due.
  ASSERT_TRUE(exchange.RequestSave());
  RunTransfer();
  ExpectStopped(u"Error on saving from phone to pc", false);
  EXPECT_TRUE(phone.sent.empty());
}

TEST_F(TransferSteps, OverwriteWithoutFilesEnds) {
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  ExpectStopped(texts::kNothingToWriteEn, false);
  EXPECT_TRUE(phone.sent.empty());
}

TEST_F(TransferSteps, EmptyContactListAtPushTimeEnds) {
  // The contact file was chosen but no record waits.
  ChooseFiles(dir / "mine.csv", {});
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  ExpectStopped(texts::kNothingToWriteEn, true);
  EXPECT_EQ(phone.Count(MMI_AB_UP), 0);
}

TEST_F(TransferSteps, RefusedContactEndWithGroupsToComeEnds) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), Write("groups.csv", UserGroups()));
  phone.refuse = [](const std::string& payload, int) { return payload == "end-c,"; };
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  // Every record went out, but the phone never confirmed the list.
  const IncompleteOverwrite recorded{exchange.DatedBackups().addrBookBackup, u""};
  ExpectStopped(std::u16string(texts::kPhoneRefusedEn) + u"\n" + IncompleteOverwriteText(recorded, false), true);
  EXPECT_EQ(phone.Count(MMI_GP_UP), 0);
  EXPECT_EQ(Ends(), 1);
}

TEST_F(TransferSteps, RefusedContactEndAloneResetsAsBefore) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  phone.refuse = [](const std::string& payload, int) { return payload == "end-c,"; };
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_FALSE(exchange.IsBusy());
  EXPECT_EQ(phone.sent.back().kind, MMI_SYS_RESET);
  EXPECT_EQ(Ends(), 1);  // posted with "end-c,"
  // The phone never confirmed the list: the user is told, and the record
  // of the incomplete list stays.
  const IncompleteOverwrite recorded{exchange.DatedBackups().addrBookBackup, u""};
  ShowProblems();
  EXPECT_EQ(boxes.texts, std::vector<std::u16string>{std::u16string(texts::kPhoneRefusedEn) + u"\n" +
                                                     IncompleteOverwriteText(recorded, false)});
  EXPECT_EQ(context.GetIncompleteOverwrite(), recorded);
}

TEST_F(TransferSteps, RecordRefusedAgainAndAgainEndsTheTransfer) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  const std::string second = kUserContactRecords[1];
  phone.refuse = [second](const std::string& payload, int) { return payload == second; };
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  // The phone took part of the list: the message says so and names the
  // backup of its earlier list.
  const IncompleteOverwrite recorded{exchange.DatedBackups().addrBookBackup, u""};
  ExpectStopped(std::u16string(texts::kPhoneRefusedEn) + u"\n" + IncompleteOverwriteText(recorded, false), true);
  const auto uploads = phone.Uploads(MMI_AB_UP);
  EXPECT_EQ(std::count(uploads.begin(), uploads.end(), second), 1 + 5);
  EXPECT_EQ(std::count(uploads.begin(), uploads.end(), "end-c,"), 0);
}

// Each backup is also kept under its own dated name: a second overwrite in
// the same second neither replaces the first one's backup nor shares it.
TEST_F(TransferSteps, EveryBackupIsKeptUnderItsOwnDatedName) {
  const auto mine = Write("mine.csv", kUserContacts);
  const auto groups = Write("groups.csv", UserGroups());
  std::vector<IncompleteOverwrite> backups;
  for (int run = 0; run < 2; ++run) {
    if (run == 1) phone.contactLines = {"start-c,1", sim::AddressBook::Sample().contacts[0], "end-c"};
    LoadForOverwrite(mine, groups);
    ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
    RunTransfer();
    ASSERT_FALSE(exchange.IsBusy());
    backups.push_back(exchange.DatedBackups());
  }
  const std::string firstContacts = kContactHeader + kSampleContactRows;
  EXPECT_EQ(ReadBytes(NativePathFromWide(backups[0].addrBookBackup)), firstContacts);
  EXPECT_EQ(ReadBytes(NativePathFromWide(backups[0].groupsBackup)), kGroupHeader + kSampleGroupRows);
  EXPECT_NE(backups[1].addrBookBackup, backups[0].addrBookBackup);
  EXPECT_NE(backups[1].groupsBackup, backups[0].groupsBackup);
  // The fixed file holds the latest backup, as does its dated copy.
  const std::string latest = ReadBytes(backupDir / "backup_addrbook.csv");
  EXPECT_NE(latest, firstContacts);
  EXPECT_EQ(ReadBytes(NativePathFromWide(backups[1].addrBookBackup)), latest);
  EXPECT_EQ(backups[0].addrBookBackup.rfind(WideFromNativePath((backupDir / "backup_addrbook-").string()), 0), 0u);
  // Whole overwrites leave no record of an incomplete one.
  EXPECT_FALSE(context.GetIncompleteOverwrite().Any());
}

// An overwrite stopped after the phone began taking the list: the record
// names the backup of the phone's list from before it, also through a
// retry that stops again (whose backup holds the half-written list), until
// a retry writes the list whole.
TEST_F(TransferSteps, IncompleteOverwriteIsRecordedUntilTheListIsWrittenWhole) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), Write("groups.csv", UserGroups()));
  const std::string second = kUserContactRecords[1];
  phone.refuse = [second](const std::string& payload, int) { return payload == second; };
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  const IncompleteOverwrite first = exchange.DatedBackups();
  // The groups were not touched yet: only the contacts are named.
  EXPECT_EQ(context.GetIncompleteOverwrite(), (IncompleteOverwrite{first.addrBookBackup, u""}));
  EXPECT_EQ(phone.Count(MMI_GP_UP), 0);

  LoadForOverwrite(dir / "mine.csv", dir / "groups.csv");
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_NE(exchange.DatedBackups().addrBookBackup, first.addrBookBackup);
  EXPECT_EQ(context.GetIncompleteOverwrite(), (IncompleteOverwrite{first.addrBookBackup, u""}));
  EXPECT_NE(exchange.Problem().find(first.addrBookBackup), std::u16string::npos);

  phone.refuse = nullptr;
  LoadForOverwrite(dir / "mine.csv", dir / "groups.csv");
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  EXPECT_TRUE(exchange.Problem().empty());
  EXPECT_FALSE(context.GetIncompleteOverwrite().Any());
  EXPECT_FALSE(std::filesystem::exists(backupDir / "overwrite_incomplete.txt"));
  EXPECT_EQ(ReadBytes(NativePathFromWide(first.addrBookBackup)), kContactHeader + kSampleContactRows);
}

TEST_F(TransferSteps, MissingEndOfListEndsAfterTheStallLimitKeepingTheEarlierFile) {
  phone.contactLines.pop_back();  // no "end-c"
  const std::string earlier = "the user's earlier save\r\n";
  std::ofstream(dir / "contacts.csv", std::ios::binary) << earlier;
  ChooseFiles(dir / "contacts.csv", {});
  ASSERT_TRUE(exchange.RequestSave());
  RunTransfer();
  // RunTransfer() returned because no task was left, not because the save was done: the exchange
  // still waits for the end line.
  EXPECT_TRUE(exchange.IsBusy());
  // 29 seconds is just under the 30 second limit. The next step brings the silence to 31. Nothing
  // times out by itself: CheckStall() has to be called to notice it.
  clock.Advance(std::chrono::seconds(29));
  exchange.CheckStall();
  EXPECT_TRUE(exchange.IsBusy());
  clock.Advance(std::chrono::seconds(2));
  exchange.CheckStall();
  ExpectStopped(texts::kPhoneSilentEn, true);
  // The rows of an unfinished list never replace what the user had.
  EXPECT_EQ(ReadBytes(dir / "contacts.csv"), earlier);
  // Collects names that begin with a dot, so that no hidden working file stays beside the user's
  // file after the stop. Comparing the list itself, rather than its size, prints leftover names on
  // failure.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind('.', 0) == 0) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// --- A save that cannot write its file says so -------------------------------------------

struct SaveFailureCase {
  const char* blocked;  // the file that cannot be written
  bool diskFull;        // created on a device that takes no data, else a folder in its place
};

class SaveFailures : public TransferSteps, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailures, EndWithAMessageAndKeepTheOtherFile) {
  const std::string blocked = GetParam().blocked;
  if (GetParam().diskFull) {
    // Opening /dev/full works but writing to it reports a full disk, so the error comes later than
    // with a blocked path. Systems without the device skip the case.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", dir / blocked);
  } else {
    // A folder under the file's name keeps the save from putting a file there.
    std::filesystem::create_directories(dir / blocked);
  }
  ChooseFiles(dir / "contacts.csv", dir / "groups.csv");
  ASSERT_TRUE(exchange.RequestSave());
  RunTransfer();

  EXPECT_FALSE(exchange.IsBusy());
  ShowProblems();
  // One message even though the transfer went on after the failure. The list that could be written
  // must still be complete, which the comparison at the end checks.
  EXPECT_EQ(boxes.texts, std::vector<std::u16string>{texts::kSaveFailedEn});
  EXPECT_EQ(exchange.Problem(), texts::kSaveFailedEn);
  EXPECT_EQ(Ends(), 1);
  EXPECT_EQ(phone.Count(MMI_SYS_RESET), 1);
  if (blocked == "contacts.csv")
    EXPECT_EQ(ReadBytes(dir / "groups.csv"), kGroupHeader + kSampleGroupRows);
  else
    EXPECT_EQ(ReadBytes(dir / "contacts.csv"), kContactHeader + kSampleContactRows);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailures,
                         ::testing::Values(SaveFailureCase{"contacts.csv", false}, SaveFailureCase{"groups.csv", false},
                                           SaveFailureCase{"contacts.csv", true}));

// --- The backup comes first ---------------------------------------------------------

struct BackupFailureCase {
  // Shown in the failure message to tell the cases apart.
  const char* what;
  bool groupsToo;
  const char* blocked;    // backup file made impossible to create
  bool diskFull = false;  // ... or created on a device that takes no data
};

class BackupFailures : public TransferSteps, public ::testing::WithParamInterface<BackupFailureCase> {};

TEST_P(BackupFailures, NothingIsWrittenToThePhone) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), GetParam().groupsToo ? Write("groups.csv", UserGroups()) : "");
  std::filesystem::create_directories(backupDir);
  if (GetParam().diskFull) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", backupDir / GetParam().blocked);
  } else {
    // A folder where the backup file should be: it cannot be opened for writing.
    std::filesystem::create_directories(backupDir / GetParam().blocked);
  }
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  ExpectStopped(texts::kBackupFailedEn, true);
  EXPECT_EQ(phone.Count(MMI_AB_UP) + phone.Count(MMI_GP_UP), 0) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupFailures,
                         ::testing::Values(BackupFailureCase{"contacts", false, "backup_addrbook.csv"},
                                           BackupFailureCase{"contacts of both", true, "backup_addrbook.csv"},
                                           BackupFailureCase{"groups of both", true, "backup_groups.csv"},
                                           BackupFailureCase{"disk full", true, "backup_groups.csv", true}));

TEST_F(TransferSteps, IncompleteBackupDownloadWritesNothing) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  phone.contactLines.pop_back();  // the phone never ends its list
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  clock.Advance(std::chrono::seconds(31));
  exchange.CheckStall();
  ExpectStopped(texts::kPhoneSilentEn, true);
  EXPECT_EQ(phone.Count(MMI_AB_UP), 0);
}

TEST_F(TransferSteps, BackupWithoutStartLineWritesNothing) {
  LoadForOverwrite(Write("mine.csv", kUserContacts), {});
  phone.contactLines.erase(phone.contactLines.begin());  // rows but no "start-c"
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();
  ExpectStopped(texts::kBackupFailedEn, true);
  EXPECT_EQ(phone.Count(MMI_AB_UP), 0);
}

// The phone reports network events ("+CGEV: ...") whenever they happen. One
// that comes after a list's end, while the download is still the command
// being answered, is stored as a list line; its task may run only once the
// push has begun. It must not be taken for a record: the push's counter
// would run one ahead and the first record would never reach the phone.
struct LateLineCase {
  // Becomes part of the test's name through the function passed below, so it may hold only
  // letters, digits and underscores.
  const char* what;
  bool groupsToo;  // overwrite both lists: the event follows the groups' end
};
class LinesAfterTheEnd : public TransferSteps, public ::testing::WithParamInterface<LateLineCase> {};

TEST_P(LinesAfterTheEnd, AreNotRecordsAndEveryRecordIsPushed) {
  const LateLineCase& c = GetParam();
  LoadForOverwrite(Write("mine.csv", kUserContacts), c.groupsToo ? Write("groups.csv", UserGroups()) : "");
  (c.groupsToo ? phone.groupLines : phone.contactLines).push_back("+CGEV: ME DETACH");
  ASSERT_TRUE(exchange.RequestOverwrite(std::move(loaded)));
  RunTransfer();

  EXPECT_FALSE(exchange.IsBusy());
  std::vector<std::string> uploads{"start-c,3"};
  uploads.insert(uploads.end(), kUserContactRecords.begin(), kUserContactRecords.end());
  uploads.push_back("end-c,");
  EXPECT_EQ(phone.Uploads(MMI_AB_UP), uploads);
  EXPECT_EQ(phone.Uploads(MMI_GP_UP).size(), c.groupsToo ? 11u : 0u);
  EXPECT_EQ(ReadBytes(backupDir / "backup_addrbook.csv"), kContactHeader + kSampleContactRows);
  EXPECT_TRUE(boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(NetworkEvent, LinesAfterTheEnd,
                         ::testing::Values(LateLineCase{"AfterTheContacts", false},
                                           LateLineCase{"AfterTheGroups", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// --- Bad lines from the phone ---------------------------------------------------------

TEST_F(TransferSteps, OddLinesAreWrittenAsTheyCameAndTheSaveEnds) {
  // "x4" has no leading digit, so the announced count is 0. In "004G0041" the G counts as digit 0,
  // giving 0040 0041, "@A". "zz" is too short for a character and gives an empty value.
  phone.contactLines = {
      "start-c,x4", "\"0041,\"zz\",7", "\"004G0041\",\"\",9,12", "a,b,c,d,e,f,g,h,i,j,k,l", "\"0041\"", "end-c"};
  ChooseFiles(dir / "contacts.csv", {});
  ASSERT_TRUE(exchange.RequestSave());
  RunTransfer();
  EXPECT_FALSE(exchange.IsBusy());
  // Each value is followed by a comma, so short lines give short rows and long lines keep their
  // extra values. The third value is a number type: 7, 9 and "c" match none and become empty.
  EXPECT_EQ(ReadBytes(dir / "contacts.csv"), kContactHeader +
                                                 "1,A,,,\r\n"
                                                 "2,@A,,,12,\r\n"
                                                 "3,a,b,,d,e,f,g,h,i,j,k,l,\r\n"
                                                 "4,A,\r\n");
  // The wrong count affects only the progress total. The rows are still all written, and the end
  // line finishes the save.
  EXPECT_EQ(Progress().front(), Event(MSG_START, 0));
  EXPECT_EQ(phone.sent.back().kind, MMI_SYS_RESET);
}

}  // namespace
}  // namespace zr::contactdeck
