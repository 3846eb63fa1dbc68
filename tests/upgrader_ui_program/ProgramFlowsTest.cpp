// The upgrader's user flows as a person meets them: the program built and
// run as main() does (UpgraderProgram: the modal run of the main dialog,
// the real boxes and dialogs, the AT log window, the engine thread), driven
// with clicks and key presses that go through the window system's path.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextEdit>

#include "tests/support/PortHolderChild.h"
#include "tests/support/ProgramFlow.h"
#include "tests/support/ProgramRig.h"
#include "tests/support/ScopedEnvironment.h"
#include "upgrader/ui/DialogRules.h"
#include "upgrader/ui/DialogSettings.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::testing {
namespace {

using upgrader::ControlId;
using Flow = ProgramFlow;

QString Text(int number) { return QString::fromStdU16String(upgrader::TextOrUnknown(number)); }

constexpr int kBatteryWarning = 57350;
constexpr int kAskExit = 169;
constexpr int kNotConnected = 57358;

std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& image, std::size_t from) {
  return {image.begin() + static_cast<std::ptrdiff_t>(from), image.end()};
}

class ProgramFlowsTest : public ::testing::Test {
 protected:
  // Builds the program; `withImage` names a fresh image on the command line.
  void Prepare(ProgramRigOptions options, bool withImage, std::size_t imageSize = e2e::kSmallImage) {
    rig_ = std::make_unique<ProgramRig>(std::move(options));
    QStringList arguments;
    if (withImage) arguments << QString::fromStdString(rig_->WriteImage(e2e::TestImage(imageSize)));
    std::string error;
    ASSERT_TRUE(rig_->Prepare(error, arguments)) << error;
    flow_.OnFailure([this] { rig_->Dialog().done(-1); });
  }
  // Runs the program as main() does, with the flow driving it.
  int Run() {
    flow_.Start();
    const int code = rig_->Program().Run();
    EXPECT_TRUE(flow_.Failure().empty()) << flow_.Failure();
    EXPECT_TRUE(flow_.Finished());
    EXPECT_TRUE(rig_->Dialog().EngineEnded());
    return code;
  }
  QWidget* Control(ControlId id) { return rig_->Control<QWidget>(id); }
  QString Status() { return rig_->Control<QLabel>(upgrader::IDC_STATUS)->text().trimmed(); }
  // The main dialog on the screen with nothing in front of it.
  bool DialogAlone() {
    QWidget* modal = Flow::Modal();
    return rig_->Dialog().isVisible() && (!modal || modal == &rig_->Dialog()) && !Flow::Popup();
  }
  void AnswerBatteryWarning() {
    flow_.When(
        "the battery warning", [] { return Flow::BoxSays(Text(kBatteryWarning)); },
        [] { Flow::ClickButton(Flow::Box(), "OK"); });
  }
  // START once the image named on the command line is prepared.
  void StartWithTheCommandLineImage() {
    flow_.When(
        "the image from the command line prepared",
        [&] { return DialogAlone() && Status() == QStringLiteral("Ready to Start"); },
        [&] { Flow::Click(Control(upgrader::IDC_START)); });
  }
  // The upgrade ended in the upgrade-another-phone dialog with the image in
  // the phone: its Exit.
  void ExitOnceTheImageIsDownloaded() {
    flow_.When(
        "the upgrade-another-phone dialog", [] { return Flow::DialogNamed("203") != nullptr; },
        [&] {
          EXPECT_TRUE(rig_->Phone().DownloadedArea() == Tail(rig_->Image(), upgrader::kBootloaderAreaSize));
          Flow::ClickButton(Flow::Modal(), "Exit");
        });
  }
  bool Asked(int number) const { return flow_.BoxesSeen().count(Text(number)) != 0; }

  std::unique_ptr<ProgramRig> rig_;
  Flow flow_;
};

TEST_F(ProgramFlowsTest, CancelInTheBatteryWarningEndsTheProgram) {
  Prepare({}, false);
  flow_.When(
      "the battery warning", [] { return Flow::BoxSays(Text(kBatteryWarning)); },
      [] { Flow::ClickButton(Flow::Box(), "Cancel"); });
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(rig_->Dialog().isVisible());
}

// OPEN through the real file dialog, START, the whole download, and "Exit"
// in the upgrade-another-phone dialog, which closes without a question.
TEST_F(ProgramFlowsTest, AWholeUpgradeEndsInTheAnotherPhoneDialogAndExitAsksNothing) {
  Prepare({}, false);
  const std::string image = rig_->WriteImage(e2e::TestImage(e2e::kSmallImage));
  AnswerBatteryWarning();
  flow_.When(
      "the dialog", [&] { return DialogAlone(); }, [&] { Flow::Click(Control(upgrader::IDC_OPEN)); });
  flow_.When(
      "the file dialog", [] { return qobject_cast<QFileDialog*>(Flow::Modal()) != nullptr; },
      [&] {
        auto* files = qobject_cast<QFileDialog*>(Flow::Modal());
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, QString::fromStdString(image));
        QTest::keyClick(name, Qt::Key_Return);
      });
  flow_.When(
      "the image prepared", [&] { return DialogAlone() && Status() == QStringLiteral("Ready to Start"); },
      [&] { Flow::Click(Control(upgrader::IDC_START)); });
  flow_.When(
      "the upgrade-another-phone dialog", [] { return Flow::DialogNamed("203") != nullptr; },
      [&] {
        EXPECT_TRUE(rig_->Phone().DownloadedArea() == Tail(rig_->Image(), upgrader::kBootloaderAreaSize));
        EXPECT_FALSE(rig_->Dialog().UpgradeRunning());
        Flow::ClickButton(Flow::Modal(), "Exit");
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Asked(kAskExit));
}

// Exit while the AT dialogue switches the phone into download mode, before
// the download's progress range has come: the question is asked, with No as
// its default; No, clicked or taken by Enter, goes on to the end of the
// upgrade. The image comes from the command line.
struct NoAnswer {
  const char* name;
  void (*give)();
};

class ExitWhileSwitching : public ProgramFlowsTest, public ::testing::WithParamInterface<NoAnswer> {};

TEST_P(ExitWhileSwitching, AsksFirstAndNoGoesOnToTheEnd) {
  Prepare({}, true);
  AnswerBatteryWarning();
  StartWithTheCommandLineImage();
  flow_.When(
      "the phone switching", [&] { return rig_->Phone().CurrentMode() != sim::ZrMaxPhone::Mode::Normal; },
      [&] { Flow::Click(Control(upgrader::IDC_EXIT)); });
  flow_.When(
      "the exit question", [] { return Flow::BoxSays(Text(kAskExit)); }, [] { GetParam().give(); });
  ExitOnceTheImageIsDownloaded();
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitWhileSwitching,
                         ::testing::Values(NoAnswer{"NoClicked", [] { Flow::ClickButton(Flow::Box(), "No"); }},
                                           NoAnswer{"Enter", [] { Flow::Press(Flow::Box(), Qt::Key_Return); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// From "+START" to the finish response the phone runs its download agent:
// EXIT there is refused with a box that says why (Enter closes it), the
// download goes on and the upgrade ends as ever.
TEST_F(ProgramFlowsTest, ExitDuringTheDownloadIsRefusedAndTheDownloadGoesOn) {
  Prepare({}, true, 4 * 1024 * 1024);
  const QString refusal = QString::fromStdU16String(std::u16string(upgrader::kDownloadExitRefusedText));
  AnswerBatteryWarning();
  StartWithTheCommandLineImage();
  flow_.When(
      "the download under way", [&] { return DialogAlone() && Status() == QStringLiteral("Upgrade is in progress"); },
      [&] { Flow::Click(Control(upgrader::IDC_EXIT)); });
  flow_.When(
      "the refusal", [&] { return Flow::BoxSays(refusal); },
      [&] {
        EXPECT_EQ(Flow::Box()->standardButtons(), QMessageBox::Ok);
        EXPECT_TRUE(rig_->Dialog().UpgradeRunning());
        Flow::Press(Flow::Box(), Qt::Key_Return);
      });
  ExitOnceTheImageIsDownloaded();
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Asked(kAskExit));
}

// A phone with newer software refuses the image (text 151): once the box is
// closed the status line says the upgrade was refused and the bar is empty,
// not "Initialization is in progress" over the search's bar.
TEST_F(ProgramFlowsTest, ARefusedUpgradeSaysSoInTheStatusAndEmptiesTheBar) {
  ProgramRigOptions options;
  options.phone.mmiVersion = "ZRM_v2.16_ML_KQ";
  Prepare(std::move(options), true);
  auto* bar = rig_->Control<QProgressBar>(upgrader::IDC_PROGRESS);
  AnswerBatteryWarning();
  StartWithTheCommandLineImage();
  flow_.When(
      "the refusal's box", [] { return Flow::BoxSays(Text(151)); }, [] { Flow::ClickButton(Flow::Box(), "OK"); });
  flow_.When(
      "the window at rest", [&] { return DialogAlone() && Control(upgrader::IDC_START)->isEnabled(); },
      [&] {
        EXPECT_EQ(Status(), QString::fromStdU16String(std::u16string(upgrader::kStatusRefused)));
        EXPECT_EQ(bar->value(), bar->minimum());
        Flow::Click(Control(upgrader::IDC_EXIT));
      });
  EXPECT_EQ(Run(), 0);
}

// Development mode from the profile: the engine knows at once, the AT log
// window takes the user's input beside the running dialog (its menu,
// "&Clean", Escape), Ctrl+D shows it again, Ctrl+T reaches the engine and
// one key sequence switches the mode off.
TEST_F(ProgramFlowsTest, DevelopmentModeFromTheProfileAndTheAtLogWindowTakingInput) {
  ProgramRigOptions options;
  options.development = 1;
  Prepare(std::move(options), false);
  upgrader::CATLog& log = rig_->AtLog();
  AnswerBatteryWarning();
  flow_.When(
      "development mode in the engine", [&] { return DialogAlone() && rig_->EngineState().developmentMode; },
      [&] {
        EXPECT_EQ(rig_->Dialog().windowTitle(), QStringLiteral("DEVELPEMENT mode enable - v (v1.0)"));
        for (ControlId id :
             {upgrader::IDC_PORT_SETUP_ENGINE, upgrader::IDC_PORT_SETUP_DIALOG, upgrader::IDC_FORCE_BOOTLOADER})
          EXPECT_TRUE(Control(id)->isVisible()) << id;
        EXPECT_TRUE(Control(upgrader::IDC_PORT_SETUP_DIALOG)->isEnabled());
        EXPECT_TRUE(Control(upgrader::IDC_FORCE_BOOTLOADER)->isEnabled());
        Flow::Press(&rig_->Dialog(), Qt::Key_D, Qt::ControlModifier);
      });
  flow_.When(
      "the AT log shown", [&] { return log.isVisible() && !log.Editor()->toPlainText().isEmpty(); },
      [&] { Flow::Click(log.Editor()->viewport(), Qt::RightButton); });
  flow_.When(
      "the log's menu", [] { return Flow::Popup() != nullptr; }, [] { Flow::ChooseInMenu("&Clean"); });
  flow_.When(
      "the log emptied", [&] { return !Flow::Popup() && log.Editor()->toPlainText().isEmpty(); },
      [&] { Flow::Press(&log, Qt::Key_Escape); });
  flow_.When(
      "the log hidden by Escape", [&] { return !log.isVisible(); },
      [&] { Flow::Press(&rig_->Dialog(), Qt::Key_D, Qt::ControlModifier); });
  flow_.When(
      "the log shown again by one Ctrl+D", [&] { return log.isVisible(); },
      [&] { Flow::Press(&rig_->Dialog(), Qt::Key_T, Qt::ControlModifier); });
  flow_.When(
      "the dump flag on", [&] { return rig_->EngineState().dumpFlag; },
      [&] {
        for (Qt::Key key : {Qt::Key_L, Qt::Key_P, Qt::Key_G, Qt::Key_R})
          Flow::Press(&rig_->Dialog(), key, Qt::ControlModifier);
      });
  flow_.When(
      "development mode off", [&] { return !rig_->Dialog().DevelopmentMode(); },
      [&] {
        EXPECT_EQ(rig_->Dialog().windowTitle(), QStringLiteral("Astrova ZR-MAX Upgrader (v1.0)"));
        EXPECT_FALSE(Control(upgrader::IDC_PORT_SETUP_DIALOG)->isVisible());
        Flow::Click(Control(upgrader::IDC_EXIT));
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(rig_->EngineState().developmentMode);
  EXPECT_FALSE(Asked(kAskExit));
}

// No phone: box 57358 over an empty bar (never the busy animation), the
// dialog's own Port Setup disabled while the run was under way, and an idle
// window afterwards whose Exit asks nothing.
TEST_F(ProgramFlowsTest, NoPhoneGivesAnEmptyBarAndLeavesTheWindowUsable) {
  ProgramRigOptions options;
  options.phones = {};
  options.development = 1;
  Prepare(std::move(options), true);
  auto* bar = rig_->Control<QProgressBar>(upgrader::IDC_PROGRESS);
  AnswerBatteryWarning();
  // Development mode shows the image's versions when it is prepared and loaded.
  flow_.Whenever([] { return Flow::Box() && Flow::Box()->icon() == QMessageBox::Information; },
                 [] { Flow::ClickButton(Flow::Box(), "OK"); });
  flow_.When(
      "the image prepared", [&] { return DialogAlone() && Status() == QStringLiteral("Ready to Start"); },
      [&] {
        Flow::Click(Control(upgrader::IDC_START));
        EXPECT_FALSE(Control(upgrader::IDC_PORT_SETUP_DIALOG)->isEnabled());
      });
  flow_.When(
      "the no-phone box", [] { return Flow::BoxSays(Text(kNotConnected)); },
      [&] {
        EXPECT_LT(bar->minimum(), bar->maximum());
        EXPECT_EQ(bar->value(), bar->minimum());
        Flow::ClickButton(Flow::Box(), "OK");
      });
  flow_.When(
      "the window usable", [&] { return DialogAlone() && Control(upgrader::IDC_START)->isEnabled(); },
      [&] {
        EXPECT_TRUE(Control(upgrader::IDC_OPEN)->isEnabled());
        EXPECT_TRUE(Control(upgrader::IDC_PORT_SETUP_DIALOG)->isEnabled());
        EXPECT_LT(bar->minimum(), bar->maximum());
        Flow::Click(Control(upgrader::IDC_EXIT));
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Asked(kAskExit));
}

// OPEN's file dialog opens on the filter that shows both kinds of image;
// each kind keeps a filter of its own after it.
TEST_F(ProgramFlowsTest, TheImageDialogOpensOnAFilterForBothKinds) {
  Prepare({}, false);
  QString opensOn;
  QStringList filters;
  AnswerBatteryWarning();
  flow_.When(
      "the dialog", [&] { return DialogAlone(); }, [&] { Flow::Click(Control(upgrader::IDC_OPEN)); });
  flow_.When(
      "the file dialog", [] { return qobject_cast<QFileDialog*>(Flow::Modal()) != nullptr; },
      [&] {
        auto* files = qobject_cast<QFileDialog*>(Flow::Modal());
        opensOn = files->selectedNameFilter();
        filters = files->nameFilters();
        files->reject();
      });
  flow_.When(
      "the window at rest", [&] { return DialogAlone() && Control(upgrader::IDC_EXIT)->isEnabled(); },
      [&] { Flow::Click(Control(upgrader::IDC_EXIT)); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(opensOn.contains(QStringLiteral("*.stf")) && opensOn.contains(QStringLiteral("*.bin")))
      << opensOn.toStdString();
  EXPECT_EQ(filters.value(1), QStringLiteral("Astrova ZR-MAX Software Binary (*.stf)"));
  EXPECT_EQ(filters.value(2), QStringLiteral("Astrova ZR-MAX Software Binary (*.bin)"));
}

// Enter presses the focused button as Space does: START with the keyboard
// runs the whole upgrade, and Enter on OPEN opens the file dialog.
TEST_F(ProgramFlowsTest, EnterPressesTheFocusedButton) {
  Prepare({}, true);
  AnswerBatteryWarning();
  flow_.When(
      "the image prepared", [&] { return DialogAlone() && Status() == QStringLiteral("Ready to Start"); },
      [&] {
        Control(upgrader::IDC_START)->setFocus();
        Flow::Press(&rig_->Dialog(), Qt::Key_Return);
      });
  ExitOnceTheImageIsDownloaded();
  EXPECT_EQ(Run(), 0);
}

TEST_F(ProgramFlowsTest, EnterOnOpenAtRestOpensTheFileDialog) {
  Prepare({}, false);
  AnswerBatteryWarning();
  flow_.When(
      "the window at rest", [&] { return DialogAlone() && Control(upgrader::IDC_OPEN)->isEnabled(); },
      [&] {
        Control(upgrader::IDC_OPEN)->setFocus();
        Flow::Press(&rig_->Dialog(), Qt::Key_Enter, Qt::KeypadModifier);
      });
  flow_.When(
      "the file dialog", [] { return qobject_cast<QFileDialog*>(Flow::Modal()) != nullptr; },
      [] { qobject_cast<QFileDialog*>(Flow::Modal())->reject(); });
  flow_.When(
      "the window at rest again", [&] { return DialogAlone() && Control(upgrader::IDC_EXIT)->isEnabled(); },
      [&] { Flow::Click(Control(upgrader::IDC_EXIT)); });
  EXPECT_EQ(Run(), 0);
}

// A phone whose port another program holds: box 57358 keeps its text and
// adds the line that names the holder, so the user is not sent to the cable.
TEST_F(ProgramFlowsTest, HeldPortBoxNamesTheProgramThatHoldsIt) {
  Prepare({}, true);
  const std::string port = rig_->DeviceFolder() + "/COM7";
  // Who holds a port is looked up where the program's own ports live.
  const ScopedEnvironment devices("ZR_DEVICE_DIR", rig_->DeviceFolder());
  const PortHolderChild holder(port, "zr-port-holder");
  ASSERT_TRUE(holder.Holding());
  QString shown;
  AnswerBatteryWarning();
  flow_.When(
      "the image prepared", [&] { return DialogAlone() && Status() == QStringLiteral("Ready to Start"); },
      [&] { Flow::Click(Control(upgrader::IDC_START)); });
  flow_.When(
      "the no-phone box", [] { return Flow::Box() && Flow::Box()->text().startsWith(Text(kNotConnected)); },
      [&] {
        shown = Flow::Box()->text();
        Flow::ClickButton(Flow::Box(), "OK");
      });
  flow_.When(
      "the window usable", [&] { return DialogAlone() && Control(upgrader::IDC_START)->isEnabled(); },
      [&] { Flow::Click(Control(upgrader::IDC_EXIT)); });
  EXPECT_EQ(Run(), 0);
  // The simulated phone's own end of the line is in this process, which
  // the line names too.
  const QString lead =
      Text(kNotConnected) + QStringLiteral("\r\n") + QString::fromStdString(port) + QStringLiteral(" is in use by ");
  EXPECT_TRUE(shown.startsWith(lead)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("zr-port-holder (pid %1)").arg(holder.Pid()))) << shown.toStdString();
  EXPECT_FALSE(shown.mid(Text(kNotConnected).size() + 2).contains(QLatin1Char('\n'))) << shown.toStdString();
}

// The development keys never collide with a key the path box edits with on
// this desktop (Ctrl+U empties a line edit on Linux), and the setting
// refuses every such letter.
TEST(DevelopmentKeys, NoneIsAnEditKeyOfThisDesktop) {
  const upgrader::DialogSettings defaults;
  const std::string keys(defaults.developmentKeys.begin(), defaults.developmentKeys.end());
  const QKeySequence::StandardKey lineEditKeys[] = {
      QKeySequence::Undo,
      QKeySequence::Redo,
      QKeySequence::Cut,
      QKeySequence::Copy,
      QKeySequence::Paste,
      QKeySequence::SelectAll,
      QKeySequence::Deselect,
      QKeySequence::Delete,
      QKeySequence::Backspace,
      QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteStartOfWord,
      QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteCompleteLine,
      QKeySequence::MoveToStartOfLine,
      QKeySequence::MoveToEndOfLine,
      QKeySequence::MoveToStartOfBlock,
      QKeySequence::MoveToEndOfBlock,
      QKeySequence::MoveToNextChar,
      QKeySequence::MoveToPreviousChar,
      QKeySequence::MoveToNextWord,
      QKeySequence::MoveToPreviousWord,
      QKeySequence::SelectNextChar,
      QKeySequence::SelectPreviousChar,
      QKeySequence::SelectNextWord,
      QKeySequence::SelectPreviousWord,
      QKeySequence::SelectStartOfLine,
      QKeySequence::SelectEndOfLine,
      QKeySequence::InsertParagraphSeparator,
      QKeySequence::InsertLineSeparator,
  };
  for (const QKeySequence::StandardKey standard : lineEditKeys) {
    for (const QKeySequence& binding : QKeySequence::keyBindings(standard)) {
      if (binding.count() != 1) continue;
      const QKeyCombination combination = binding[0];
      if (combination.keyboardModifiers() != Qt::ControlModifier) continue;
      const int key = combination.key();
      if (key < Qt::Key_A || key > Qt::Key_Z) continue;
      const char letter = static_cast<char>('A' + (key - Qt::Key_A));
      EXPECT_EQ(keys.find(letter), std::string::npos) << "Ctrl+" << letter << " is edit key " << standard;
      EXPECT_NE(upgrader::kReservedControlLetters.find(letter), std::string_view::npos)
          << "Ctrl+" << letter << " is edit key " << standard;
    }
  }
}

}  // namespace
}  // namespace zr::testing
