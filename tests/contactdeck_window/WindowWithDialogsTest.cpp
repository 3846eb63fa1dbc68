// The main window with the real file selection dialog and loading popup
// (only the system file dialog is answered by the test): the overwrite
// through the confirm state, and the files that fail on the way.
#include "tests/support/ContactDeckRig.h"

#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/shell/dialogs/DataLoadDlg.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "tests/contactdeck_transfer/SampleFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <deque>

namespace zr::contactdeck::window_test {
namespace {

using contactdeck::testing::kContactHeader;

// Acts on the modal dialog shown now, one step at a time: a step returns
// true when it is done, false to be tried again on the next tick.
class ModalScript {
 public:
  using Step = std::function<bool(QWidget& modal)>;
  // The script is built before the click that opens the dialog. That click returns only when the
  // dialog has closed, so the steps have to run from this timer inside the dialog's own event
  // loop.
  explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // Ticks without a modal dialog are skipped and use up no step, so the script waits for the
      // dialog to appear.
      if (!modal || steps_.empty()) return;
      // A step stays at the front until it returns true and may therefore run many times. It must
      // check its condition before it records or changes anything.
      if (steps_.front()(*modal)) steps_.pop_front();
    });
    timer_.start(10);
  }
  bool Done() const { return steps_.empty(); }

 private:
  std::deque<Step> steps_;
  QTimer timer_;
};

// The dialogs' controls carry their numeric id as object name, so id 1012 is looked up as "1012".
// The result is null when no child has that name or when it is not a T.
template <typename T>
T* Find(QWidget& parent, int id) {
  return parent.findChild<T*>(QString::number(id));
}
// Clicks button `id` of the modal dialog when it is there and enabled.
ModalScript::Step Click(int id) {
  return [id](QWidget& modal) {
    auto* button = Find<QAbstractButton>(modal, id);
    // A missing, hidden or disabled button leaves the step pending, so a Click also serves to wait
    // until the dialog has reached the state that offers the button.
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    button->click();
    return true;
  };
}
// Runs an action between two steps while the dialog is open. It is done at its first try, so the
// action runs once.
ModalScript::Step Do(std::function<void()> action) {
  return [action](QWidget&) {
    action();
    return true;
  };
}
QString LabelText(QWidget& modal, int id) {
  auto* label = Find<QLabel>(modal, id);
  // The zero width spaces (U+200B) are taken out so that the text compares equal to a plain
  // literal. A missing label gives an empty string.
  return label ? label->text().remove(QChar(0x200B)) : QString();
}

class WindowWithDialogs : public ::testing::Test {
 protected:
  // Builds the rig with the real dialogs and brings the window to the operations, where the tests
  // press the overwrite button. Each test calls it first, since rig is null until then.
  void Start() {
    ContactDeckRigOptions options;
    options.realDialogs = true;
    rig = std::make_unique<ContactDeckRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig->Start(error)) << error;
    ASSERT_TRUE(rig->ToOperations());
  }
  std::u16string Wide(const std::filesystem::path& path) { return WideFromNativePath(path.string()); }
  QAbstractButton* Button(int id) { return rig->Control<QAbstractButton>(id); }

  std::unique_ptr<ContactDeckRig> rig;
};

TEST_F(WindowWithDialogs, OverwriteGoesThroughTheConfirmStateNamingTheBackups) {
  Start();
  WriteUserFiles(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv", 3);
  // The answers stand in the order in which the script presses the file buttons: 1012 for the
  // contacts, then 1013 for the groups.
  rig->chooser.answers = {Wide(rig->Root() / "mine.csv"), Wide(rig->Root() / "mygroups.csv")};
  QString question;
  QString backups;
  // Button 1 is pressed twice: first it starts the check of the chosen files, then, in the confirm
  // state, it starts the overwrite. The step between them holds the second press back until the
  // question shows.
  ModalScript script({Click(1012), Click(1013), Click(1),
                      [&](QWidget& modal) {
                        if (!Find<QWidget>(modal, 1020)->isVisible()) return false;  // still checking
                        // The labels are copied now because the dialog is gone by the time the
                        // test compares them.
                        question = LabelText(modal, 1020);
                        backups = LabelText(modal, 1008);
                        return true;
                      },
                      Click(1)});
  // Returns after the dialog has closed, so the script must be finished on the next line and the
  // locals it captured by reference are still alive.
  Button(IDC_OVERWRITE)->click();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(question,
            QStringLiteral("Do you really want to overwrite the AddrBook and the Groups from PC to Phone at once?"));
  EXPECT_EQ(backups, QStringLiteral("The original AddrBook and Groups will be backed up respectively as:\n%1\n%2")
                         .arg(QString::fromStdString((rig->BackupFolder() / "backup_addrbook.csv").string()),
                              QString::fromStdString((rig->BackupFolder() / "backup_groups.csv").string())));
  // The save button becomes enabled again when the transfer is over, and only then is the
  // percentage final.
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Control<QWidget>(IDC_SAVE)->isEnabled(); }, 60s));
  EXPECT_EQ(rig->Control<QLabel>(IDC_PERCENT_ENGLISH)->text(), QStringLiteral("100"));
  // A count above one shows that the port was connected again after the overwrite. The phone is
  // stopped after that, and its book is read only once it has stopped.
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Transport().Connections() > 1; }, 20s));
  rig->StopPhone();
  ASSERT_EQ(rig->Phone().Book().contacts.size(), 3u);
  // The phone keeps names as hex text, so the name is searched for in that form. Index 2 is the
  // last of the three contacts written above.
  EXPECT_NE(rig->Phone().Book().contacts[2].find(Hex(u"User3")), std::string::npos);
  EXPECT_TRUE(rig->boxes.texts.empty());
}

// Closes the main window as soon as the loading popup shows (the CSV check
// is running).
class CloseOnPopup final : public QObject {
 public:
  // Installed on the application, the filter sees the events of every object, so it catches the
  // popup although that does not exist yet.
  explicit CloseOnPopup(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~CloseOnPopup() override { qApp->removeEventFilter(this); }
  // Asks the window to close from within the popup's Show event and counts the attempt. Returning
  // false lets the event go on, so the popup still shows as usual.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (dynamic_cast<DataLoadDlg*>(object) && event->type() == QEvent::Show) {
      window_.close();
      ++closes;
    }
    return false;
  }
  int closes = 0;

 private:
  QWidget& window_;
};

// A close request during the check must neither close the window nor cut the check short. The
// script goes on to the confirm state, leaves it with button 2, and a second close then succeeds.
TEST_F(WindowWithDialogs, ClosingTheWindowDuringTheCsvCheckWaitsForTheDialog) {
  Start();
  WriteUserFiles(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv", 255);
  // One answer is enough, as this script presses only 1012 and overwrites the contacts alone.
  rig->chooser.answers = {Wide(rig->Root() / "mine.csv")};
  CloseOnPopup closer(rig->Window());
  bool confirmed = false;
  ModalScript script({Click(1012), Click(1),
                      [&](QWidget& modal) {
                        auto* question = Find<QWidget>(modal, 1020);
                        if (!question || !question->isVisible()) return false;
                        confirmed = true;
                        return true;
                      },
                      Click(2)});
  Button(IDC_OVERWRITE)->click();
  EXPECT_TRUE(script.Done());
  // Proves that the popup appeared and the close was really attempted; without it the test could
  // pass with nothing tried.
  EXPECT_EQ(closer.closes, 1);
  EXPECT_TRUE(confirmed);  // the check ran to its end
  EXPECT_TRUE(rig->Window().isVisible());
  EXPECT_TRUE(rig->boxes.texts.empty());
  // The condition is never true, so this just lets 300 ms pass, in which a transfer started by
  // mistake would show as busy.
  rig->WaitFor([] { return false; }, 300ms);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  rig->Window().close();  // now it closes
  EXPECT_FALSE(rig->Window().isVisible());
  rig->StopPhone();
  // Contacts equal to the sample and no reset together show that nothing was sent to the phone.
  EXPECT_EQ(rig->Phone().Book().contacts, sim::AddressBook::Sample().contacts);
  EXPECT_EQ(rig->Phone().Resets(), 0);
}

// One contact file that the check must refuse, with the error code and line number expected in the
// message.
struct BadFileCase {
  const char* name;
  std::string contents;  // of the contact file; empty: deleted after choosing
  int code;
  int line;
};

class BadFiles : public WindowWithDialogs, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFiles, ShowTheMessageKeepTheFileSelectionAndWriteNothing) {
  Start();
  const auto file = rig->Root() / "mine.csv";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. The
  // case with empty contents gets a bare header first, because the file must exist when it is
  // chosen.
  std::ofstream(file, std::ios::binary) << (GetParam().contents.empty() ? kContactHeader : GetParam().contents);
  rig->chooser.answers = {Wide(file)};
  bool stayedInSelection = false;
  // The removal sits between choosing the file and pressing button 1, so the check meets a path
  // that was valid at selection but no longer is.
  ModalScript script({Click(1012), Do([&] {
                        if (GetParam().contents.empty()) std::filesystem::remove(file);
                      }),
                      Click(1),
                      [&](QWidget& modal) {
                        if (rig->boxes.texts.empty()) return false;  // still checking
                        // The question (1020) hidden and the file button (1012) visible mean that
                        // the dialog went back to the selection instead of on to the confirm
                        // state.
                        stayedInSelection =
                            !Find<QWidget>(modal, 1020)->isVisible() && Find<QWidget>(modal, 1012)->isVisible();
                        return true;
                      },
                      Click(2)});
  Button(IDC_OVERWRITE)->click();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(stayedInSelection);
  // Comparing the whole list also demands that the message came exactly once.
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{CsvErrorText(GetParam().code, GetParam().line, false)});
  EXPECT_TRUE(rig->Control<QWidget>(IDC_OVERWRITE)->isEnabled());
  EXPECT_TRUE(rig->Window().CloseEnabled());
  rig->WaitFor([] { return false; }, 300ms);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  rig->StopPhone();
  EXPECT_EQ(rig->Phone().Book().contacts, sim::AddressBook::Sample().contacts);
  EXPECT_EQ(rig->Phone().Resets(), 0);
}

INSTANTIATE_TEST_SUITE_P(Overwrite, BadFiles,
                         ::testing::Values(BadFileCase{"BadEmail",
                                                       kContactHeader + "1,Ann,not an email,Home,,,,,,,\r\n",
                                                       csv::kContactEmailFormat, 2},
                                           BadFileCase{"DeletedBeforeOk", "", csv::kContactFileEmpty, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowWithMessageBoxes, PhoneBackWhileTheDetachedBoxIsShownEndsItWithClosed) {
  ContactDeckRigOptions options;
  options.realBoxes = true;
  ContactDeckRig rig(std::move(options));
  std::string error;
  ASSERT_TRUE(rig.Start(error)) << error;
  ASSERT_TRUE(rig.ToOperations());
  // Kept only to compare with the channel found after the phone has come back.
  CModemLink* before = rig.Connection().Channel();

  // The phone resets (its port goes and comes back) while the window shows
  // the box that tells it went.
  int boxResult = -100;
  QString boxText;
  ModalScript script({[&](QWidget& modal) {
    auto* box = dynamic_cast<DlgMessageBox*>(&modal);
    // The arrival is told only once the port is present again, while the box is still open; that
    // is the overlap this test is about.
    if (!box || !rig.Transport().Present()) return false;
    boxText = LabelText(modal, 1025);
    QObject::connect(box, &QDialog::finished, [&](int result) { boxResult = result; });
    rig.watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5");
    return true;
  }});
  rig.Transport().HangUp(300ms);
  rig.watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  // Waits for all three: the arrival told, the box finished, and no modal dialog left. The
  // finished handler writes to boxResult, so the test must not go on before it has run.
  ASSERT_TRUE(rig.WaitFor([&] { return script.Done() && boxResult != -100 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(boxResult, kMessageBoxResultClosed);
  EXPECT_EQ(boxText.trimmed(), QStringLiteral("Q7XNR phone is detached."));
  // The window starts over from the tutorial page with a new channel, and the operations can be
  // reached again.
  EXPECT_EQ(rig.Window().CurrentPage(), Page::kTutorial);
  EXPECT_NE(rig.Connection().Channel(), nullptr);
  EXPECT_NE(rig.Connection().Channel(), before);
  ASSERT_TRUE(rig.ToOperations());
}

}  // namespace
}  // namespace zr::contactdeck::window_test
