// The editor's main window against the simulator's editor phones on
// pseudo-terminals: connection and boot polling, the firmware decision and
// the hand-over, saves and overwrites with progress, the network-off wait,
// device changes, closing, languages and bad input.
#include "tests/support/ContactDeckRig.h"

#include "contactdeck/shell/window/WindowTexts.h"
#include "modemlink/AtResponse.h"
#include "platform/os/DebugOutput.h"
#include "tests/contactdeck_transfer/SampleFiles.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace zr::contactdeck::window_test {
namespace {

namespace texts = window_texts;
using contactdeck::testing::kContactHeader;
using contactdeck::testing::kGroupHeader;
using contactdeck::testing::kSampleContactRows;
using contactdeck::testing::kSampleGroupRows;

// Tries button, label and plain text edit in turn. Any other widget, or a null pointer, gives an
// empty string, so a wrong id shows up as a failed comparison rather than a crash.
std::u16string Text(QWidget* widget) {
  QString text;
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    text = button->text();
  else if (auto* label = qobject_cast<QLabel*>(widget))
    text = label->text();
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
    text = edit->toPlainText();
  return text.toStdU16String();
}

// Works on its own copy, so the caller's string stays as it was. "a\r\nb" and "a\nb" both become
// "ab": texts then compare equal wherever an edit control breaks its lines.
std::u16string WithoutLineBreaks(std::u16string text) {
  std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\u2029'; });
  return text;
}

// Trace lines written while it lives.
class TraceRecorder {
 public:
  // The sink keeps a pointer to this object, so the recorder must stay at its address while the
  // sink is set. Tests create it before Start() to catch the lines of the first connection as
  // well.
  TraceRecorder() {
    platform::SetDebugOutputSink([this](std::u16string_view line) {
      // The same lock guards the reading in Count(), so a line may arrive from another thread
      // while a test is counting.
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // Takes the sink away before the members go. As a local of the test body the recorder ends
  // before TearDown(), so lines written while the rig is taken down no longer reach it.
  ~TraceRecorder() { platform::SetDebugOutputSink({}); }
  // Counts lines that contain the text, not occurrences: a line holding it twice adds one. Because
  // any part of a line matches, a short text also counts longer lines that include it.
  int Count(std::u16string_view text) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& line : lines_) count += line.find(text) != std::u16string::npos;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> lines_;
};

// Each test builds its own rig through Start(), so phones, files, boxes and settings set up in one
// test do not reach the next. The parameterised suites below derive from it and add only their
// case type.
class ContactDeckWindow : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this function; the test body goes on with a rig that did not
  // start. Options have to be complete before the call, while the fakes in rig can be set only
  // after it.
  void Start(ContactDeckRigOptions options = {}) {
    rig = std::make_unique<ContactDeckRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig->Start(error)) << error;
  }
  // Runs after a failed assertion too, so the rig is gone before the next test begins.
  void TearDown() override { rig.reset(); }

  QAbstractButton* Button(int id) { return rig->Control<QAbstractButton>(id); }
  QWidget* Widget(int id) { return rig->Control<QWidget>(id); }
  bool Japanese() const { return rig->context.IsJapanese(); }

  // Chooses the files the fake file dialog confirms.
  void Choose(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    // An empty path stays an empty string, which stands for a file the user did not choose. Tests
    // pass {} for the groups to handle contacts alone.
    rig->dialogs.contactsFile = contacts.empty() ? u"" : WideFromNativePath(contacts.string());
    rig->dialogs.groupsFile = groups.empty() ? u"" : WideFromNativePath(groups.string());
  }
  // The transfer ran to MSG_END: the buttons are back.
  bool WaitForEnd() {
    // Both conditions are needed. During the network-off wait the exchange is not busy yet, though
    // Save is already disabled, so asking IsBusy() alone would return before the transfer had
    // begun.
    return rig->WaitFor([&] { return Widget(IDC_SAVE)->isEnabled() && !rig->Exchange().IsBusy(); }, 60s);
  }
  // The phone's reset went through and the port is back; then the book may
  // be read.
  void WaitForReset(std::size_t phone = 0, int resets = 1) {
    // The first connection counts as well: with the default of one reset, Connections() must reach
    // 2. A timeout fails the test but leaves only this helper, not the calling body.
    ASSERT_TRUE(rig->WaitFor([&] { return rig->Transport(phone).Connections() > resets; }, 20s));
  }

  std::unique_ptr<ContactDeckRig> rig;
};

// ------------------------------------------------------- connection and boot

TEST_F(ContactDeckWindow, OkIsUsableOnlyAfterThePhoneAnsweredTheBootQuery) {
  TraceRecorder trace;
  RigPhone phone;
  phone.options.bootDelay = 1500ms;  // "ERROR" to the first poll
  Start(WithPhones({phone}));
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_FALSE(Widget(IDC_OK_HELP)->isEnabled());
  EXPECT_EQ(Text(Widget(IDC_OK_HELP)), u"OK");
  EXPECT_EQ(rig->Connection().PortName(), u"COM5");

  // The first poll comes with timer 2, three seconds after the port opened.
  rig->Advance(2900ms);
  // At 2900 ms the timer has not fired; the next 100 ms bring it to 3000 ms and the query goes
  // out. The two checks pin the delay from both sides.
  EXPECT_EQ(trace.Count(u"## Query Phone Boot State ==>"), 0);
  rig->Advance(100ms);
  ASSERT_TRUE(rig->WaitFor([&] { return trace.Count(u"## Get_Phone_Boot_State") == 1; }));
  EXPECT_FALSE(Widget(IDC_OK_HELP)->isEnabled());  // "ERROR": the timer keeps polling

  // Waits in real time for as long as the boot delay, so that a later poll can find the phone
  // ready.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(rig->WaitForBoot());
  EXPECT_TRUE(Widget(IDC_OK_HELP)->hasFocus());
  // Booted: the polling stopped.
  const int polls = trace.Count(u"## Query Phone Boot State ==>");
  // Ten seconds is well beyond the three-second timer, so a timer still running would have sent at
  // least one more query.
  rig->Advance(10s);
  EXPECT_EQ(trace.Count(u"## Query Phone Boot State ==>"), polls);
}

// The message holds both languages; the test compares the English one, as its rig starts in the
// default language.
struct NoPhoneCase {
  const char* name;
  std::vector<RigPhone> phones;
  texts::BiText message;
};

class NoUsablePhone : public ContactDeckWindow, public ::testing::WithParamInterface<NoPhoneCase> {};

TEST_P(NoUsablePhone, ShowsItsMessageAndWaitsOnTheTutorialPage) {
  Start(WithPhones(GetParam().phones));
  ASSERT_TRUE(rig->WaitFor([&] { return !rig->boxes.texts.empty(); }));
  // Comparing the whole list also proves that no second box followed. The same holds for the other
  // tests that compare boxes.texts with a full vector.
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{GetParam().message.english});
  EXPECT_EQ(rig->boxes.types, std::vector<int>{kMessageBoxOk});
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_FALSE(Widget(IDC_OK_HELP)->isEnabled());
  EXPECT_EQ(rig->Connection().Channel(), nullptr);
}

// No phone and two phones are both refused, each with its own message: the window connects only
// when there is exactly one.
INSTANTIATE_TEST_SUITE_P(Connection, NoUsablePhone,
                         ::testing::Values(NoPhoneCase{"None", {}, texts::kNotConnected},
                                           NoPhoneCase{"Two", {OnPort("COM5"), OnPort("COM6")}, texts::kOnlyOnePhone}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- firmware decision

struct FirmwareCase {
  const char* name;
  std::string firmware;
  Page page;
  // Expected boxes in the order they appear, paired by position with types below. Both are empty
  // when the operations page opens without a question.
  std::vector<std::u16string> messages;
  std::vector<int> types;
  bool handOver = false;
  // When false, the program to hand over to is absent, and the second box reports that instead of
  // asking to launch it.
  bool upgraderInstalled = true;
};

class FirmwareDecision : public ContactDeckWindow, public ::testing::WithParamInterface<FirmwareCase> {};

// Drives the decision through the OK button and checks every outcome at once: page, boxes, started
// program and window state. A case that opens the operations page must therefore also show no box
// and start nothing.
TEST_P(FirmwareDecision, OpensTheOperationsOrExplainsWhy) {
  const FirmwareCase& c = GetParam();
  RigPhone phone;
  phone.options.firmware = c.firmware;
  ContactDeckRigOptions options;
  options.phones = {phone};
  options.upgraderInstalled = c.upgraderInstalled;
  Start(options);
  ASSERT_TRUE(rig->WaitForBoot());
  Button(IDC_OK_HELP)->click();
  ASSERT_TRUE(rig->WaitFor([&] {
    return rig->Window().CurrentPage() == Page::kOperations || rig->boxes.texts.size() >= c.messages.size();
  }));
  // A condition that is never true turns WaitFor into a fixed pause, and its false result is
  // ignored on purpose. Here it gives an unexpected further box time to appear before the lists
  // are compared. Later tests use the same idiom to show that nothing happens.
  rig->WaitFor([] { return false; }, 100ms);
  EXPECT_EQ(rig->Window().CurrentPage(), c.page);
  EXPECT_EQ(rig->boxes.texts, c.messages);
  EXPECT_EQ(rig->boxes.types, c.types);
  const bool handOver = c.handOver;
  EXPECT_EQ(rig->Window().HandedOver(), handOver);
  // Comparing the whole list shows that the upgrader was started once, by its full path, and that
  // nothing was started in the other cases.
  EXPECT_EQ(rig->shell.started,
            handOver ? std::vector<std::string>{rig->UpgraderPath().string()} : std::vector<std::string>{});
  if (handOver) {
    EXPECT_EQ(rig->Window().result(), CContactDeckDlg::kHandOverResult);
    EXPECT_FALSE(rig->Window().isVisible());
    EXPECT_EQ(rig->Connection().Channel(), nullptr);  // the port is free for the upgrader
  }
  if (c.page == Page::kOperations) {
    EXPECT_TRUE(Widget(IDC_SAVE)->isVisible() && Widget(IDC_SAVE)->isEnabled());
    EXPECT_TRUE(Widget(IDC_OVERWRITE)->isVisible() && Widget(IDC_OVERWRITE)->isEnabled());
    EXPECT_FALSE(Widget(IDC_TUTORIAL_TEXT)->isVisible());
    EXPECT_EQ(Text(Widget(IDC_OK_HELP)), u"Help");
  }
}

// The limit lies between 1.2.3, which asks for an upgrade, and 1.2.4, which opens the operations.
// "1.3" has only two parts and still ranks above 1.2.4. A version without the region part, or with
// text before the prefix, is not compatible whatever its number.
INSTANTIATE_TEST_SUITE_P(
    Versions, FirmwareDecision,
    ::testing::Values(
        FirmwareCase{"TooOldHandsOver",
                     "ZRM_v1.2.3_JP_KQ 2024/01/10",
                     Page::kTutorial,
                     {texts::kUpgradeFirst.english, texts::kLaunchUpgrader.english},
                     {kMessageBoxOkCancel, kMessageBoxConfirm},
                     true},
        FirmwareCase{"TooOldWithoutUpgrader",
                     "ZRM_v1.2.3_JP_KQ 2024/01/10",
                     Page::kTutorial,
                     {texts::kUpgradeFirst.english, texts::kUpgraderMissing.english},
                     {kMessageBoxOkCancel, kMessageBoxOk},
                     false,
                     false},
        FirmwareCase{"V124", "ZRM_v1.2.4_JP_KQ 2024/01/10", Page::kOperations, {}, {}},
        FirmwareCase{"V13", "ZRM_v1.3_JP_KQ 2024/01/10", Page::kOperations, {}, {}},
        FirmwareCase{"Zrm2V20", "ZRM2_v2.0_JP_KQ 2024/01/10", Page::kOperations, {}, {}},
        FirmwareCase{
            "NoRegion", "ZRM_v1.2.4 2024/01/10", Page::kTutorial, {texts::kNotCompatible.english}, {kMessageBoxOk}},
        FirmwareCase{"BlankBeforePrefix",
                     "x ZRM_v1.3_JP_KQ",
                     Page::kTutorial,
                     {texts::kNotCompatible.english},
                     {kMessageBoxOk}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactDeckWindow, UpgradeQuestionCancelledStaysWithoutHandOver) {
  RigPhone phone;
  phone.options.firmware = "ZRM_v1.2.3_JP_KQ 2024/01/10";
  Start(WithPhones({phone}));
  // Set after Start(), because the rig does not exist before. Cancelling the first question must
  // end the matter: the launch question would show up as a second entry in boxes.texts.
  rig->boxes.answer = [](const std::u16string&, int) { return kMessageBoxResultCancel; };
  ASSERT_TRUE(rig->WaitForBoot());
  Button(IDC_OK_HELP)->click();
  ASSERT_TRUE(rig->WaitFor([&] { return !rig->boxes.texts.empty(); }));
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{texts::kUpgradeFirst.english});
  EXPECT_TRUE(rig->shell.started.empty());
  EXPECT_TRUE(rig->Window().isVisible());
}

// Two trace lines tell the steps apart: one is written for the phone's answer to the version
// query, the other for each decision. At the end the answer has been seen once and the decision
// twice.
TEST_F(ContactDeckWindow, HelpThenOkDecidesOnTheStoredVersionWithoutAskingAgain) {
  TraceRecorder trace;
  Start();
  ASSERT_TRUE(rig->ToOperations());
  EXPECT_EQ(trace.Count(u"## AT Response of EXECUTION_AT_SYSVER."), 1);

  Button(IDC_OK_HELP)->click();  // "Help"
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_TRUE(Widget(IDC_TUTORIAL_TEXT)->isVisible());
  EXPECT_EQ(Text(Widget(IDC_OK_HELP)), u"OK");
  EXPECT_TRUE(Widget(IDC_OK_HELP)->isEnabled());

  // Decided at once, within the click: no round trip to the phone.
  Button(IDC_OK_HELP)->click();
  // Checked straight after click() with no WaitFor between, so an answer that had to come through
  // the event loop would be too late.
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kOperations);
  // Leaves time for the reply to a needless query to reach the trace before it is counted.
  rig->WaitFor([] { return false; }, 200ms);
  EXPECT_EQ(trace.Count(u"## AT Response of EXECUTION_AT_SYSVER."), 1);
  EXPECT_EQ(trace.Count(u"## Firmware version: ZRM_v1.2.4_JP_KQ"), 2);
}

// ------------------------------------------------------- save and overwrite

TEST_F(ContactDeckWindow, SaveShowsProgressToOneHundredAndWritesTheFilesExactly) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv", rig->Root() / "groups.csv");
  // Filled from inside the wait below, whose condition doubles as the sampler: each time it is
  // evaluated it notes the figure shown, then asks whether Save is back.
  std::vector<int> percentages;
  auto* percent = rig->Control<QLabel>(IDC_PERCENT_ENGLISH);
  Button(IDC_SAVE)->click();
  // The file dialog is told its purpose by number: 0 for a save, 1 for an overwrite.
  EXPECT_EQ(rig->dialogs.modes, std::vector<int>{0});
  // Checked before the event loop runs again, so the controls must be locked within the click
  // itself. Otherwise a second click could start another transfer.
  EXPECT_FALSE(rig->Window().CloseEnabled());
  for (int id : {IDC_OK_HELP, IDC_SAVE, IDC_OVERWRITE, IDC_BACKUP_FOLDER, IDC_LANGUAGE})
    EXPECT_FALSE(Widget(id)->isEnabled()) << id;
  ASSERT_TRUE(rig->WaitFor([&] {
    if (percent->isVisible()) percentages.push_back(percent->text().toInt());
    return Widget(IDC_SAVE)->isEnabled();
  }));
  EXPECT_EQ(rig->Window().ProgressTotal(), 12);
  EXPECT_EQ(percent->text(), QStringLiteral("100"));
  EXPECT_TRUE(percent->isVisible());
  EXPECT_FALSE(rig->Control<QLabel>(IDC_PERCENT_JAPANESE)->isVisible());
  // Repeated figures are allowed, a step back is not. Text that is no number reads as 0 and would
  // break the order once the figure had risen.
  EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
  auto* bar = rig->Control<QProgressBar>(IDC_PROGRESS);
  // The bar counts records while the label shows percent, so a finished save has 12 of 12 here and
  // "100" there.
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_EQ(bar->value(), 12);
  EXPECT_EQ(Text(Widget(IDC_PROGRESS_TEXT)), texts::kSavingProgress.english);
  EXPECT_TRUE(rig->Window().CloseEnabled());
  EXPECT_TRUE(Widget(IDC_OK_HELP)->hasFocus());
  // The figure sits on the third line of the progress text, wide enough for
  // "100" and ending before the "%".
  const QRect figure = percent->geometry();
  const QRect text = Widget(IDC_PROGRESS_TEXT)->geometry();
  const QFontMetrics metrics(Widget(IDC_PROGRESS_TEXT)->font());
  EXPECT_GE(figure.width(), metrics.horizontalAdvance(QStringLiteral("100")));
  // The progress text leaves six blanks before its "%", and the separate figure label lies over
  // them. Its right edge may not pass the end of that sign.
  EXPECT_LE(figure.right(), text.x() + metrics.horizontalAdvance(QStringLiteral("      %")));
  // The third line starts two line spacings below the top. With a spacing of 16 pixels the figure
  // belongs at 32, give or take 2 for rounding and margins.
  EXPECT_NEAR(figure.top(), text.y() + 2 * metrics.lineSpacing(), 2);

  // Compared byte for byte, so a changed line ending or an added byte order mark fails as well as
  // wrong data.
  EXPECT_EQ(ReadFileBytes(rig->Root() / "contacts.csv"), kContactHeader + kSampleContactRows);
  EXPECT_EQ(ReadFileBytes(rig->Root() / "groups.csv"), kGroupHeader + kSampleGroupRows);
  EXPECT_TRUE(rig->boxes.texts.empty());
  // The buttons can be back before the phone has finished its reset, so the count is read only
  // after the port has returned.
  WaitForReset();
  EXPECT_EQ(rig->Phone().Resets(), 1);
}

TEST_F(ContactDeckWindow, OverwriteBacksUpThePhoneThenWritesTheFiles) {
  RigPhone phone;
  // Four contacts on the phone against three in the files: the different sizes tell the backup
  // from the push in the totals and in the final book.
  phone.book = PhoneBook(4);
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  WriteUserFiles(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv", 3);
  Choose(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv");
  Button(IDC_OVERWRITE)->click();
  EXPECT_EQ(rig->dialogs.modes, std::vector<int>{1});
  ASSERT_TRUE(WaitForEnd());
  // Backup (4 contacts + 9 groups) and push (3 + 9).
  EXPECT_EQ(rig->Window().ProgressTotal(), 4 + 9 + 12);
  EXPECT_EQ(rig->Control<QLabel>(IDC_PERCENT_ENGLISH)->text(), QStringLiteral("100"));
  EXPECT_EQ(Text(Widget(IDC_PROGRESS_TEXT)), texts::kOverwritingProgress.english);
  const std::string backup = ReadFileBytes(rig->BackupFolder() / "backup_addrbook.csv");
  // One header line and four contacts make five line ends. A backup taken after the push would
  // hold three contacts and give four.
  EXPECT_EQ(std::count(backup.begin(), backup.end(), '\n'), 5);
  EXPECT_NE(backup.find("Phone4"), std::string::npos);
  WaitForReset();
  // The simulated phone is stopped first, so that its book cannot change while the test reads it
  // directly.
  rig->StopPhone();
  ASSERT_EQ(rig->Phone().Book().contacts.size(), 3u);
  // The phone keeps names in hex, so the plain name from the file has to be encoded before
  // searching.
  EXPECT_NE(rig->Phone().Book().contacts[0].find(Hex(u"User1")), std::string::npos);
  EXPECT_TRUE(rig->boxes.texts.empty());
}

TEST_F(ContactDeckWindow, CancelledFileDialogStartsNothing) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  // This dialog has already stored a path when it reports 2, the cancelled result. The window must
  // drop that path, or it would linger after a save that never took place.
  rig->dialogs.directorySetting = [&](int) {
    rig->context.SetAddrBookPath(u"/tmp/x.csv");
    return 2;
  };
  Button(IDC_SAVE)->click();
  EXPECT_TRUE(rig->context.GetAddrBookPath().empty());
  EXPECT_TRUE(Widget(IDC_SAVE)->isEnabled());
  EXPECT_TRUE(rig->Window().CloseEnabled());
  rig->WaitFor([] { return false; }, 200ms);
  EXPECT_FALSE(rig->Exchange().IsBusy());
}

// The phone never answers the network-off command, so the timer alone moves things on: five ticks
// draw dots and the sixth starts the save.
TEST_F(ContactDeckWindow, PhoneSilentToNetworkOffGetsOneDotASecondThenTheTransferStarts) {
  RigPhone phone;
  phone.options.noAnswer = "AT+PWR=0";
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv", rig->Root() / "groups.csv");
  Button(IDC_SAVE)->click();
  // The ticks are counted from here, so the starting text without a dot has to be on screen before
  // the clock is moved.
  ASSERT_TRUE(rig->WaitFor([&] { return Text(Widget(IDC_PROGRESS_TEXT)) == texts::kStarting.english; }));
  // Each tick appends a blank and a dot to the starting text: after the third it ends in " . . .".
  // The expected text is built afresh every time, so a missed or doubled tick fails at its own
  // number.
  for (int tick = 1; tick <= 5; ++tick) {
    rig->Advance(1s);
    std::u16string expected = texts::kStarting.english;
    for (int i = 0; i < tick; ++i) expected += u" .";
    EXPECT_EQ(Text(Widget(IDC_PROGRESS_TEXT)), expected) << tick;
    EXPECT_FALSE(rig->Exchange().IsBusy()) << tick;
  }
  rig->Advance(1s);  // the sixth tick starts the transfer without a reply
  EXPECT_EQ(rig->Window().StartTicks(), 6);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ReadFileBytes(rig->Root() / "groups.csv"), kGroupHeader + kSampleGroupRows);
  rig->Advance(10s);  // timer 1 is stopped: no more dots, no second start
  EXPECT_EQ(rig->Window().StartTicks(), 6);
}

TEST_F(ContactDeckWindow, WindowRepaintsAndAnswersDuringAFullOverwrite) {
  RigPhone phone;
  phone.book = PhoneBook(255);
  // At the real line's pace the transfer lasts seconds, however fast the
  // machine: the bar (refreshed at screen rate) moves many times meanwhile.
  phone.paceBitsPerSecond = 115200;
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  WriteUserFiles(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv", 255);
  Choose(rig->Root() / "mine.csv", rig->Root() / "mygroups.csv");

  // Paints of the progress bar, and posted work answered, while the
  // transfer is busy.
  struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets every event travel on to its receiver; the filter only watches.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  auto* bar = rig->Control<QProgressBar>(IDC_PROGRESS);
  // On the application object the filter sees the events of all objects in the main thread, so a
  // paint of any widget counts. The counter is a local, and Qt drops a destroyed filter by itself,
  // even when an ASSERT ends the test early.
  QCoreApplication::instance()->installEventFilter(&counter);
  int paintsWhileBusy = 0;
  int answersWhileBusy = 0;
  int lastValue = -1;
  int valuesSeen = 0;
  Button(IDC_OVERWRITE)->click();
  // After the click the window first waits for the network-off reply. Sampling begins once the
  // exchange is really busy, so that idle time adds nothing to the counts.
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Exchange().IsBusy(); }));
  ASSERT_TRUE(rig->WaitFor(
      [&] {
        if (rig->Exchange().IsBusy()) {
          // Only the paints delivered by the next processEvents() are added. Those that WaitFor
          // handles between two evaluations are left out, which makes the count a lower bound.
          const int before = counter.paints;
          QCoreApplication::processEvents();
          paintsWhileBusy += counter.paints - before;
          bool answered = false;
          // A zero timer fires only when the event loop turns, so its flag shows whether posted
          // work gets served while the transfer is under way.
          QTimer::singleShot(0, [&] { answered = true; });
          QCoreApplication::processEvents();
          answersWhileBusy += answered;
          // Starting from -1, which the bar does not show, the first value counts too. Afterwards
          // only a change does, so a bar jumping from 0 to the end would give 2 and fail the check
          // for more than 10.
          if (bar->value() != lastValue) {
            lastValue = bar->value();
            ++valuesSeen;
          }
        }
        return Widget(IDC_SAVE)->isEnabled();
      },
      120s));
  EXPECT_GT(paintsWhileBusy, 10);
  EXPECT_GT(answersWhileBusy, 10);
  EXPECT_GT(valuesSeen, 10);
  // The backup reads 255 contacts and 9 groups, the push writes as many again: 2 * 264 = 528.
  EXPECT_EQ(rig->Window().ProgressTotal(), 2 * (255 + 9));
  EXPECT_EQ(bar->value(), bar->maximum());
  WaitForReset();
  rig->StopPhone();
  EXPECT_EQ(rig->Phone().Book().contacts.size(), 255u);
}

// ------------------------------------------------------- device changes

TEST_F(ContactDeckWindow, PhonePulledOutDuringATransferClearsBusyAndTheWindowCanClose) {
  RigPhone phone;
  // The phone leaves the end off its contact list, so the save stays busy after the last contact
  // and the test can act in the middle of it.
  phone.options.omitEnd = "c";
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv", {});
  Button(IDC_SAVE)->click();
  // Three contacts have been counted and the exchange still waits for the end of the list. This
  // state lasts, so the steps below do not race with the transfer.
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Exchange().IsBusy() && rig->Exchange().ProgressCount() == 3; }));

  // Closing is refused meanwhile.
  rig->Window().close();
  EXPECT_TRUE(rig->Window().isVisible());
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{texts::kCloseRefused.english});

  // The port goes first and the notice follows, as with a real cable. The window learns of the
  // loss from the watcher, so without Tell() it would not be told.
  rig->Unplug(0);
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.texts.size() == 2; }));
  EXPECT_EQ(rig->boxes.texts.back(), texts::kDetached.english);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  EXPECT_EQ(rig->Connection().Channel(), nullptr);
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_FALSE(Widget(IDC_OK_HELP)->isEnabled());
  EXPECT_TRUE(Widget(IDC_LANGUAGE)->isEnabled());

  // The second close must pass without a message; the count staying at two shows that the refusal
  // did not come up again.
  rig->Window().close();
  EXPECT_FALSE(rig->Window().isVisible());
  EXPECT_EQ(rig->boxes.texts.size(), 2u);
}

TEST_F(ContactDeckWindow, SecondPhoneRefusedThenPullingOneOutConnectsToTheOther) {
  Start();
  ASSERT_TRUE(rig->WaitForBoot());
  std::string error;
  ASSERT_TRUE(rig->AddPhone(OnPort("COM6"), error)) << error;
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM6");
  ASSERT_TRUE(rig->WaitFor([&] { return !rig->boxes.texts.empty(); }));
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{texts::kOnlyOnePhone.english});
  // With two phones neither is used: the channel to the first one is closed as well, although it
  // was working.
  EXPECT_EQ(rig->Connection().Channel(), nullptr);
  EXPECT_FALSE(Widget(IDC_OK_HELP)->isEnabled());

  rig->Unplug(0);  // COM5 goes; COM6 stays
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Connection().Channel() != nullptr; }));
  EXPECT_EQ(rig->Connection().PortName(), u"COM6");
  ASSERT_TRUE(rig->ToOperations());
  // The box is still the one about the second phone. Going back to a single phone connects without
  // a word.
  EXPECT_EQ(rig->boxes.texts.size(), 1u);
}

struct ResetCase {
  const char* name;
  bool removalSeen;  // the watcher told the port's going as well as its coming
  std::vector<std::u16string> messages;
};

class PhoneResetElsewhere : public ContactDeckWindow, public ::testing::WithParamInterface<ResetCase> {};

// Plays a phone that restarts without the window having asked for it. Whether or not the removal
// was reported, the arrival must lead to a new channel, the tutorial page and exactly one message.
TEST_P(PhoneResetElsewhere, ReconnectsToTheTutorialPage) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  rig->Transport().HangUp(300ms);  // another program reset the phone
  if (GetParam().removalSeen) rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Transport().Connections() >= 1 && rig->Transport().Present(); }));
  // Longer than the 300 ms hang-up. The check before it may still see the port from before it
  // vanished; after this pause, Present() speaks of the port that came back.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Transport().Present(); }));
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5");
  // Waits for a box that has ended, not just one that is shown. Its result must be the "closed"
  // one, not a button.
  ASSERT_TRUE(rig->WaitFor([&] { return rig->boxes.ended.size() == 1; }));
  EXPECT_EQ(rig->boxes.texts, GetParam().messages);
  EXPECT_EQ(rig->boxes.ended, std::vector<int>{kMessageBoxResultClosed});
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kTutorial);
  EXPECT_NE(rig->Connection().Channel(), nullptr);
  // A new channel: the boot is polled again, and OK asks the phone again.
  ASSERT_TRUE(rig->ToOperations());
  EXPECT_FALSE(rig->Exchange().IsBusy());
}

// With both notices the message tells of the detached phone; with the arrival alone it speaks of
// an unstable cable.
INSTANTIATE_TEST_SUITE_P(DeviceChanges, PhoneResetElsewhere,
                         ::testing::Values(ResetCase{"RemovalAndArrival", true, {texts::kDetached.english}},
                                           ResetCase{"ArrivalOnly", false, {texts::kCableNotStable}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactDeckWindow, OtherDevicesLeaveTheChannelAloneOnRemovalAndReplaceItOnArrival) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  // Kept only for comparing addresses. It must not be used after the arrival below, which replaces
  // the channel.
  CModemLink* channel = rig->Connection().Channel();
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "ttyUSB9");
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5", /*type=*/2);  // not a port: ignored
  rig->WaitFor([] { return false; }, 200ms);
  EXPECT_EQ(rig->Connection().Channel(), channel);
  EXPECT_EQ(rig->Window().CurrentPage(), Page::kOperations);
  rig->watcher.Tell(platform::DBT_DEVICEARRIVAL, "ttyUSB9");
  ASSERT_TRUE(rig->WaitFor([&] { return rig->Window().CurrentPage() == Page::kTutorial; }));
  // Only its presence is checked: a new object may lie at the old address, so comparing pointers
  // would prove nothing.
  EXPECT_NE(rig->Connection().Channel(), nullptr);
  EXPECT_TRUE(rig->boxes.texts.empty());
}

// ------------------------------------------------------- closing

TEST_F(ContactDeckWindow, ClosingIsRefusedWhileTheNetworkOffWaitRuns) {
  RigPhone phone;
  // Without a reply, and with the clock never advanced, the wait cannot end by itself. The close
  // is therefore certain to fall into it.
  phone.options.noAnswer = "AT+PWR=0";
  Start(WithPhones({phone}));
  ASSERT_TRUE(rig->ToOperations());
  Choose(rig->Root() / "contacts.csv", {});
  Button(IDC_SAVE)->click();
  rig->Window().close();
  EXPECT_TRUE(rig->Window().isVisible());
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{texts::kCloseRefused.english});
}

TEST_F(ContactDeckWindow, ClosingSavesTheSettings) {
  Start();
  // Changes the setting behind the window's back, so the value can reach the file only through the
  // saving on close.
  rig->context.SetLanguage("ja");
  rig->Window().close();
  EXPECT_FALSE(rig->Window().isVisible());
  EXPECT_NE(ReadFileBytes(rig->Root() / "ContactDeck.ini").find("Language=ja"), std::string::npos);
  EXPECT_EQ(rig->Connection().Channel(), nullptr);
}

// ------------------------------------------------------- languages

struct LanguageCase {
  const char* language;
  bool japanese;
};

class Languages : public ContactDeckWindow, public ::testing::WithParamInterface<LanguageCase> {};

// Walks through one whole session per language: tutorial, operations, a save and a lost phone.
// Every text is checked at the moment it is on screen.
TEST_P(Languages, EveryTextFollowsTheLanguage) {
  ContactDeckRigOptions options;
  options.language = GetParam().language;
  Start(options);
  const bool ja = GetParam().japanese;
  EXPECT_EQ(Japanese(), ja);
  EXPECT_EQ(Text(Widget(IDC_TUTORIAL_TITLE)), texts::kTutorialTitle.Pick(ja));
  const std::u16string tutorial = ja ? rig->context.GetJapaneseTutorial() : rig->context.GetEnglishTutorial();
  // The edit control may hold other line breaks than the stored tutorial, so only the remaining
  // characters are compared.
  EXPECT_EQ(WithoutLineBreaks(Text(Widget(IDC_TUTORIAL_TEXT))), WithoutLineBreaks(tutorial));
  EXPECT_EQ(Text(Widget(IDC_BACKUP_FOLDER)), texts::kBackupFolderButton.Pick(ja));
  EXPECT_EQ(Text(Widget(IDC_LANGUAGE)), texts::kLanguageButton);
  EXPECT_EQ(Widget(IDC_TUTORIAL_TITLE)->font().pointSize(), ja ? 12 : 13);
  ASSERT_TRUE(rig->ToOperations());
  EXPECT_EQ(Text(Widget(IDC_SAVE)), texts::kSaveButton.Pick(ja));
  EXPECT_EQ(Text(Widget(IDC_OVERWRITE)), texts::kOverwriteButton.Pick(ja));
  EXPECT_EQ(Text(Widget(IDC_PROGRESS_TEXT)), texts::kIdleText.Pick(ja));
  EXPECT_EQ(Text(Widget(IDC_OK_HELP)), texts::kHelpButton.Pick(ja));

  // A save: the progress text and the figure of the language.
  Choose(rig->Root() / "contacts.csv", {});
  Button(IDC_SAVE)->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Text(Widget(IDC_PROGRESS_TEXT)), texts::kSavingProgress.Pick(ja));
  // Each language has its own figure label, and just the one for the current language may be
  // visible.
  EXPECT_EQ(rig->Control<QLabel>(IDC_PERCENT_JAPANESE)->isVisible(), ja);
  EXPECT_EQ(rig->Control<QLabel>(IDC_PERCENT_ENGLISH)->isVisible(), !ja);

  // A message in the language: the phone pulled out.
  WaitForReset();
  // Pulled out only after the reset is over; otherwise the port's own going and coming would mix
  // with this removal.
  rig->Unplug(0);
  rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
  ASSERT_TRUE(rig->WaitFor([&] { return !rig->boxes.texts.empty(); }));
  EXPECT_EQ(rig->boxes.texts.back(), texts::kDetached.Pick(ja));
}

// The comparison is case-sensitive: "en" gives English, while "EN" is not recognised as such and
// ends up Japanese.
INSTANTIATE_TEST_SUITE_P(Window, Languages,
                         ::testing::Values(LanguageCase{"en", false}, LanguageCase{"ja", true},
                                           LanguageCase{"EN", true}),
                         [](const auto& info) { return std::string(info.param.language) + "_"; });

// The result is what the fake language dialog returns: in the cases below 1017 chooses Japanese,
// 1018 English, and 2 means it was closed without a choice.
struct LanguageButtonCase {
  const char* name;
  const char* start;
  int result;
  const char* after;
  bool textsChange;
};

class LanguageButton : public ContactDeckWindow, public ::testing::WithParamInterface<LanguageButtonCase> {};

TEST_P(LanguageButton, SwitchesOnlyOnAChange) {
  TraceRecorder trace;
  ContactDeckRigOptions options;
  options.language = GetParam().start;
  options.phones = {};
  Start(options);
  rig->dialogs.languageResult = GetParam().result;
  // Taken before the click, so that a real change can be told from a choice of the language
  // already in use.
  const std::u16string before = Text(Widget(IDC_TUTORIAL_TITLE));
  Button(IDC_LANGUAGE)->click();
  EXPECT_EQ(rig->dialogs.languageRuns, 1);
  EXPECT_EQ(rig->context.GetLanguage(), GetParam().after);
  EXPECT_EQ(Text(Widget(IDC_TUTORIAL_TITLE)) != before, GetParam().textsChange);
  EXPECT_EQ(Text(Widget(IDC_TUTORIAL_TITLE)), texts::kTutorialTitle.Pick(rig->context.IsJapanese()));
  // The failure line belongs to the closed dialog alone. Choosing the current language changes
  // nothing either, but is not logged as a failure.
  EXPECT_EQ(trace.Count(u"## Language Setting Failed: 2"), GetParam().result == 2 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Window, LanguageButton,
                         ::testing::Values(LanguageButtonCase{"ToJapanese", "en", 1017, "ja", true},
                                           LanguageButtonCase{"ToEnglish", "ja", 1018, "en", true},
                                           LanguageButtonCase{"SameJapanese", "ja", 1017, "ja", false},
                                           LanguageButtonCase{"SameEnglish", "en", 1018, "en", false},
                                           LanguageButtonCase{"Closed", "en", 2, "en", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactDeckWindow, BackupFolderAndAboutGoToTheirHelpers) {
  Start(WithPhones({}));
  Button(IDC_BACKUP_FOLDER)->click();
  EXPECT_EQ(rig->shell.opened, std::vector<std::string>{rig->BackupFolder().string()});
  // No system menu on Linux desktops: "About" is on F1 and in the context
  // menu.
  rig->Window().activateWindow();
  QTest::keyClick(&rig->Window(), Qt::Key_F1);
  EXPECT_EQ(rig->dialogs.aboutRuns, 1);
  // Queued before the event is sent, because the menu runs its own loop inside sendEvent(). The
  // timer fires in that loop, while the menu is open.
  QTimer::singleShot(0, [] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      ASSERT_EQ(menu->actions().size(), 1);
      EXPECT_EQ(menu->actions().front()->text(), QString::fromStdU16String(texts::kAboutEntry));
      menu->actions().front()->trigger();
      // Triggering an action from code does not close the popup. Without this the menu's loop
      // would go on and sendEvent() would not return.
      menu->close();
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), rig->Window().mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&rig->Window(), &event);
  EXPECT_EQ(rig->dialogs.aboutRuns, 2);
}

// ------------------------------------------------------- bad input

TEST_F(ContactDeckWindow, CsvFailingItsCheckShowsTheMessageAndWritesNothing) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  std::ofstream(rig->Root() / "bad.csv", std::ios::binary) << kContactHeader << "1,Ann,not-an-email,Home,,,,,,,\r\n";
  Choose(rig->Root() / "bad.csv", {});
  Button(IDC_OVERWRITE)->click();
  // No wait is needed, as the check runs within the click. ASSERT is used because the next line
  // reads the first entry.
  ASSERT_EQ(rig->boxes.texts.size(), 1u);
  EXPECT_NE(rig->boxes.texts[0].find(u"2"), std::u16string::npos);  // names the line
  EXPECT_TRUE(Widget(IDC_OVERWRITE)->isEnabled());
  rig->WaitFor([] { return false; }, 300ms);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  rig->StopPhone();
  // An unchanged book and no reset together show that the phone was left alone.
  EXPECT_EQ(rig->Phone().Book().contacts, sim::AddressBook::Sample().contacts);
  EXPECT_EQ(rig->Phone().Resets(), 0);
}

TEST_F(ContactDeckWindow, ClosingTheWindowDuringTheCsvCheckIsHeldOffUntilTheDialogEnds) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  // Calls close() from inside the dialog, while the click handler is still on the stack. Letting
  // the window go at that point would leave the handler working on a closed window.
  rig->dialogs.directorySetting = [&](int) {
    rig->Window().close();  // the user closes the window while the check runs
    return -1;              // the popup was ended from outside
  };
  Button(IDC_OVERWRITE)->click();
  EXPECT_TRUE(rig->Window().isVisible());
  // This close is held off silently, unlike one during a transfer, which brings up the refusal
  // message.
  EXPECT_TRUE(rig->boxes.texts.empty());
  rig->WaitFor([] { return false; }, 300ms);
  EXPECT_FALSE(rig->Exchange().IsBusy());
  // Afterwards the window closes normally.
  rig->Window().close();
  EXPECT_FALSE(rig->Window().isVisible());
  rig->StopPhone();
  EXPECT_EQ(rig->Phone().Book().contacts, sim::AddressBook::Sample().contacts);
}

TEST_F(ContactDeckWindow, PhoneGoneWhileTheFileDialogWasOpenLeavesTheWindowUsable) {
  Start();
  ASSERT_TRUE(rig->ToOperations());
  // The phone vanishes while the dialog is open. The callback waits until the window has dropped
  // its channel and only then confirms, so the click handler resumes with files chosen but no
  // phone.
  rig->dialogs.directorySetting = [&](int mode) {
    rig->Unplug(0);
    rig->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
    rig->WaitFor([&] { return rig->Connection().Channel() == nullptr; });
    return rig->dialogs.ChooseAndConfirm(mode);
  };
  Choose(rig->Root() / "contacts.csv", {});
  Button(IDC_SAVE)->click();
  // The loss is reported once. The confirmed dialog must not add a second message or leave the
  // controls locked.
  EXPECT_EQ(rig->boxes.texts, std::vector<std::u16string>{texts::kDetached.english});
  EXPECT_TRUE(rig->Window().CloseEnabled());
  EXPECT_TRUE(Widget(IDC_LANGUAGE)->isEnabled());
  // The file is not created either, so a save that could not begin leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(rig->Root() / "contacts.csv"));
  rig->Window().close();
  EXPECT_FALSE(rig->Window().isVisible());
}

}  // namespace
}  // namespace zr::contactdeck::window_test
