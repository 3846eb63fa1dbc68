// The window's dead ends and wrong turns found in use, one case each: what
// a stray line, a second port, a silent or busy phone, a detach at the
// wrong moment or a code page other than UTF-8 used to do to the window.
#include "tests/support/ContactDeckRig.h"

#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "modemlink/AtResponse.h"
#include "tests/contactdeck_data/CodePageScope.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zr::contactdeck::window_test {
namespace {

namespace fs = std::filesystem;
namespace texts = window_texts;

class WindowMends : public ::testing::Test {
 protected:
  void Start(ContactDeckRigOptions options = {}) {
    rig = std::make_unique<ContactDeckRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig->Start(error)) << error;
  }
  QAbstractButton* Button(int id) { return rig->Control<QAbstractButton>(id); }
  void Choose(const fs::path& contacts) {
    rig->dialogs.contactsFile = WideFromNativePath(contacts.string());
    rig->dialogs.groupsFile.clear();
  }
  void Post(std::int32_t kind, std::int32_t result) {
    msg::PostMessage(rig->Window().Handle(), WM_AT_RESPONSE, kind, result);
    QCoreApplication::processEvents();
  }
  static RigPhone Phone(int contacts) {
    RigPhone phone;
    phone.book = PhoneBook(contacts);
    return phone;
  }

  std::unique_ptr<ContactDeckRig> rig;
};

TEST_F(WindowMends, AStraySysVerLineDecidesNothing) {
  Start();
  ASSERT_TRUE(rig->WaitForBoot());
  // The window has not asked "AT+SYSVer": a line stored under it is not an answer.
  Post(EXECUTION_AT_SYSVER, RESULT_SYSVER);
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{});  // no "not compatible" for a stray line
  ASSERT_TRUE(rig->ToOperations());                            // asked: the answer decides
}

TEST_F(WindowMends, EnterPressesTheFocusedButton) {
  Start();
  ASSERT_TRUE(rig->WaitForBoot());
  ASSERT_TRUE(Button(IDC_OK_HELP)->hasFocus());
  QTest::keyClick(&rig->Window(), Qt::Key_Return);
  EXPECT_TRUE(rig->WaitForPage(Page::kOperations));
}

TEST_F(WindowMends, AnEmptyListWhileTheTransferRunsKeepsTheButtonsDisabled) {
  RigPhone phone = Phone(200);
  phone.options.silentAfterContacts = 5;  // the transfer stays busy
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv");
  Button(IDC_SAVE)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Exchange().ProgressCount() == 5; }));
  Post(MSG_START, 0);
  EXPECT_FALSE(Button(IDC_SAVE)->isEnabled());
  EXPECT_FALSE(rig->Window().CloseEnabled());
}

TEST_F(WindowMends, AStartingMessageQueuedBeforeADetachStartsNothing) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv");
  // The phone goes first; the window learns of it before its own MSG_STARTING.
  rig->Unplug(0);
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  Button(IDC_SAVE)->click();  // posts MSG_STARTING behind the removal
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.Showed(texts::kDetached.english); }));
  for (int i = 0; i < 8; ++i) rig->Advance(1s);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  EXPECT_EQ(rig->Window().Transfer(), TransferState::kIdle);
  EXPECT_TRUE(rig->Window().CloseEnabled());
}

// A phone that answers "AT+PWR=0" at once: its reply may reach the window
// before the window's own MSG_STARTING (posted once the request is sent).
TEST_F(WindowMends, ABusyReplyAheadOfTheStartingMessageIsHeard) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  rig->dialogs.directorySetting = [&](int mode) {
    // Queued ahead of MSG_STARTING, as a reply that overtakes it is.
    msg::PostMessage(rig->Window().Handle(), WM_AT_RESPONSE, SET_NETWORK_OFF, RESULT_ERROR);
    return rig->dialogs.ChooseAndConfirm(mode);
  };
  Choose(rig->Root() / "contacts.csv");
  Button(IDC_SAVE)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.Showed(texts::kPhoneBusy.english); }, 5s));
  EXPECT_EQ(rig->Window().Transfer(), TransferState::kIdle);
  EXPECT_TRUE(Button(IDC_SAVE)->isEnabled());
}

// The same overtaking reply, from a phone that answers nothing else: "OK"
// starts the transfer without the ticks, and a busy refusal is final (the
// sixth tick's fallback starts nothing after it).
struct OvertakingCase {
  const char* name;
  std::int32_t reply;
  bool transfers;
};

class OvertakingReply : public WindowMends, public ::testing::WithParamInterface<OvertakingCase> {};

TEST_P(OvertakingReply, IsTakenOnceAndDecides) {
  const OvertakingCase& c = GetParam();
  RigPhone phone;
  phone.options.noAnswer = "AT+PWR=0";
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  rig->dialogs.directorySetting = [&](int mode) {
    msg::PostMessage(rig->Window().Handle(), WM_AT_RESPONSE, SET_NETWORK_OFF, c.reply);
    return rig->dialogs.ChooseAndConfirm(mode);
  };
  const fs::path contacts = rig->Root() / "contacts.csv";
  Choose(contacts);
  Button(IDC_SAVE)->click();
  if (c.transfers) {
    ASSERT_TRUE(rig->WaitFor([&] { return fs::exists(contacts) && rig->Window().CloseEnabled(); }, 30s));
  } else {
    ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.Showed(texts::kPhoneBusy.english); }, 5s));
  }
  EXPECT_EQ(rig->Window().StartTicks(), 0);
  for (int i = 0; i <= CContactDeckDlg::kStartTicks; ++i) rig->Advance(1s);
  EXPECT_EQ(rig->Window().StartTicks(), 0);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  EXPECT_EQ(rig->Window().Transfer(), TransferState::kIdle);
  EXPECT_TRUE(Button(IDC_SAVE)->isEnabled());
  EXPECT_EQ(fs::exists(contacts), c.transfers);
}

INSTANTIATE_TEST_SUITE_P(Replies, OvertakingReply,
                         ::testing::Values(OvertakingCase{"Ok", RESULT_OK, true},
                                           OvertakingCase{"Busy", RESULT_ERROR, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device change still queued when the window closed opens no box: there
// is no window left to show it over, and the program would wait for it.
TEST_F(WindowMends, ADeviceChangeQueuedAtCloseShowsNoBox) {
  Start();
  ASSERT_TRUE(rig->WaitForBoot());
  rig->Unplug(0);
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");  // queued, not yet handled
  rig->Window().close();
  EXPECT_FALSE(rig->Window().isVisible());
  rig->WaitFor([] { return false; }, 300ms);
  rig->Advance(4s);  // nor does a timer of the closed window
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{});
}

TEST_F(WindowMends, AnotherPortArrivingDuringATransferLeavesItRunning) {
  Start(WithPhones({Phone(120)}));
  ASSERT_TRUE(rig->ToOperations());
  const fs::path contacts = rig->Root() / "contacts.csv";
  Choose(contacts);
  Button(IDC_SAVE)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Exchange().ProgressCount() > 0; }));
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM9");
  ASSERT_TRUE(rig->WaitFor([&] { return Button(IDC_SAVE)->isEnabled() && !rig->Exchange().IsBusy(); }, 60s));
  EXPECT_EQ(rig->Exchange().Problem(), u"");
  EXPECT_EQ(rig->Exchange().ProgressCount(), 120);
  EXPECT_TRUE(fs::exists(contacts));
}

// After MSG_END the data exchange still waits and resets the phone: a save
// requested then used to be ended by that end (the window running, the
// exchange idle, every button disabled for good). The buttons come back
// only when a new transfer can start.
TEST_F(WindowMends, TheButtonsComeBackOnlyWhenTheExchangeHasEnded) {
  Start(WithPhones({Phone(3)}));
  ASSERT_TRUE(rig->ToOperations());
  const fs::path contacts = rig->Root() / "contacts.csv";
  Choose(contacts);
  Button(IDC_SAVE)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Exchange().IsBusy(); }));
  ASSERT_TRUE(rig->WaitFor([&] { return Button(IDC_SAVE)->isEnabled(); }, 60s));
  EXPECT_FALSE(rig->Exchange().IsBusy());
  EXPECT_EQ(rig->Exchange().ResetsSent(), 1);
  EXPECT_EQ(rig->Window().Transfer(), TransferState::kIdle);
  EXPECT_EQ(ReadFileBytes(contacts), SavedContacts(PhoneBook(3)));
}

TEST_F(WindowMends, APhoneThatNeverBootsIsReportedAfterTheLastPoll) {
  RigPhone phone;
  phone.options.noAnswer = "AT+SYSBoot";
  Start(WithPhones({phone}));
  for (int i = 0; i < CContactDeckDlg::kMaxBootPolls; ++i) rig->Advance(std::chrono::milliseconds(3000));
  EXPECT_FALSE(rig->boxes.Showed(texts::kBootNotReported.english));
  rig->Advance(std::chrono::milliseconds(3000));
  EXPECT_TRUE(rig->boxes.Showed(texts::kBootNotReported.english));
  EXPECT_EQ(rig->Window().Boot(), BootState::kGaveUp);
  EXPECT_FALSE(Button(IDC_OK_HELP)->isEnabled());
  EXPECT_TRUE(Button(IDC_LANGUAGE)->isEnabled());
}

TEST_F(WindowMends, OkWaitsForTheBootReplyOfANewChannel) {
  Start();
  ASSERT_TRUE(rig->WaitForBoot());
  // Another port arrives while idle: the channel is made anew and polls again.
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM9");
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Window().Boot() == BootState::kPolling; }));
  EXPECT_FALSE(Button(IDC_OK_HELP)->isEnabled());
  ASSERT_TRUE(rig->WaitForBoot());
}

TEST_F(WindowMends, AnUpgraderThatDoesNotStartIsReportedAndTheWindowStays) {
  RigPhone phone;
  phone.options.firmware = "ZRM_v1.2.3_JP_KQ 2023/01/01";
  Start(WithPhones({phone}));
  rig->shell.startSucceeds = false;
  ASSERT_TRUE(rig->WaitForBoot());
  Button(IDC_OK_HELP)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.Showed(texts::kUpgraderNotStarted.english); }));
  EXPECT_EQ(rig->shell.started.size(), 1u);
  EXPECT_FALSE(rig->Window().HandedOver());
  EXPECT_TRUE(rig->Window().isVisible());
}

TEST_F(WindowMends, TheBackupFolderIsMadeAtStartUp) {
  Start();
  EXPECT_TRUE(fs::is_directory(rig->BackupFolder()));
  EXPECT_TRUE(fs::exists(rig->BackupFolder() / "backup_addrbook.csv"));
  EXPECT_TRUE(fs::exists(rig->BackupFolder() / "backup_groups.csv"));
}

// Settings hold ANSI code page bytes: with code page 932 a Japanese folder
// name is Shift-JIS in the settings and UTF-8 on the file system. The
// window speaks English here: only the folder names are Japanese.
TEST_F(WindowMends, SettingsInCodePage932NameTheRightFolders) {
  testfiles::CodePageScope codePage(932);
  RigPhone phone;
  phone.options.firmware = "ZRM_v1.2.3_JP_KQ 2023/01/01";
  Start(WithPhones({phone}));
  const std::u16string folder = WideFromNativePath(rig->Root().string()) + u"/アップグレード";
  fs::create_directories(NativePathFromWide(folder));
  const std::string upgrader = NativePathFromWide(folder + u"/Upgrader");
  std::ofstream(upgrader) << "#!/bin/sh\n";
  fs::permissions(upgrader, fs::perms::owner_exec, fs::perm_options::add);
  rig->context.SetUpgradeToolDir(platform::WideToAnsi(folder + u"/Upgrader"));
  rig->context.SetBackupFolderDir(platform::WideToAnsi(folder));
  ASSERT_NE(rig->context.GetUpgradeToolDir(), upgrader);  // really Shift-JIS

  Button(IDC_BACKUP_FOLDER)->click();
  EXPECT_EQ(rig->shell.opened, std::vector<std::string>{NativePathFromWide(folder)});
  ASSERT_TRUE(rig->WaitForBoot());
  rig->boxes.answer = [](const std::u16string&, int) { return kMessageBoxResultCancel; };
  Button(IDC_OK_HELP)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return !rig->boxes.texts.empty(); }));
  rig->boxes.answer = [](const std::u16string&, int) { return kMessageBoxResultOk; };
  Button(IDC_OK_HELP)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.texts.size() >= 3; }));
  EXPECT_TRUE(rig->boxes.Showed(texts::kLaunchUpgrader.english));
  EXPECT_EQ(rig->shell.started, std::vector<std::string>{upgrader});
}

TEST_F(WindowMends, TheStopMessageHoldsWhileTheSystemFileDialogIsOpen) {
  Start();
  DirectorySettingDlg dialog(rig->context, rig->Loop(), rig->chooser, DirectorySettingDlg::Mode::Save, &rig->Window());
  dialog.show();
  QCoreApplication::processEvents();
  rig->chooser.answers = {WideFromNativePath((rig->Root() / "contacts.csv").string())};
  rig->chooser.whileOpen = [&] {
    // The phone goes away while the user browses.
    msg::PostMessage(dialog.Handle(), kWmDirectoryStop, kStopDirectoryDialog, -1);
    QCoreApplication::processEvents();
  };
  dialog.findChild<QAbstractButton*>(QString::number(DirectorySettingDlg::IDC_ADDRBOOK_SELECT))->click();
  EXPECT_FALSE(dialog.findChild<QAbstractButton*>(QString::number(DirectorySettingDlg::IDOK))->isEnabled());
  EXPECT_TRUE(dialog.findChild<QAbstractButton*>(QString::number(DirectorySettingDlg::IDCANCEL))->isEnabled());
  EXPECT_TRUE(rig->context.GetAddrBookPath().empty());
  dialog.reject();
}

TEST(CsvFileFilter, ListsBothLetterCases) {
  const std::string filter = kCsvFileFilter;
  EXPECT_NE(filter.find("*.csv"), std::string::npos);
  EXPECT_NE(filter.find("*.CSV"), std::string::npos);
}

}  // namespace
}  // namespace zr::contactdeck::window_test
