/*
 * Drives DirectorySettingDlg as a user would: a script clicks its buttons inside the modal loop, a
 * fake chooser supplies the file paths, and a recording message box catches error texts. In
 * Overwrite mode the first OK checks the chosen files behind a loading popup and leads to a
 * confirm state, and the second OK ends the dialog; in Save mode one OK is enough. Paths and
 * folders travel through the shared CEditorContext, while the checked records are taken from the
 * dialog after it ends. The tests also cover failed, stopped and cancelled runs.
 */
#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/DataLoadDlg.h"
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "tests/contactdeck_data/CodePageScope.h"
#include "tests/contactdeck_data/RecordingMessageBox.h"
#include "tests/contactdeck_dialogs/DialogTesting.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

namespace zr::contactdeck {
namespace {

using dialogtest::ExecWith;
using dialogtest::Find;
using Dlg = DirectorySettingDlg;
using Mode = DirectorySettingDlg::Mode;

std::string ContactFile(int rows) {
  std::string text = std::string(kContactCsvHeader) + "\r\n";
  for (int i = 1; i <= rows; ++i)
    text += std::to_string(i) + ",N" + std::to_string(i) + ",,Home,03-1234-5678,,,,,,1,\r\n";
  return text;
}

// Writes a row for each of the csv::kGroupCount groups, numbered from 1.
std::string GroupFile() {
  std::string text = std::string(kGroupCsvHeader) + "\r\n";
  for (int i = 1; i <= csv::kGroupCount; ++i) text += std::to_string(i) + ",G" + std::to_string(i) + ",1,\r\n";
  return text;
}

// Answers the file dialog with the queued paths in turn; nothing (cancel)
// when the queue is empty.
class FakeFileChooser final : public IFileChooser {
 public:
  struct Call {
    bool overwriteMode;
    std::u16string firstFolder;
  };
  // The call is recorded before the queue is looked at, so a cancelled choice counts in `calls`
  // too. A queued std::nullopt cancels at that point and lets later answers follow.
  std::optional<std::u16string> ChooseCsvFile(bool overwriteMode, const std::u16string& firstFolder,
                                              QWidget*) override {
    calls.push_back({overwriteMode, firstFolder});
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::u16string>> answers;
  std::vector<Call> calls;
};

// Posts a message to the loading popup as soon as it is shown, before its
// worker starts, so that it is handled before the worker's own end notice.
class PopupGreeter final : public QObject {
 public:
  // The filter sits on the whole application because the popup is created inside the dialog's OK
  // handling, where the test has no pointer to it. A QApplication must exist by then, and the
  // destructor takes the filter off again so that it cannot act on later tests.
  PopupGreeter(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam)
      : message_(message), wParam_(wParam), lParam_(lParam) {
    qApp->installEventFilter(this);
  }
  ~PopupGreeter() override { qApp->removeEventFilter(this); }
  // Sees events of all the application's objects, so the cast picks out the popup and the type its
  // Show event. Returning false lets the popup handle that event as usual; true would swallow it.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (auto* popup = dynamic_cast<DataLoadDlg*>(object); popup && event->type() == QEvent::Show) {
      msg::PostMessage(popup->Handle(), message_, wParam_, lParam_);
      ++greeted;
    }
    return false;
  }
  // Tells a test that the popup really appeared, and how often; without it a check that never
  // opened the popup could pass unnoticed.
  int greeted = 0;

 private:
  msg::UINT message_;
  msg::WPARAM wParam_;
  msg::LPARAM lParam_;
};

class DirectorySettingDlgTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the folder and the message box are ready for
  // use. English is set because several tests compare titles and button texts.
  DirectorySettingDlgTest() {
    context_.SetMessageBoxUi(&box_);
    context_.SetBackupFolderDir(dir_.File("backup"));
    context_.SetLastAccessDir(dir_.Path());
    context_.SetLanguage("en");
    testfiles::WriteBytes(dir_.File("contacts.csv"), ContactFile(3));
    testfiles::WriteBytes(dir_.File("groups.csv"), GroupFile());
  }

  std::u16string Path(const std::string& name) const { return WideFromNativePath(dir_.File(name)); }

  // Runs the dialog in `mode` with `script` acting on it; what it hands
  // over is in taken_.
  int Run(Mode mode, const std::function<void(Dlg&)>& script) {
    // A new dialog for each run, while context and chooser live on between runs of one test.
    // TakeLoad comes after the modal loop has ended and replaces what `taken_` held, so records of
    // an earlier run cannot be mistaken for this one's.
    Dlg dialog(context_, loop_, chooser_, mode);
    const int result = ExecWith(dialog, [&] { script(dialog); });
    taken_ = dialog.TakeLoad();
    return result;
  }

  static void Click(const Dlg& dialog, int id) { Find<QPushButton>(dialog, id).click(); }
  static bool Enabled(const Dlg& dialog, int id) { return Find<QPushButton>(dialog, id).isEnabled(); }
  static QString Text(const Dlg& dialog, int id) {
    // Paths may break after each separator on screen.
    return Find<QLabel>(dialog, id).text().remove(QChar(0x200B));
  }

  // The order of the members matters: they are destroyed in reverse. The code page is set before
  // anything else and put back last, the message box outlives the context that was given its
  // address, and the loop outlives the pump built on it.
  testfiles::CodePageScope codePage_{932};
  testfiles::TempDir dir_;
  testfiles::RecordingMessageBox box_;
  CEditorContext context_;
  CsvLoad taken_;  // what the last Run handed over
  msg::MessageLoop loop_;
  msg::QtMessagePump pump_{loop_};
  FakeFileChooser chooser_;
};

TEST_F(DirectorySettingDlgTest, OkStaysDisabledUntilAFileIsChosen) {
  for (const Mode mode : {Mode::Save, Mode::Overwrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The first click on the select button gets a cancel, the second a file. The second mode
    // starts with an empty name again, although the first had chosen contacts.csv before its
    // Cancel.
    chooser_.answers = {std::nullopt, Path("contacts.csv")};
    EXPECT_EQ(Run(mode,
                  [&](Dlg& d) {
                    EXPECT_FALSE(Enabled(d, Dlg::IDOK));
                    EXPECT_TRUE(Text(d, Dlg::IDC_ADDRBOOK_NAME).isEmpty());
                    d.accept();  // Enter: nothing happens yet
                    EXPECT_TRUE(d.isVisible());
                    Click(d, Dlg::IDC_ADDRBOOK_SELECT);  // cancelled
                    EXPECT_FALSE(Enabled(d, Dlg::IDOK));
                    Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                    EXPECT_TRUE(Enabled(d, Dlg::IDOK));
                    EXPECT_EQ(Text(d, Dlg::IDC_ADDRBOOK_NAME), "contacts.csv");
                    Click(d, Dlg::IDCANCEL);
                  }),
              Dlg::kCancelled);
    // Each choice, the cancelled one included, must have been asked for in the dialog's own mode.
    // The calls are then cleared because the chooser is shared by both passes.
    for (const auto& call : chooser_.calls) EXPECT_EQ(call.overwriteMode, mode == Mode::Overwrite);
    chooser_.calls.clear();
  }
}

TEST_F(DirectorySettingDlgTest, SaveModeStoresThePathsAndTheLastFolder) {
  const std::string sub = dir_.File("sub");
  struct Case {
    const char* name;
    std::string lastAccessDir;
    std::string expectedFirstFolder;
  };
  const Case cases[] = {{"last folder set", dir_.Path(), dir_.Path()},
                        {"no last folder: the backup folder", "", dir_.File("backup")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the case before has stored `sub` as the last folder. With an
    // empty one the first choice has to start in the backup folder.
    context_.SetLastAccessDir(c.lastAccessDir);
    chooser_.calls.clear();
    // The test itself writes neither file, and Save mode still confirms without a message: the
    // paths are targets to write to, not files to check.
    chooser_.answers = {WideFromNativePath(sub + "/new_contacts.csv"), WideFromNativePath(sub + "/new_groups.csv")};
    EXPECT_EQ(Run(Mode::Save,
                  [&](Dlg& d) {
                    EXPECT_EQ(d.windowTitle(), "Save the AddrBook/Groups");
                    EXPECT_EQ(Find<QPushButton>(d, Dlg::IDOK).text(), "Save");
                    Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                    Click(d, Dlg::IDC_GROUPS_SELECT);
                    EXPECT_EQ(Text(d, Dlg::IDC_GROUPS_NAME), "new_groups.csv");
                    Click(d, Dlg::IDOK);
                  }),
              Dlg::kConfirmed);
    ASSERT_EQ(chooser_.calls.size(), 2u);
    EXPECT_EQ(chooser_.calls[0].firstFolder, WideFromNativePath(c.expectedFirstFolder));
    EXPECT_EQ(chooser_.calls[1].firstFolder, WideFromNativePath(sub));  // the folder just chosen
    EXPECT_EQ(context_.GetAddrBookPath(), WideFromNativePath(sub + "/new_contacts.csv"));
    EXPECT_EQ(context_.GetGroupsPath(), WideFromNativePath(sub + "/new_groups.csv"));
    // Only the folder of the chosen file is remembered, as a native path without a separator at
    // its end.
    EXPECT_EQ(context_.GetLastAccessDir(), sub);
    EXPECT_TRUE(box_.texts.empty());
  }
}

TEST_F(DirectorySettingDlgTest, OverwriteChecksTheFilesThenConfirmsWithTheBackupNames) {
  struct Case {
    const char* name;
    bool contacts;
    bool groups;
    bool japanese;
    QString title;
    QString question;
    QString backupIntro;
  };
  const Case cases[] = {
      {"both", true, true, false, "Confirm overwrite",
       "Do you really want to overwrite the AddrBook and the Groups from PC to Phone at once?",
       "The original AddrBook and Groups will be backed up respectively as:\n"},
      {"contacts only", true, false, false, "Confirm overwrite",
       "Do you really want to overwrite the AddrBook from PC to Phone?",
       "The original AddrBook will be backed up as:\n"},
      {"groups only", false, true, false, "Confirm overwrite",
       "Do you really want to overwrite the Groups from PC to Phone?", "The original Group will be backed up as:\n"},
      {"groups only, Japanese", false, true, true, "書き込みの確認", "電話機へグループを書き込みますか？",
       "本体に保存されているグループは以下のファイル名でバックアップされます：\n"},
      {"both, Japanese", true, true, true, "書き込みの確認", "電話機へ電話帳・グループを書き込みますか？",
       "現在電話機にある電話帳・グループはそれぞれ以下のファイル名でバックアップされます：\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context_.SetLanguage(c.japanese ? "ja" : "en");
    // Cleared so that a file chosen in one case does not count in the next; "groups only" would
    // otherwise inherit the address book of the case before it.
    context_.SetAddrBookPath({});
    context_.SetGroupsPath({});
    chooser_.answers.clear();
    if (c.contacts) chooser_.answers.push_back(Path("contacts.csv"));
    if (c.groups) chooser_.answers.push_back(Path("groups.csv"));
    QString expectedBackup = c.backupIntro;
    QStringList backups;
    // Asked for before the dialog runs, so the context's backup names must still be the same when
    // the confirm state shows them. They are listed one to a line, the address book first.
    if (c.contacts) backups << QString::fromStdU16String(context_.GetBackupAddrBookPath());
    if (c.groups) backups << QString::fromStdU16String(context_.GetBackupGroupsPath());
    expectedBackup += backups.join('\n');

    EXPECT_EQ(Run(Mode::Overwrite,
                  [&](Dlg& d) {
                    if (c.contacts) Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                    if (c.groups) Click(d, Dlg::IDC_GROUPS_SELECT);
                    Click(d, Dlg::IDOK);  // runs the check behind the popup
                    // The click on OK returns only after the check is over, so the stage can be
                    // read at once. A failed assertion leaves just the script; ExecWith then
                    // closes the dialog with kLeftOpen, and the comparison with kConfirmed fails
                    // as well.
                    ASSERT_EQ(d.CurrentStage(), Dlg::Stage::Confirm);
                    EXPECT_EQ(d.windowTitle(), c.title);
                    EXPECT_EQ(Text(d, Dlg::IDC_QUESTION), c.question);
                    EXPECT_TRUE(Find<QLabel>(d, Dlg::IDC_QUESTION).isVisible());
                    // In the confirm state this one label carries the whole backup account, groups
                    // included, even when only groups were chosen. That is why the name labels and
                    // the groups label must be hidden.
                    EXPECT_EQ(Text(d, Dlg::IDC_ADDRBOOK_LABEL), expectedBackup);
                    for (const int id : {Dlg::IDC_ADDRBOOK_SELECT, Dlg::IDC_GROUPS_SELECT})
                      EXPECT_FALSE(Find<QPushButton>(d, id).isVisible());
                    for (const int id : {Dlg::IDC_ADDRBOOK_NAME, Dlg::IDC_GROUPS_NAME, Dlg::IDC_GROUPS_LABEL,
                                         Dlg::IDC_INSTRUCTION, Dlg::IDC_GROUPS_ICON})
                      EXPECT_FALSE(Find<QLabel>(d, id).isVisible());
                    EXPECT_EQ(Find<QLabel>(d, Dlg::IDC_ADDRBOOK_ICON).size(), QSize(88, 88));
                    // The second OK confirms without checking again: the
                    // files are gone by now and no message comes.
                    std::remove(dir_.File("contacts.csv").c_str());
                    Click(d, Dlg::IDOK);
                  }),
              Dlg::kConfirmed);
    EXPECT_TRUE(box_.texts.empty());
    // The three contacts come from the check behind the first OK, as the file was removed before
    // the second. A kind that was not chosen hands over no records.
    EXPECT_EQ(taken_.contacts.size(), c.contacts ? 3u : 0u);
    EXPECT_EQ(taken_.groups.size(), c.groups ? 9u : 0u);
    // The script removes this file in each case, so it is written again for the next one.
    testfiles::WriteBytes(dir_.File("contacts.csv"), ContactFile(3));
  }
}

// A vCard address book: the confirmation says what the cards lose, and a
// long account pushes OK and Cancel down instead of running under them.
TEST_F(DirectorySettingDlgTest, AVCardsLossesAreShownAboveTheButtons) {
  // Twenty cards with two mail addresses each. The second address is what makes each card lose
  // something, so the account grows long enough to need shortening.
  std::string cards;
  for (int i = 1; i <= 20; ++i)
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person number " + std::to_string(i) +
             "\r\nTEL:1\r\nEMAIL:a@x.org\r\nEMAIL:second.address." + std::to_string(i) +
             "@example.org\r\nEND:VCARD\r\n";
  testfiles::WriteBytes(dir_.File("cards.vcf"), cards);
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese);
    context_.SetLanguage(japanese ? "ja" : "en");
    chooser_.answers = {Path("cards.vcf")};
    EXPECT_EQ(
        Run(Mode::Overwrite,
            [&](Dlg& d) {
              Click(d, Dlg::IDC_ADDRBOOK_SELECT);
              Click(d, Dlg::IDOK);
              ASSERT_EQ(d.CurrentStage(), Dlg::Stage::Confirm);
              const QString shown = Text(d, Dlg::IDC_ADDRBOOK_LABEL);
              EXPECT_TRUE(shown.contains(japanese ? QStringLiteral("vCardファイルの20件を電話帳に登録します。")
                                                  : QStringLiteral("20 cards of the vCard file become contacts.")));
              // Twenty cards have a loss and 14 are only counted, so the account lists six of
              // them.
              EXPECT_TRUE(shown.contains(japanese ? QStringLiteral("…ほか14件") : QStringLiteral("... and 14 more.")));
              const auto& label = Find<QLabel>(d, Dlg::IDC_ADDRBOOK_LABEL);
              // The text wraps, so the height it needs depends on the label's width. A lower label
              // would cut off the end of the account.
              EXPECT_GE(label.height(), label.heightForWidth(label.width()));
              for (const int id : {Dlg::IDOK, Dlg::IDCANCEL}) {
                const auto& button = Find<QPushButton>(d, id);
                // The buttons must start below the label's last row and still end inside the
                // dialog, so the dialog has to grow along with the label.
                EXPECT_GT(button.y(), label.geometry().bottom());
                EXPECT_LE(button.geometry().bottom(), d.height());
              }
              Click(d, Dlg::IDOK);
            }),
        Dlg::kConfirmed);
    // Losing an address does not lose the contact: all twenty are handed over.
    EXPECT_EQ(taken_.contacts.size(), 20u);
  }
}

TEST_F(DirectorySettingDlgTest, AFailedCheckShowsItsMessageAndStaysInFileSelection) {
  struct Case {
    const char* name;
    // Runs between the choice and OK, which shows that the check reads the file as it is when OK
    // is clicked.
    std::function<void(const testfiles::TempDir&)> spoil;  // after the file was chosen
    int code;
    int line;
  };
  const Case cases[] = {
      {"bad row",
       [](const testfiles::TempDir& dir) {
         testfiles::WriteBytes(dir.File("contacts.csv"), ContactFile(2) + "3,,,Home,03,,,,,,1,\r\n");
       },
       csv::kContactNameEmpty, 4},
      {"deleted after choosing", [](const testfiles::TempDir& dir) { std::remove(dir.File("contacts.csv").c_str()); },
       csv::kContactFileEmpty, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording box is shared by both cases, and the counts below are meant for one case
    // alone.
    box_.texts.clear();
    testfiles::WriteBytes(dir_.File("contacts.csv"), ContactFile(3));
    chooser_.answers = {Path("contacts.csv")};
    EXPECT_EQ(Run(Mode::Overwrite,
                  [&](Dlg& d) {
                    Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                    c.spoil(dir_);
                    Click(d, Dlg::IDOK);
                    // The message has already been shown when the click returns, and exactly once.
                    // An assertion, because the next line reads the first text.
                    ASSERT_EQ(box_.texts.size(), 1u);
                    EXPECT_EQ(box_.texts[0], CsvErrorText(c.code, c.line, false));
                    EXPECT_EQ(d.CurrentStage(), Dlg::Stage::FileSelection);
                    EXPECT_TRUE(Enabled(d, Dlg::IDOK));
                    EXPECT_TRUE(Find<QPushButton>(d, Dlg::IDC_ADDRBOOK_SELECT).isVisible());
                    // Mended, the same choice passes.
                    testfiles::WriteBytes(dir_.File("contacts.csv"), ContactFile(3));
                    Click(d, Dlg::IDOK);
                    EXPECT_EQ(d.CurrentStage(), Dlg::Stage::Confirm);
                    Click(d, Dlg::IDOK);
                  }),
              Dlg::kConfirmed);
    // Still the one message of the failed check; the second check added none.
    EXPECT_EQ(box_.texts.size(), 1u);
  }
}

TEST_F(DirectorySettingDlgTest, PhoneGoneDuringTheCheckEndsPopupAndDialogWithMinusOne) {
  // Posts an end notice carrying -1 in its lParam. Unlike a file error, this brings no message and
  // no return to the file selection: the dialog ends by itself with kPhoneGone.
  PopupGreeter greeter(kWmDataLoad, kDataLoadEnd, -1);
  chooser_.answers = {Path("contacts.csv"), Path("groups.csv")};
  EXPECT_EQ(Run(Mode::Overwrite,
                [&](Dlg& d) {
                  Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                  Click(d, Dlg::IDC_GROUPS_SELECT);
                  // The last click of the script. The dialog has ended by the time it returns, so
                  // ExecWith finds it no longer visible and leaves the result alone.
                  Click(d, Dlg::IDOK);
                }),
            Dlg::kPhoneGone);
  EXPECT_EQ(greeter.greeted, 1);
  EXPECT_TRUE(box_.texts.empty());
  // Neither window may stay registered in the context once it has closed, or later messages would
  // be sent to a window that is gone.
  EXPECT_FALSE(context_.LoadPopupWindow());
  EXPECT_FALSE(context_.DirectoryDialogWindow());
  // The stop flag was cleared for the next check, which runs to its end.
  EXPECT_EQ(context_.LoadCsvFiles(msg::HWND()).code, csv::kOk);
}

TEST_F(DirectorySettingDlgTest, ClosingThePopupStopsTheCheckQuietly) {
  // Closes the popup before its worker starts, as if the user had stopped the check. The dialog
  // must then neither report an error nor move on to the confirm state; the chosen file is kept,
  // so OK stays available for another try.
  PopupGreeter greeter(DataLoadDlg::kWmClose, 0, 0);
  chooser_.answers = {Path("contacts.csv")};
  EXPECT_EQ(Run(Mode::Overwrite,
                [&](Dlg& d) {
                  Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                  Click(d, Dlg::IDOK);
                  EXPECT_EQ(d.CurrentStage(), Dlg::Stage::FileSelection);
                  EXPECT_TRUE(Enabled(d, Dlg::IDOK));
                  Click(d, Dlg::IDCANCEL);
                }),
            Dlg::kCancelled);
  EXPECT_EQ(greeter.greeted, 1);
  EXPECT_TRUE(box_.texts.empty());
}

TEST_F(DirectorySettingDlgTest, StopMessageLeavesOnlyCancel) {
  chooser_.answers = {Path("contacts.csv")};
  EXPECT_EQ(Run(Mode::Overwrite,
                [&](Dlg& d) {
                  Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                  // While it is open the dialog is registered in the context, which is how code
                  // without a pointer to it can reach it.
                  ASSERT_TRUE(context_.DirectoryDialogWindow() == d.Handle());
                  // Another wParam is only traced.
                  msg::PostMessage(context_.DirectoryDialogWindow(), kWmDirectoryStop, 1, -1);
                  // Posted messages wait in the loop, so they have to be processed before the
                  // buttons are looked at.
                  loop_.ProcessPending();
                  EXPECT_TRUE(Enabled(d, Dlg::IDOK));
                  // Both messages carry -1 as lParam, so it is the wParam alone that makes this
                  // one stop the dialog.
                  msg::PostMessage(context_.DirectoryDialogWindow(), kWmDirectoryStop, kStopDirectoryDialog, -1);
                  loop_.ProcessPending();
                  for (const int id : {Dlg::IDOK, Dlg::IDC_ADDRBOOK_SELECT, Dlg::IDC_GROUPS_SELECT})
                    EXPECT_FALSE(Enabled(d, id));
                  // Cancel has to stay usable, as it is the way left to end the dialog.
                  EXPECT_TRUE(Enabled(d, Dlg::IDCANCEL));
                  d.accept();  // Enter does nothing now
                  EXPECT_TRUE(d.isVisible());
                  Click(d, Dlg::IDCANCEL);
                }),
            Dlg::kCancelled);
}

TEST_F(DirectorySettingDlgTest, CancelAndCloseClearThePathsAndRecords) {
  struct Case {
    const char* name;
    std::function<void(Dlg&)> end;
  };
  const Case cases[] = {{"Cancel", [](Dlg& d) { Click(d, Dlg::IDCANCEL); }},
                        {"close button", [](Dlg& d) { d.close(); }},
                        {"Cancel in the confirm state", [](Dlg& d) {
                           // This OK takes the dialog through the check to the confirm state, so
                           // it holds checked records when Cancel comes.
                           Click(d, Dlg::IDOK);
                           Click(d, Dlg::IDCANCEL);
                         }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued again for each case, since the selections use up both answers.
    chooser_.answers = {Path("contacts.csv"), Path("groups.csv")};
    context_.SetAddrBookPath(Path("contacts.csv"));
    context_.SetGroupsPath(Path("groups.csv"));
    // Fills `taken_` beforehand, so that finding it empty after the run proves the cancelled
    // dialog gave back an empty load, not that nothing was ever there. The paths are set first
    // because the load reads them from the context.
    taken_ = context_.LoadCsvFiles(msg::HWND());  // records of an earlier check
    ASSERT_EQ(taken_.code, csv::kOk);
    EXPECT_EQ(Run(Mode::Overwrite,
                  [&](Dlg& d) {
                    Click(d, Dlg::IDC_ADDRBOOK_SELECT);
                    Click(d, Dlg::IDC_GROUPS_SELECT);
                    c.end(d);
                  }),
              Dlg::kCancelled);
    // A cancelled choice must not leave paths behind that a later step could take for confirmed
    // ones.
    EXPECT_TRUE(context_.GetAddrBookPath().empty());
    EXPECT_TRUE(context_.GetGroupsPath().empty());
    // A cancelled dialog hands over no records, not even those it checked.
    EXPECT_EQ(taken_.RecordCount(), 0);
    EXPECT_FALSE(context_.DirectoryDialogWindow());
  }
}

}  // namespace
}  // namespace zr::contactdeck
