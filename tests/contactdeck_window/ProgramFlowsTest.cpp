// ContactDeck as a person uses it: the program as main() builds it, run
// through its own exec(), with the real file selection dialog, Qt's file
// dialog, the real message boxes and (for the hand-over) the real desktop,
// against the simulator's editor phone. One test per flow. Qt's thread and
// object warnings fail a test (QtTestMain), and every box must be made on
// the window's thread.
#include "tests/support/AcceleratedClock.h"
#include "tests/support/ContactDeckRig.h"
#include "tests/support/PortHolderChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UiScript.h"

#include "contactdeck/data/BackupFiles.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/data/VCardWriter.h"
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "contactdeck/transfer/PhoneLines.h"
#include "contactdeck/transfer/TransferTexts.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

namespace zr::contactdeck::window_test {
namespace {

namespace fs = std::filesystem;
using zr::testing::UiScript;

// Hidden files of a folder: a temporary file left behind by a save.
std::vector<std::string> Strays(const fs::path& folder) {
  std::vector<std::string> strays;
  // The listing covers the folder itself and not its subfolders. directory_iterator leaves out "."
  // and "..", so a name found here is a real entry. It throws if the folder does not exist.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind('.', 0) == 0) strays.push_back(entry.path().filename().string());
  return strays;
}

// The tests write these bytes in binary mode, so the line ends stay as they are and a byte
// comparison tells an untouched file from a replaced one.
constexpr const char* kOldContacts = "Index,Name\r\n1,the user's earlier save\r\n";

// The helpers from Boot() to Close() only queue steps in `script`; nothing is clicked until Run()
// enters the program's loop. A test therefore prepares the rig and its files, queues the whole
// flow in order, calls Run() and then checks what is left. A local captured by reference in a step
// must live until Run() returns.
class ProgramFlows : public ::testing::Test {
 protected:
  // The three real dialog options are set whatever the caller passed; the real shell stays the
  // test's own choice. The ASSERT leaves only this function, so after a failure the test goes on
  // with `contacts` and `groups` still empty.
  void Prepare(ContactDeckRigOptions options) {
    options.realDialogs = true;
    options.realBoxes = true;
    options.realFileDialog = true;
    rig = std::make_unique<ContactDeckRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig->Prepare(error)) << error;
    contacts = rig->Root() / "contacts.csv";
    groups = rig->Root() / "groups.csv";
  }
  int Run() {
    const int result = script.Run(rig->Window(), [&] { return rig->Program().Exec(); });
    // When a step does not come true, the modal widget on top and the state of Save show where the
    // flow stood. There may be no modal widget, hence the check before its name is read.
    EXPECT_TRUE(script.Succeeded()) << script.Failure() << " (modal: "
                                    << (QApplication::activeModalWidget()
                                            ? QApplication::activeModalWidget()->objectName().toStdString()
                                            : "none")
                                    << ", save enabled " << Button(IDC_SAVE)->isEnabled() << ")";
    return result;
  }

  QAbstractButton* Button(int id) { return rig->Control<QAbstractButton>(id); }

  // The port opens, timer 2 polls until the phone booted.
  void Boot() {
    // The condition also drives the clock: `ticks_` counts only the looks taken while the window
    // is polling, and each 25th of them moves the rig's clock on by one poll interval. The looks
    // between leave the phone real time to answer. `ticks_` is not reset, so a second Boot() in
    // one test counts on from the first.
    script.Then("the phone booted", [this] {
      if (Button(IDC_OK_HELP)->isEnabled()) return true;
      if (rig->Window().Boot() == BootState::kPolling && ++ticks_ % 25 == 0)
        rig->clock.Advance(std::chrono::milliseconds(CContactDeckDlg::kBootPollMs));
      return false;
    });
  }
  void ToOperations() {
    // OK is enabled only after the boot reply, so the click has to be queued behind Boot(). The
    // page changes later, once the phone has answered, and so gets a step of its own.
    Boot();
    script.Do("OK", [this] { UiScript::PostClick(Button(IDC_OK_HELP)); }).Then("the operation page", [this] {
      return rig->Window().CurrentPage() == Page::kOperations;
    });
  }
  // The main window runs through exec() and is modal itself. Being the active modal widget means
  // that no dialog or box lies over it, so the click cannot reach a window that is still blocked.
  void Press(int id, const std::string& what) {
    script.Then(
        what + " usable",
        [this, id] { return Button(id)->isEnabled() && QApplication::activeModalWidget() == &rig->Window(); },
        [this, id] { UiScript::PostClick(Button(id)); });
  }
  // In the file selection dialog: Select, then the file in Qt's file dialog.
  void Choose(int selectId, const fs::path& file, bool replaceQuestion = false) {
    // Each step looks its dialog up again, because the dialogs do not exist yet when the steps are
    // queued.
    script
        .Then(
            "Select in the file selection",
            [selectId] { return UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), selectId); },
            [selectId] {
              UiScript::PostClick(UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), selectId));
            })
        .Then(
            "the file dialog", [] { return UiScript::Modal<QFileDialog>() != nullptr; },
            [file] {
              // accept() is posted so that this step returns before the file dialog closes or asks
              // its question. The QPointer turns null if the dialog is gone by then. The cast is
              // needed because accept() is protected in QFileDialog but public in QDialog; being
              // virtual, it still runs the file dialog's own version.
              QPointer<QFileDialog> dialog = UiScript::Modal<QFileDialog>();
              dialog->selectFile(QString::fromStdString(file.string()));
              UiScript::Post([dialog] {
                if (dialog) static_cast<QDialog*>(dialog.data())->accept();
              });
            });
    // Pass true only when a save picks a file that already exists. Otherwise the script waits for
    // a question that does not come. Choosing an existing file for an overwrite asks nothing.
    if (replaceQuestion)
      script.Then(
          "the question whether to replace the file", [] { return UiScript::Modal<QMessageBox>() != nullptr; },
          [] { UiScript::PostClick(UiScript::Modal<QMessageBox>()->button(QMessageBox::Yes)); });
  }
  void ConfirmFiles() {
    // The reset count is taken before the click, so a reset sent by the transfer that this click
    // starts is counted as new. In an overwrite this runs twice, and the second press sets the
    // value that TransferEnds() compares with.
    script.Then(
        "OK in the file selection", [] { return UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), 1); },
        [this] {
          resetsBefore_ = rig->Exchange().ResetsSent();
          UiScript::PostClick(UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), 1));
        });
  }
  // The box with `text` is answered with button `id`; it must live on the
  // window's thread.
  void Answer(const std::u16string& text, int id = kMessageBoxResultOk) {
    // The label is found by its object name, which is the control's id in decimal, and its text
    // must match in full, leading blank lines included.
    script.Then(
        "the box " + platform::Utf16ToUtf8(text),
        [text] {
          auto* box = UiScript::Modal<DlgMessageBox>();
          auto* label = box ? box->findChild<QLabel*>(QString::number(DlgMessageBox::kTextId)) : nullptr;
          return label && label->text().toStdU16String() == text;
        },
        [this, id] {
          auto* box = UiScript::Modal<DlgMessageBox>();
          boxThreads.push_back(box->thread());
          // A box with a single button carries kSingleButtonId instead of the id asked for, so the
          // default argument serves both kinds of box.
          auto* button = UiScript::UsableButton(box, id);
          if (!button) button = UiScript::UsableButton(box, DlgMessageBox::kSingleButtonId);
          UiScript::PostClick(button);
        });
  }
  // The box whose text starts with `lead` is answered with OK; its text is
  // kept in `shown`.
  void AnswerBoxStartingWith(const std::u16string& lead, std::u16string& shown) {
    // For boxes whose end is only known at run time, such as a path or a process id. `lead` is
    // copied into the step, but `shown` is held by reference and must outlive Run().
    script.Then(
        "the box " + platform::Utf16ToUtf8(lead),
        [lead] {
          auto* box = UiScript::Modal<DlgMessageBox>();
          auto* label = box ? box->findChild<QLabel*>(QString::number(DlgMessageBox::kTextId)) : nullptr;
          return label && label->text().toStdU16String().rfind(lead, 0) == 0;
        },
        [this, &shown] {
          auto* box = UiScript::Modal<DlgMessageBox>();
          // The text is copied before the click is posted, since the box and its label may be gone
          // afterwards.
          shown = box->findChild<QLabel*>(QString::number(DlgMessageBox::kTextId))->text().toStdU16String();
          boxThreads.push_back(box->thread());
          UiScript::PostClick(UiScript::UsableButton(box, DlgMessageBox::kSingleButtonId));
        });
  }
  // Every transfer, whole or stopped, ends with the phone's reset: until
  // that reset the window may still look idle (the file selection just
  // closed, the request not yet made), which is not the end.
  void TransferEnds() {
    // Call this after ConfirmFiles(), which sets `resetsBefore_`: with 0 recorded there, the first
    // reset lets the wait end. The wait also needs Save enabled, so it does not suit a flow whose
    // phone stays unplugged.
    script.Then("the transfer ended", [this] {
      return rig->Exchange().ResetsSent() > resetsBefore_ && rig->Window().Transfer() == TransferState::kIdle &&
             !rig->Exchange().IsBusy() && Button(IDC_SAVE)->isEnabled();
    });
  }
  void Close() {
    // This has to be the last step of a flow that does not end by itself, because Run() returns
    // only when the window's loop ends. The close is posted, so it runs from the event loop and
    // not inside the step.
    script.Then(
        "nothing but the window open", [this] { return QApplication::activeModalWidget() == &rig->Window(); },
        [this] { UiScript::Post([this] { rig->Window().close(); }); });
  }
  // Call it after Run(), when the answered boxes have been recorded, and while the rig still holds
  // the window.
  void ExpectBoxesOnTheWindowThread() {
    for (QThread* thread : boxThreads) EXPECT_EQ(thread, rig->Window().thread());
  }

  // Declared before the rig: the transfer's clock outlives the program.
  zr::testing::AcceleratedClock transferClock;
  std::unique_ptr<ContactDeckRig> rig;
  UiScript script;
  fs::path contacts;
  fs::path groups;
  // One entry for each box answered by Answer() or AnswerBoxStartingWith(). The pointers are only
  // compared and not followed.
  std::vector<QThread*> boxThreads;
  int ticks_ = 0;
  std::int32_t resetsBefore_ = 0;
};

TEST_F(ProgramFlows, SaveThroughTheRealDialogsReplacesTheEarlierFiles) {
  RigPhone phone;
  phone.book = PhoneBook(20);
  Prepare(WithPhones({phone}));
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  // Because it exists, the contact file brings up the replace question below; groups.csv does not
  // exist and brings up none.
  std::ofstream(contacts, std::ios::binary) << kOldContacts;
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts, true);
  Choose(DirectorySettingDlg::IDC_GROUPS_SELECT, groups);
  ConfirmFiles();
  TransferEnds();
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  // The expected bytes come from the phone's own book, so a missing, doubled or reordered contact
  // fails here as well as a wrong format.
  EXPECT_EQ(ReadFileBytes(contacts), SavedContacts(phone.book));
  EXPECT_EQ(ReadFileBytes(groups), SavedGroups(phone.book));
  EXPECT_EQ(Strays(rig->Root()), std::vector<std::string>{});
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, BothListsToOneFileIsRefusedInTheFileSelection) {
  Prepare({});
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  Choose(DirectorySettingDlg::IDC_GROUPS_SELECT, contacts);
  Answer(u"\n\nThe AddrBook and the Groups cannot be saved to the same file.\nPlease choose another file name.");
  // The refused second choice must not be stored, while the first one stays. Button 2 then leaves
  // the file selection, without which Close() would wait for the main window to be on top.
  script.Then(
      "only the contact file chosen",
      [this] {
        auto* dialog = UiScript::Modal<DirectorySettingDlg>();
        return dialog && rig->context.GetGroupsPath().empty() && !rig->context.GetAddrBookPath().empty();
      },
      [] { UiScript::PostClick(UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), 2)); });
  Close();
  Run();
}

TEST_F(ProgramFlows, OverwriteBacksUpThenWritesThePhone) {
  Prepare({});
  WriteUserFiles(contacts, groups, 5);
  // The default phone starts with the sample book, so this is what the backup must hold after the
  // user's 5 contacts have replaced it.
  const sim::AddressBook before = sim::AddressBook::Sample();
  ToOperations();
  Press(IDC_OVERWRITE, "Overwrite");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  Choose(DirectorySettingDlg::IDC_GROUPS_SELECT, groups);
  ConfirmFiles();  // the check, then the confirm state
  // The file selection and the confirm state share the same OK button. Waiting for the stage makes
  // sure that the next press answers the confirmation and not the check once more.
  script.Then("the confirm state", [] {
    auto* dialog = UiScript::Modal<DirectorySettingDlg>();
    return dialog && dialog->CurrentStage() == DirectorySettingDlg::Stage::Confirm;
  });
  ConfirmFiles();
  TransferEnds();
  Close();
  Run();
  EXPECT_EQ(ReadFileBytes(rig->BackupFolder() / "backup_addrbook.csv"), SavedContacts(before));
  EXPECT_EQ(ReadFileBytes(rig->BackupFolder() / "backup_groups.csv"), SavedGroups(before));
  // The phone is stopped before its book is read, so the count is taken from the final list.
  rig->StopPhone();
  EXPECT_EQ(rig->Phone().Book().contacts.size(), 5u);
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, HandOverSavesTheSettingsAndStartsTheUpgrader) {
  RigPhone phone;
  // With this firmware the press on OK leads to the upgrade boxes and not to the operations page,
  // so the flow uses Boot() and its own click instead of ToOperations().
  phone.options.firmware = "ZRM_v1.2.3_JP_KQ 2023/01/01";
  ContactDeckRigOptions options = WithPhones({phone});
  options.realShell = true;
  Prepare(std::move(options));
  const fs::path marker = rig->Root() / "upgrader-started";
  // Writing over the existing file keeps its execute permission, so the real desktop can start the
  // script. The marker file it makes is the proof that it ran.
  std::ofstream(rig->UpgraderPath()) << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
  Boot();
  script.Do("OK", [this] {
    // The folder is set only now, in memory. Finding it in ContactDeck.ini afterwards shows that
    // the settings were written after this point, on the way out.
    rig->context.SetLastAccessDir("/chosen/last");
    UiScript::PostClick(Button(IDC_OK_HELP));
  });
  Answer(window_texts::kUpgradeFirst.english);
  Answer(window_texts::kLaunchUpgrader.english);
  // No Close() is queued: the hand-over ends the loop itself, with a result of its own.
  EXPECT_EQ(Run(), CContactDeckDlg::kHandOverResult);
  // The upgrader is a separate process and may make its marker only after exec() has returned, so
  // the test waits for it.
  EXPECT_TRUE(rig->WaitFor([&] { return fs::exists(marker); }));
  EXPECT_NE(ReadFileBytes(rig->Root() / "ContactDeck.ini").find("LastAccessDir=/chosen/last"), std::string::npos);
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, AnUpgraderThatIsNotAProgramIsNotInstalled) {
  RigPhone phone;
  phone.options.firmware = "ZRM_v1.2.3_JP_KQ 2023/01/01";
  Prepare(WithPhones({phone}));
  // The file stays where it is and only loses its owner's execute permission. That is enough for
  // the window to say the upgrader is missing and to start nothing.
  fs::permissions(rig->UpgraderPath(), fs::perms::owner_exec, fs::perm_options::remove);
  Boot();
  script.Do("OK", [this] { UiScript::PostClick(Button(IDC_OK_HELP)); });
  Answer(window_texts::kUpgradeFirst.english);
  Answer(window_texts::kUpgraderMissing.english);
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  EXPECT_TRUE(rig->shell.started.empty());
}

TEST_F(ProgramFlows, PhonePulledDuringASaveLeavesTheEarlierFile) {
  RigPhone phone;
  phone.book = PhoneBook(255);
  // The phone stops sending after 40 contacts, so the pull always comes in
  // the middle of the save, however fast the line is.
  phone.options.silentAfterContacts = 40;
  Prepare(WithPhones({phone}));
  std::ofstream(contacts, std::ios::binary) << kOldContacts;
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts, true);
  ConfirmFiles();
  // The pull comes at 5 or more contacts, well below the 40 at which the phone falls silent, so
  // this count is reached and the save is still unfinished.
  script.Then(
      "some contacts saved", [this] { return rig->Exchange().ProgressCount() >= 5; },
      [this] {
        // Unplug() breaks the line and Tell() brings the system's removal notice; the window needs
        // the notice to show its box.
        rig->Unplug(0);
        rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
      });
  Answer(window_texts::kDetached.english);
  // TransferEnds() cannot be used here: without a channel Save stays disabled. A window that may
  // be closed and an idle exchange mark the end instead.
  script.Then("the transfer stopped", [this] { return !rig->Exchange().IsBusy() && rig->Window().CloseEnabled(); });
  script.Then("the half-written file dropped", [this] { return Strays(rig->Root()).empty(); });
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  // The user had agreed to replace this file, yet it keeps its old bytes, because a save that is
  // cut short must not touch the chosen file.
  EXPECT_EQ(ReadFileBytes(contacts), kOldContacts);
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, PhoneBusyLetsTheUserTryAgainLater) {
  RigPhone phone;
  // The phone refuses the first request only: the first save ends in the busy box, and the second,
  // over the same connection, goes through.
  phone.options.busyPowerOff = 1;
  Prepare(WithPhones({phone}));
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  ConfirmFiles();
  Answer(window_texts::kPhoneBusy.english);
  // Later, without unplugging: the buttons are back.
  Press(IDC_SAVE, "Save again");
  // No replace question is expected this time either, which also shows that the refused save left
  // no contacts.csv behind.
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  ConfirmFiles();
  TransferEnds();
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  EXPECT_EQ(ReadFileBytes(contacts), SavedContacts(sim::AddressBook::Sample()));
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, StalledPhoneGetsTheBoxOnTheWindowThreadAndKeepsTheEarlierFile) {
  RigPhone phone;
  phone.book = PhoneBook(255);
  phone.options.silentAfterContacts = 40;
  ContactDeckRigOptions options = WithPhones({phone});
  // The fixture owns this clock and the exchange only borrows it. Its rate is raised once 40
  // contacts have arrived, so the stall limit passes quickly while the contacts before it are not
  // measured at the raised rate.
  options.exchange.clock = &transferClock;
  Prepare(std::move(options));
  std::ofstream(contacts, std::ios::binary) << kOldContacts;
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts, true);
  ConfirmFiles();
  // Forty contacts, then nothing: only the stall limit is awaited.
  script.Then(
      "forty contacts", [this] { return rig->Exchange().ProgressCount() == 40; },
      [this] { transferClock.SetRate(1000); });
  Answer(texts::kPhoneSilentEn);
  // The phone is still plugged in, so unlike after a pull the reset is sent and Save comes back.
  TransferEnds();
  script.Then("no temporary file", [this] { return Strays(rig->Root()).empty(); });
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  EXPECT_EQ(ReadFileBytes(contacts), kOldContacts);
  EXPECT_EQ(rig->Exchange().Problem(), texts::kPhoneSilentEn);
  ExpectBoxesOnTheWindowThread();
}

// A phone that empties its address book at "start-c" and stores each record
// as it arrives, pulled out in the middle of an overwrite, then the
// overwrite tried again: the retry's backup holds the half-written list,
// but the phone's original list is still in a backup file, the window said
// which, and the retry's confirmation warned.
TEST_F(ProgramFlows, RetriedOverwriteAfterAPullKeepsTheOriginalListInABackup) {
  RigPhone phone;
  phone.book = PhoneBook(200);
  phone.options.applyEachRecord = true;
  // The user's list has 150 contacts and the phone stops after 73, so the pull is certain to leave
  // a list that is neither the old nor the new one.
  phone.options.silentAfterRecords = 73;
  Prepare(WithPhones({phone}));
  WriteUserFiles(contacts, groups, 150);
  const std::string original = SavedContacts(phone.book);
  std::u16string stopped;
  ToOperations();
  Press(IDC_OVERWRITE, "Overwrite");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  ConfirmFiles();
  ConfirmFiles();  // the confirm state
  script.Then(
      "the phone took part of the list", [this] { return rig->Phone().Silent(); },
      [this] {
        rig->Unplug(0);
        rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
      });
  Answer(window_texts::kDetached.english);
  AnswerBoxStartingWith(kOverwriteStoppedEn, stopped);
  // The step works on its own copy of `phone`, hence `mutable`. The copy takes over the
  // half-written book, as a real phone would keep it, and -1 lifts the limit so that the retry can
  // finish. It joins the rig as phone 1, and only then is its arrival on COM5 announced.
  script.Do("the phone plugged in again", [this, phone]() mutable {
    phone.book = rig->Phone(0).Book();
    phone.options.silentAfterRecords = -1;
    std::string error;
    ASSERT_TRUE(rig->AddPhone(phone, error)) << error;
    rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5");
  });
  // The new connection has to boot again before OK can be used, so the whole way to the operations
  // page is repeated.
  ToOperations();
  Press(IDC_OVERWRITE, "Overwrite again");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  ConfirmFiles();
  std::u16string confirmation;
  script.Then("the confirm state", [&confirmation] {
    auto* dialog = UiScript::Modal<DirectorySettingDlg>();
    if (!dialog || dialog->CurrentStage() != DirectorySettingDlg::Stage::Confirm) return false;
    // The label's text can hold zero-width spaces, which are invisible but would split the path
    // and make the search for `named` below fail. They are removed before the text is kept.
    confirmation = dialog->findChild<QLabel*>(QString::number(DirectorySettingDlg::IDC_ADDRBOOK_LABEL))
                       ->text()
                       .remove(QChar(0x200B))
                       .toStdU16String();
    return true;
  });
  ConfirmFiles();
  TransferEnds();
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);

  // The window named the backup that holds the phone's original list.
  ASSERT_EQ(stopped.rfind(kOverwriteStoppedEn, 0), 0u) << platform::Utf16ToUtf8(stopped);
  // The box ends with the path on a line of its own: for a text ending in "\n/b/x.csv" the last
  // line break is found and one is added, leaving "/b/x.csv".
  const std::u16string named = stopped.substr(stopped.rfind(u'\n') + 1);
  EXPECT_EQ(ReadFileBytes(NativePathFromWide(named)), original) << platform::Utf16ToUtf8(named);
  EXPECT_NE(confirmation.find(kLastOverwriteStoppedEn), std::u16string::npos) << platform::Utf16ToUtf8(confirmation);
  EXPECT_NE(confirmation.find(named), std::u16string::npos) << platform::Utf16ToUtf8(confirmation);
  // The fixed backup holds the latest backup: the 73 contacts the phone kept.
  const std::string latest = ReadFileBytes(rig->BackupFolder() / "backup_addrbook.csv");
  // One line for the header and one for each contact, 74 in all.
  EXPECT_EQ(std::count(latest.begin(), latest.end(), '\n'), 1 + 73);
  // This file must be gone once an overwrite has gone through, or a later confirmation could go on
  // warning about the stopped one.
  EXPECT_FALSE(fs::exists(rig->BackupFolder() / "overwrite_incomplete.txt"));
  // Index 1 is the phone added by the second plug-in; index 0 is the one that was pulled.
  rig->StopPhone(1);
  EXPECT_EQ(rig->Phone(1).Book().contacts.size(), 150u);
  ExpectBoxesOnTheWindowThread();
}

// Qt's own dialogs speak the editor's language: in the Japanese editor, the
// file dialog's question whether to replace a file is Japanese.
TEST_F(ProgramFlows, QtsOwnDialogsSpeakTheEditorsLanguage) {
  ContactDeckRigOptions options;
  options.language = "ja";
  Prepare(std::move(options));
  std::ofstream(contacts, std::ios::binary) << kOldContacts;
  std::u16string question;
  ToOperations();
  Press(IDC_SAVE, "Save");
  // The replace question is left out of Choose() here, because the test's own step has to keep its
  // text before answering Yes.
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, contacts);
  script.Then(
      "the question whether to replace the file", [] { return UiScript::Modal<QMessageBox>() != nullptr; },
      [&question] {
        question = UiScript::Modal<QMessageBox>()->text().toStdU16String();
        UiScript::PostClick(UiScript::Modal<QMessageBox>()->button(QMessageBox::Yes));
      });
  script.Then(
      "Cancel in the file selection",
      [] { return UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), DirectorySettingDlg::IDCANCEL); },
      [] {
        UiScript::PostClick(
            UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), DirectorySettingDlg::IDCANCEL));
      });
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  // "%1 already exists.\nDo you want to replace it?" in Qt's Japanese.
  EXPECT_NE(question.find(u"は既に存在します。"), std::u16string::npos)
      << QString::fromStdU16String(question).toStdString();
  // Yes in Qt's question only accepts the path. The file selection is cancelled afterwards, so
  // nothing may have been written.
  EXPECT_EQ(ReadFileBytes(contacts), kOldContacts);
}

// A phone whose port another program holds is not sent to the cable: the
// box "can not connect" adds the line that names the holder, in the
// editor's language.
class HeldPortBox : public ProgramFlows, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeldPortBox, NamesTheProgramThatHoldsThePort) {
  ContactDeckRigOptions options;
  options.language = GetParam();
  // The language is read before `options` is moved into Prepare(); afterwards its value could not
  // be relied on.
  const bool japanese = options.language == "ja";
  Prepare(std::move(options));
  const std::string port = (rig->Root() / "COM5").string();
  // Who holds a port is looked up where the program's own ports live.
  const zr::testing::ScopedEnvironment devices("ZR_DEVICE_DIR", rig->Root().string());
  // The holder has to have the port before Run() opens it, and as a local of the test it keeps it
  // until the checks are done.
  const zr::testing::PortHolderChild holder(port, "zr-port-holder");
  ASSERT_TRUE(holder.Holding());
  std::u16string shown;
  AnswerBoxStartingWith(window_texts::kCannotConnect.Pick(japanese), shown);
  Close();
  Run();
  // The simulated phone's own end of the line is in this process, which
  // the line names too.
  const std::u16string lead = window_texts::CannotConnectText(japanese, platform::Utf8ToUtf16(port + " is in use by "));
  EXPECT_EQ(shown.rfind(lead, 0), 0u) << platform::Utf16ToUtf8(shown);
  // The line gives the name and the process id, for example "zr-port-holder (pid 4711)".
  const std::string holderName = "zr-port-holder (pid " + std::to_string(holder.Pid()) + ")";
  EXPECT_NE(shown.find(platform::Utf8ToUtf16(holderName)), std::u16string::npos) << platform::Utf16ToUtf8(shown);
  // The search starts behind `lead`, which may hold line breaks of its own. Finding none after it
  // shows that all holders stand on one line.
  EXPECT_EQ(shown.find(u'\n', lead.size()), std::u16string::npos) << platform::Utf16ToUtf8(shown);
  ExpectBoxesOnTheWindowThread();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, HeldPortBox, ::testing::Values("en", "ja"));

// --- vCard address books -----------------------------------------------------------

// The vCard a save writes for the phone's contacts.
std::string SavedVCard(const sim::AddressBook& book) {
  std::vector<PhoneContact> contacts;
  // Each phone line is widened byte by byte, which is right only for ASCII; the names inside are
  // written as hex digits. The result is dereferenced unchecked, so every line of the book must
  // parse as a contact.
  for (const auto& line : book.contacts)
    contacts.push_back(*ContactFromPhoneLine(std::u16string(line.begin(), line.end())));
  return VCardText(contacts);
}

TEST_F(ProgramFlows, SaveToAVCardFileWritesVCard) {
  RigPhone phone;
  phone.book = PhoneBook(20);
  Prepare(WithPhones({phone}));
  // Apart from leaving out the groups, the flow is the same as for a CSV save: the file name's
  // extension is what asks for a vCard.
  const fs::path vcard = rig->Root() / "phone.vcf";
  ToOperations();
  Press(IDC_SAVE, "Save");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, vcard);
  ConfirmFiles();
  TransferEnds();
  Close();
  EXPECT_EQ(Run(), QDialog::Accepted);
  EXPECT_EQ(ReadFileBytes(vcard), SavedVCard(phone.book));
  EXPECT_EQ(Strays(rig->Root()), std::vector<std::string>{});
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, OverwriteFromAVCardShowsWhatIsLeftOutBeforeAnythingIsSent) {
  Prepare({});
  const fs::path vcard = rig->Root() / "mine.vcf";
  // The first card has one email more than the contact keeps, and the second has neither number
  // nor email. Of two cards one contact remains, and both losses must be named.
  std::ofstream(vcard, std::ios::binary)
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+44 7700 900123\r\n"
         "EMAIL;TYPE=PREF:ann@x.org\r\nEMAIL:ann.private@x.org\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Data\r\nEND:VCARD\r\n";
  const sim::AddressBook before = sim::AddressBook::Sample();
  ToOperations();
  Press(IDC_OVERWRITE, "Overwrite");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, vcard);
  ConfirmFiles();
  std::u16string shown;
  script.Then("the confirm state", [&shown] {
    auto* dialog = UiScript::Modal<DirectorySettingDlg>();
    if (!dialog || dialog->CurrentStage() != DirectorySettingDlg::Stage::Confirm) return false;
    // The text is taken in the confirm state, before the second OK, which is what proves that the
    // user sees the losses before the phone is written.
    shown =
        dialog->findChild<QLabel*>(QString::number(DirectorySettingDlg::IDC_ADDRBOOK_LABEL))->text().toStdU16String();
    return true;
  });
  ConfirmFiles();
  TransferEnds();
  Close();
  Run();
  EXPECT_NE(shown.find(u"1 cards of the vCard file become contacts."), std::u16string::npos);
  EXPECT_NE(shown.find(u"card #1 (Ann Lee): email ann.private@x.org left out"), std::u16string::npos);
  EXPECT_NE(shown.find(u"card #2 (No Data): left out: no number and no email"), std::u16string::npos);
  EXPECT_EQ(ReadFileBytes(rig->BackupFolder() / "backup_addrbook.csv"), SavedContacts(before));
  rig->StopPhone();
  ASSERT_EQ(rig->Phone().Book().contacts.size(), 1u);
  // Each character takes four hex digits. The 7 of "Ann Lee" make 28, the start of the email up to
  // "@" makes 16, and four quotes and commas bring the prefix to 48.
  EXPECT_EQ(rig->Phone().Book().contacts[0].substr(0, 48), "\"0041006E006E0020004C00650065\",\"0061006E006E0040");
  ExpectBoxesOnTheWindowThread();
}

TEST_F(ProgramFlows, AMalformedVCardGetsItsBoxAndTheFileSelectionStays) {
  Prepare({});
  const fs::path vcard = rig->Root() / "bad.vcf";
  // The fourth line has no colon, which is why the box below names line #4 of card #1.
  std::ofstream(vcard, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL 123\r\nEND:VCARD\r\n";
  ToOperations();
  Press(IDC_OVERWRITE, "Overwrite");
  Choose(DirectorySettingDlg::IDC_ADDRBOOK_SELECT, vcard);
  ConfirmFiles();
  Answer(u"\n\nError: vCard file: card #1 (Ann), line #4: format of the line is incorrect (no ':').");
  script.Then(
      "still in the file selection",
      [] {
        auto* dialog = UiScript::Modal<DirectorySettingDlg>();
        return dialog && dialog->CurrentStage() == DirectorySettingDlg::Stage::FileSelection;
      },
      [] { UiScript::PostClick(UiScript::UsableButton(UiScript::Modal<DirectorySettingDlg>(), 2)); });
  Close();
  Run();
  rig->StopPhone();
  // The check fails before anything is sent, so the phone must still hold the sample book
  // unchanged.
  EXPECT_EQ(rig->Phone().Book().contacts, sim::AddressBook::Sample().contacts);
  ExpectBoxesOnTheWindowThread();
}

}  // namespace
}  // namespace zr::contactdeck::window_test
