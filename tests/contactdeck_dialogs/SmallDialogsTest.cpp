/*
 * Tests the editor's small dialogs and its blinking label, partly by driving the widgets directly
 * and partly through QtEditorDialogs, which runs a dialog modally and turns its result into a
 * value for the caller. Where the test holds the dialog it uses ExecWith; where QtEditorDialogs
 * creates it, a timer set beforehand finds the active modal widget. The popup and the label are
 * not run as dialogs: messages and timer calls are made by hand, so no test has to wait for real
 * time to pass.
 */
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/CAboutDlg.h"
#include "contactdeck/shell/dialogs/CColorStaticST.h"
#include "contactdeck/shell/dialogs/DataLoadDlg.h"
#include "contactdeck/shell/dialogs/EditorDialogs.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "contactdeck/shell/dialogs/LanguageSettingDlg.h"
#include "platform/messages/MessageRecorder.h"
#include "tests/contactdeck_dialogs/DialogTesting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

using dialogtest::ExecWith;
using dialogtest::Find;

TEST(LanguageSettingDlg, FocusesTheCurrentLanguageAndReturnsTheChoice) {
  struct Case {
    const char* name;
    bool japanese;
    std::function<void(LanguageSettingDlg&)> act;
    int result;
  };
  // Builds an action that clicks the button with the given id. The id is captured by value because
  // the action is called long after this function has returned.
  const auto click = [](int id) { return [id](LanguageSettingDlg& d) { Find<QPushButton>(d, id).click(); }; };
  // A chosen button ends the dialog with its own id, 1017 or 1018, even if that language is
  // already in use. Closing the window gives 2, so the caller can tell it from a choice.
  const Case cases[] = {
      {"日本語 while English", false, click(1017), 1017},
      {"English while Japanese", true, click(1018), 1018},
      {"the current language", true, click(1017), 1017},
      {"closed", true, [](LanguageSettingDlg& d) { d.close(); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageSettingDlg dialog(c.japanese);
    EXPECT_EQ(dialog.windowTitle(), "言語切替 Select Language");
    EXPECT_EQ(Find<QPushButton>(dialog, 1017).text(), "日本語");
    EXPECT_EQ(Find<QPushButton>(dialog, 1018).text(), "English");
    EXPECT_EQ(ExecWith(dialog,
                       [&] {
                         // The focus is on the language in use, so pressing Enter straight away
                         // changes nothing.
                         EXPECT_EQ(dialog.focusWidget(), &Find<QPushButton>(dialog, c.japanese ? 1017 : 1018));
                         c.act(dialog);
                       }),
              c.result);
  }
}

TEST(CAboutDlg, ShowsNameVersionAndIconAndEndsWithOne) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About ContactDeck");
  EXPECT_EQ(Find<QLabel>(about, CAboutDlg::kVersionId).text(), "ContactDeck, Version 1.1");
  EXPECT_FALSE(Find<QLabel>(about, CAboutDlg::kIconId).pixmap().isNull());
  // The button's id and the dialog's result are both 1.
  EXPECT_EQ(ExecWith(about, [&] { Find<QPushButton>(about, 1).click(); }), 1);
}

TEST(QtEditorDialogs, RunsTheLanguageDialogInTheContextsLanguage) {
  CEditorContext context;
  msg::MessageLoop loop;
  QtFileChooser chooser;
  QtEditorDialogs dialogs(context, loop, chooser);
  for (const char* language : {"en", "ja"}) {
    context.SetLanguage(language);
    // Queued before the blocking call below and run by the dialog's own event loop. ExecWith
    // cannot help here because the dialog is created inside RunLanguageSetting, so the click
    // itself has to end it or the call would not return.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // The focused button is the current language's.
      static_cast<QPushButton*>(dialog->focusWidget())->click();
    });
    // The focused button was clicked, so the choice is the language that the context had already.
    EXPECT_EQ(dialogs.RunLanguageSetting(),
              std::string(language) == "en" ? LanguageChoice::kEnglish : LanguageChoice::kJapanese);
  }
}

// Answers every file dialog with nothing, recording the mode asked for.
class CancellingChooser final : public IFileChooser {
 public:
  std::optional<std::u16string> ChooseCsvFile(bool overwriteMode, const std::u16string&, QWidget*) override {
    modes.push_back(overwriteMode);
    return std::nullopt;
  }
  std::vector<bool> modes;
};

TEST(QtEditorDialogs, RunsTheFileSelectionInTheModeAsked) {
  struct Case {
    int mode;
    const char* title;
    bool overwrite;
  };
  // Mode 1 is run as kOverwrite and 0 as kSave; the chooser must be asked in the matching mode.
  const Case cases[] = {{0, "Save the AddrBook/Groups", false}, {1, "Overwrite the AddrBook/Groups", true}};
  CEditorContext context;
  context.SetLanguage("en");
  msg::MessageLoop loop;
  CancellingChooser chooser;
  QtEditorDialogs dialogs(context, loop, chooser);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    chooser.modes.clear();
    QString title;
    QTimer::singleShot(0, [&] {
      auto* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      // Copied here because the dialog no longer exists when RunDirectorySetting returns.
      title = dialog->windowTitle();
      // Button 1012 asks the chooser for a file, which records the mode, and button 2 cancels the
      // dialog.
      Find<QPushButton>(*dialog, 1012).click();
      Find<QPushButton>(*dialog, 2).click();
    });
    EXPECT_EQ(dialogs.RunDirectorySetting(c.mode == 1 ? Operation::kOverwrite : Operation::kSave).result,
              DirectoryResult::kCancelled);
    EXPECT_EQ(title, c.title);
    // Exactly one entry: the chooser was asked once, in the right mode.
    EXPECT_EQ(chooser.modes, std::vector<bool>{c.overwrite});
  }
}

TEST(DataLoadDlg, ProgressTicksAnimateTheText) {
  CEditorContext context;
  msg::MessageLoop loop;
  DataLoadDlg popup(context, loop);  // never shown: no worker
  // The first tick finds the counter at 0 and shows the plain text; each
  // later one adds a dot until three, then it starts again.
  EXPECT_EQ(Find<QLabel>(popup, DataLoadDlg::kTextId).text(), "Data Loading");
  std::vector<QString> shown;
  // The text repeats after four ticks, so nine cover two full rounds and the start of a third.
  // SendMessage returns after the message was handled, so the new text can be read without running
  // the loop.
  for (int tick = 0; tick < 9; ++tick) {
    msg::SendMessage(popup.Handle(), kWmDataLoad, kDataLoadProgress, 0);
    shown.push_back(Find<QLabel>(popup, DataLoadDlg::kTextId).text());
  }
  const std::vector<QString> wanted = {"Data Loading",       "Data Loading .",     "Data Loading . .",
                                       "Data Loading . . .", "Data Loading",       "Data Loading .",
                                       "Data Loading . .",   "Data Loading . . .", "Data Loading"};
  EXPECT_EQ(shown, wanted);
  EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
}

TEST(CColorStaticST, BlinksBetweenItsColoursAndNotifiesOnEachOnPhase) {
  msg::MessageLoop loop;
  msg::MessageRecorder owner(loop);
  CColorStaticST label(1025);
  label.SetTextColor(Qt::black);
  label.SetBkColor(Qt::white);
  EXPECT_EQ(label.CurrentTextColor(), QColor(Qt::black));
  EXPECT_EQ(label.CurrentBkColor(), QColor(Qt::white));
  EXPECT_EQ(label.palette().color(QPalette::Window), QColor(Qt::white));

  label.SetBlinkTextColors(Qt::red, Qt::blue);
  label.SetBlinkBkColors(Qt::yellow, Qt::green);
  // The notice is to be WM_USER + 7 with the label's id, 1025, as its wParam.
  label.EnableNotify(owner.Handle(), msg::WM_USER + 7);
  label.StartTextBlink(true);
  EXPECT_TRUE(label.IsBlinking());

  struct Step {
    QColor text;
    QColor background;
    bool notified;
  };
  // Only the text blinks: the background keeps its plain colour.
  const Step textOnly[] = {{Qt::blue, Qt::white, true}, {Qt::red, Qt::white, false}, {Qt::blue, Qt::white, true}};
  for (const auto& step : textOnly) {
    // Emptied for each step, so that the count below belongs to one tick. The tick is called
    // directly instead of waiting for the timer, and the notice arrives only once the loop has
    // run.
    owner.Clear();
    label.OnBlinkTimer();
    loop.ProcessPending();
    EXPECT_EQ(label.CurrentTextColor(), step.text);
    EXPECT_EQ(label.CurrentBkColor(), step.background);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), step.text);
    const auto told = owner.Messages();
    EXPECT_EQ(told.size(), step.notified ? 1u : 0u);
    if (!told.empty()) {
      EXPECT_EQ(told[0], (msg::RecordedMessage{msg::WM_USER + 7, 1025, 0}));
    }
  }

  // The third text tick ended in the on phase, so a phase carried over would now turn off. Green
  // and a new notice show that the background blink starts afresh, while the text is back to its
  // plain black.
  label.StartTextBlink(false);
  label.StartBkBlink(true);
  owner.Clear();
  label.OnBlinkTimer();
  loop.ProcessPending();
  EXPECT_EQ(label.CurrentTextColor(), QColor(Qt::black));
  EXPECT_EQ(label.CurrentBkColor(), QColor(Qt::green));
  EXPECT_EQ(owner.Messages().size(), 1u);

  // With both blinks stopped the label counts as still and shows its plain background, not the
  // green of the last tick.
  label.StartBkBlink(false);
  EXPECT_FALSE(label.IsBlinking());
  EXPECT_EQ(label.CurrentBkColor(), QColor(Qt::white));
}

TEST(CColorStaticST, DefaultsToTheSystemColoursAndWmUser) {
  msg::MessageLoop loop;
  msg::MessageRecorder owner(loop);
  CColorStaticST label(1026);
  // Without colours of its own the label takes those of a button from the application's palette.
  EXPECT_EQ(label.CurrentTextColor(), QApplication::palette().color(QPalette::ButtonText));
  EXPECT_EQ(label.CurrentBkColor(), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(label.objectName(), "1026");
  // No message number is given, so WM_USER is used. The notice comes even though no blink colours
  // were set.
  label.EnableNotify(owner.Handle());
  label.StartBkBlink(true);
  label.OnBlinkTimer();
  loop.ProcessPending();
  EXPECT_EQ(owner.Messages(), (std::vector<msg::RecordedMessage>{{msg::WM_USER, 1026, 0}}));
}

}  // namespace
}  // namespace zr::contactdeck
