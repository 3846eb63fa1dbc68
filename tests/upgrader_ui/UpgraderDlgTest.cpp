// The main dialog driven like a user would, against the simulator's whole
// ZR-MAX phone: OPEN, START, the engine's messages, boxes and exit.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>

#include "tests/support/DialogRig.h"
#include "tests/upgrader_ui/UrlRecorder.h"
#include "upgrader/protocol/DownloadRequests.h"
#include "upgrader/ui/BitmapButton.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/QtColour.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::ui_test {
namespace {

using upgrader::CORBLINK_UPGRADERDlg;
namespace text = upgrader::text;

// Copies the image from byte offset from up to its end; a 10-byte image with from = 4 gives the 6
// bytes at offsets 4 to 9. The offset must not exceed the image's size, since the iterator range
// would then be invalid.
std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& image, std::size_t from) {
  return {image.begin() + static_cast<std::ptrdiff_t>(from), image.end()};
}

// Start has to come before the other helpers, because they reach the dialog, the boxes and the
// phone through rig_, which is null until then. The one test that needs to step in before the
// dialog opens builds its rig itself.
class UpgraderDlgTest : public ::testing::Test {
 protected:
  // Builds the rig and brings the dialog up. A failed ASSERT leaves only this function, not the
  // test that called it, so the failure is recorded and the test body still goes on with the rig
  // it has.
  void Start(DialogRigOptions options = {}) {
    rig_ = std::make_unique<DialogRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig_->Start(error)) << error;
  }
  // Each control carries its numeric ID as its Qt object name, and that is how it is found. The
  // result is null when no child has both this name and the type W, so asking for the wrong widget
  // type looks the same as a missing control.
  template <typename W = QWidget>
  W* Control(upgrader::ControlId id) {
    return rig_->Dialog().findChild<W*>(QString::number(static_cast<int>(id)));
  }
  QAbstractButton* Button(upgrader::ControlId id) { return Control<QAbstractButton>(id); }
  // Trimmed, so that padding around the status text does not matter to the comparisons.
  QString Status() { return Control<QLabel>(upgrader::IDC_STATUS)->text().trimmed(); }
  // OPEN through the file dialog with a freshly written image.
  void Open(const tool::ImageSpec& spec = e2e::TestImage(e2e::kSmallImage)) {
    const std::string path = rig_->WriteImage(spec);
    // The answer for the file dialog has to be in place before the click, because the click itself
    // opens that dialog and takes the path from here.
    rig_->Boxes().chosenFile = platform::Utf8ToUtf16(path);
    Button(upgrader::IDC_OPEN)->click();
  }
  // The count is a total since the rig was built and is not reset between runs: after a first
  // upgrade, waiting for the second one needs count = 2, as 1 would be met at once.
  bool WaitForUpgradeEnd(int count = 1) {
    return rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= count; });
  }
  // An upgrade through OPEN and START writes the image only from kBootloaderAreaSize onwards. The
  // downloaded area therefore has to equal the image without its first part, and a bootloader
  // written as well would make this fail.
  void ExpectStackOnlyInFlash() {
    EXPECT_TRUE(rig_->Phone().DownloadedArea() == Tail(rig_->Image(), upgrader::kBootloaderAreaSize));
  }

  // Null until Start, and owned by the test alone: replacing or resetting it takes down the dialog
  // together with its simulated phone.
  std::unique_ptr<DialogRig> rig_;
};

TEST_F(UpgraderDlgTest, StartUpShowsTheBatteryWarningAndLaysOutTheWindow) {
  Start();
  auto& dialog = rig_->Dialog();
  // One box exactly: later tests rely on this count and compare the number of boxes against 1 to
  // show that nothing but the battery warning has appeared.
  ASSERT_EQ(rig_->Boxes().shown.size(), 1u);
  const BoxRequest& warning = rig_->Boxes().shown.front();
  EXPECT_EQ(warning.text, upgrader::UpgraderText(text::kBatteryWarning));
  EXPECT_EQ(warning.caption, u"Astrova ZR-MAX Upgrader");
  EXPECT_EQ(warning.icon, BoxIcon::Warning);
  EXPECT_EQ(warning.buttons, BoxButtons::OkCancel);

  EXPECT_EQ(dialog.size(), QSize(655, 480));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Astrova ZR-MAX Upgrader (v1.0)"));
  struct Place {
    upgrader::ControlId id;
    QRect rect;
  };
  for (const Place& place :
       {Place{upgrader::IDC_OPEN, {550, 268, 79, 25}}, Place{upgrader::IDC_START, {549, 365, 79, 25}},
        Place{upgrader::IDC_EXIT, {550, 415, 79, 25}}, Place{upgrader::IDC_PATH, {223, 270, 322, 21}},
        Place{upgrader::IDC_STATUS, {297, 305, 260, 17}}, Place{upgrader::IDC_PROGRESS, {297, 326, 270, 10}}}) {
    QWidget* control = Control(place.id);
    // Stops here on a missing control, since the next lines would dereference null.
    ASSERT_NE(control, nullptr) << place.id;
    EXPECT_EQ(control->geometry(), place.rect) << place.id;
    EXPECT_TRUE(control->isVisible()) << place.id;
  }
  // The development controls and the web area exist from the start and are merely hidden. A Qt
  // widget also counts as invisible while its window is not shown, so this says something only
  // because the controls above were found visible.
  for (auto id :
       {upgrader::IDC_PORT_SETUP_ENGINE, upgrader::IDC_PORT_SETUP_DIALOG, upgrader::IDC_FORCE_BOOTLOADER,
        upgrader::IDC_DOWNGRADE, upgrader::IDC_FORCE_STACK, upgrader::IDC_HIDDEN_LABEL, upgrader::IDC_WEB_AREA})
    EXPECT_FALSE(Control(id)->isVisible()) << id;
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_TRUE(Button(upgrader::IDC_OPEN)->isEnabled());
}

TEST_F(UpgraderDlgTest, DevelopmentModeFromTheProfileShowsThePortButtonAndTitle) {
  DialogRigOptions options;
  // Switches development mode on from the profile before the dialog opens, with no key sequence
  // typed.
  options.development = 1;
  Start(options);
  EXPECT_TRUE(rig_->Dialog().DevelopmentMode());
  EXPECT_EQ(rig_->Dialog().windowTitle(), QStringLiteral("DEVELPEMENT mode enable - v (v1.0)"));
  // As the key sequence shows the mode: the engine is told, the controls
  // are there to use.
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineState().developmentMode; }, 5s));
  for (auto id : {upgrader::IDC_PORT_SETUP_ENGINE, upgrader::IDC_PORT_SETUP_DIALOG, upgrader::IDC_FORCE_BOOTLOADER})
    EXPECT_TRUE(Control(id)->isVisible()) << id;
  EXPECT_TRUE(Control(upgrader::IDC_PORT_SETUP_DIALOG)->isEnabled());
  EXPECT_TRUE(Control(upgrader::IDC_FORCE_BOOTLOADER)->isEnabled());
}

TEST_F(UpgraderDlgTest, CancelInTheBatteryWarningEndsTheProgramAfterTheEngine) {
  // Uses Prepare instead of Start: the battery warning appears inside InitDialog, so the Cancel
  // answer must be installed between building the dialog and initialising it.
  rig_ = std::make_unique<DialogRig>(DialogRigOptions{});
  std::string error;
  ASSERT_TRUE(rig_->Prepare(error)) << error;
  rig_->Boxes().answer = [](const BoxRequest& box) {
    return box.buttons == BoxButtons::OkCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
  };
  // False tells the caller not to show the dialog. The engine has to be gone by the time this
  // returns, which is why EngineEnded is checked directly here and not waited for.
  EXPECT_FALSE(rig_->Dialog().InitDialog());
  EXPECT_TRUE(rig_->Dialog().EngineEnded());
  EXPECT_EQ(rig_->Dialog().ExitCode(), 0);
}

TEST_F(UpgraderDlgTest, OpenUpgradesThePhoneAndOffersAnotherOne) {
  Start();
  Open();
  EXPECT_EQ(Status(), QStringLiteral("Ready to Start"));
  EXPECT_EQ(Control<QLineEdit>(upgrader::IDC_PATH)->text().toStdString(), rig_->Dir() + "/ZRM_v2.15_test.bin");
  Button(upgrader::IDC_START)->click();
  // Checked straight after the click, with no events processed in between: the button has to go
  // dead within the click's own handling, so that a second click finds it disabled.
  EXPECT_FALSE(Button(upgrader::IDC_START)->isEnabled());
  ASSERT_TRUE(WaitForUpgradeEnd());
  ExpectStackOnlyInFlash();
  // The end is told by the status line and the upgrade-another-phone dialog, not by a box.
  EXPECT_EQ(rig_->Boxes().shown.size(), 1u);
  EXPECT_EQ(Status(), QStringLiteral("Upgrade has been completed!"));
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  // The rig accepts the upgrade-another-phone dialog by default, which makes the next START begin
  // with the device check instead of an ordinary run.
  EXPECT_TRUE(rig_->Dialog().ContinueWithNextPhone());
  EXPECT_FALSE(rig_->Dialog().UpgradeRunning());
  // Waited for, because the engine may still be closing down when the dialog has already offered
  // the next phone.
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineIdle(); }));
}

TEST_F(UpgraderDlgTest, UpgradeAnotherPhoneRunsTheDeviceCheckAndContinuesByItself) {
  Start();
  Open();
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(WaitForUpgradeEnd());
  // The phone restarts after an upgrade. Cycling its power before it runs its normal software
  // would interrupt that restart and not stand for a newly connected phone.
  ASSERT_TRUE(rig_->WaitForNormalSoftware());
  // The next phone (the same one, switched off and on).
  rig_->Phone().PowerCycle(rig_->Transport(), 100ms);
  ASSERT_TRUE(rig_->WaitForNormalSoftware());
  // Taken before the second START, so that the later comparison covers just the boxes of the
  // second run.
  const std::size_t boxesBefore = rig_->Boxes().shown.size();
  Button(upgrader::IDC_START)->click();
  EXPECT_FALSE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_FALSE(Button(upgrader::IDC_OPEN)->isEnabled());
  // 2, because the first upgrade has already raised the total to 1.
  ASSERT_TRUE(WaitForUpgradeEnd(2));
  EXPECT_TRUE(rig_->AtLog().Contains("Start Device Check"));
  // No file dialog the second time: the image already chosen is prepared again.
  EXPECT_EQ(rig_->Boxes().fileDialogStarts.size(), 1u);
  EXPECT_FALSE(rig_->Dialog().ContinueWithNextPhone() && rig_->Boxes().upgradeAnotherAsked < 2);
  EXPECT_EQ(rig_->Boxes().shown.size(), boxesBefore);
  // The engine logs this once for each run it starts: one for the first START and one for the run
  // that the device check continues into.
  EXPECT_EQ(rig_->AtLog().Count("file path :"), 2);
  ExpectStackOnlyInFlash();
}

TEST_F(UpgraderDlgTest, ExitDuringAnUpgradeAsksFirst) {
  Start();
  // 2 MiB (2097152 bytes), large enough to keep the download busy while the exit question is asked
  // twice.
  Open(e2e::TestImage(2 * 1024 * 1024));
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().UpgradeRunning(); }));
  // Only Yes/No boxes get No. An OK box that turns up during the upgrade is still accepted, so the
  // run is not disturbed by the way the exit question is answered.
  rig_->Boxes().answer = [](const BoxRequest& box) {
    return box.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
  };
  // Should the upgrade end meanwhile, "Exit" in the dialog that follows ends it.
  rig_->Boxes().upgradeAnother = {false};
  // The question is put and answered within the click, so it is the last box shown when click
  // returns.
  Button(upgrader::IDC_EXIT)->click();
  ASSERT_FALSE(rig_->Boxes().shown.empty());
  const BoxRequest& question = rig_->Boxes().shown.back();
  EXPECT_EQ(question.text, upgrader::UpgraderText(text::kAskExit));
  EXPECT_EQ(question.caption, u"Astrova ZR-MAX Upgrader");
  EXPECT_EQ(question.buttons, BoxButtons::YesNo);
  EXPECT_FALSE(rig_->Dialog().EngineEnded());
  // The window's own Close asks the same; Yes ends the engine, then the dialog.
  rig_->Boxes().answer = [](const BoxRequest&) { return BoxAnswer::Yes; };
  rig_->Dialog().close();
  // Yes only begins the shutdown. The dialog closes after the engine has ended, so the end is
  // awaited before visibility is checked.
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().EngineEnded(); }));
  const auto texts = rig_->Boxes().Texts();
  // One question from the Exit button and one from the window's Close. Counting texts is enough,
  // and other boxes may lie in between.
  EXPECT_GE(std::count(texts.begin(), texts.end(), upgrader::UpgraderText(text::kAskExit)), 2);
  EXPECT_FALSE(rig_->Dialog().isVisible());
}

// The phone pulled during the download: once the run has ended the status
// line says the cable went and the bar is empty, not "Upgrade is in
// progress" over a frozen bar.
TEST_F(UpgraderDlgTest, APulledCableSaysSoInTheStatusAndEmptiesTheBar) {
  Start();
  Open(e2e::TestImage(4 * 1024 * 1024));
  auto* bar = Control<QProgressBar>(upgrader::IDC_PROGRESS);
  Button(upgrader::IDC_START)->click();
  // Both conditions are needed: the upgrade mode alone may begin before anything is written, while
  // a bar above its minimum shows that the download has moved. Only then does the power cycle fall
  // into the middle of it.
  ASSERT_TRUE(rig_->WaitFor(
      [&] { return rig_->Dialog().State().mode == upgrader::WindowMode::Upgrading && bar->value() > bar->minimum(); },
      60s));
  // The phone stays away for 2 s, which to the upgrader looks like a pulled cable.
  rig_->Phone().PowerCycle(rig_->Transport(), 2s);
  // Status and START are tested in one condition, since they may change at different moments;
  // waiting for the status alone could catch the window while it is still locked.
  ASSERT_TRUE(rig_->WaitFor(
      [&] {
        return Status() == QString::fromStdU16String(std::u16string(upgrader::kStatusCableLost)) &&
               Button(upgrader::IDC_START)->isEnabled();
      },
      30s))
      << Status().toStdString();
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_FALSE(rig_->Dialog().UpgradeRunning());
}

TEST_F(UpgraderDlgTest, ExitWhileIdleEndsWithoutAQuestion) {
  Start();
  Button(upgrader::IDC_EXIT)->click();
  // Exit is only requested by the click; the engine ends on its own thread, so its end has to be
  // waited for.
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().EngineEnded(); }));
  EXPECT_EQ(rig_->Boxes().shown.size(), 1u);  // the battery warning only
}

TEST_F(UpgraderDlgTest, StartWithAnEmptyPathAsksForAFileAndSendsNothing) {
  Start();
  Button(upgrader::IDC_START)->click();
  // The box is shown within the click, so no wait is needed. ASSERT guards the call to back below.
  ASSERT_EQ(rig_->Boxes().shown.size(), 2u);
  const BoxRequest& box = rig_->Boxes().shown.back();
  EXPECT_EQ(box.text, u"Please select the upgrade File");
  EXPECT_EQ(box.caption, u"Astrova ZR-MAX Upgrader");
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  // Gives a wrongly sent start time to reach the engine. Without this pause the two negative
  // checks that follow could pass merely because nothing had been handled yet.
  rig_->Spin(200ms);
  EXPECT_FALSE(rig_->AtLog().Contains("file path :"));
  EXPECT_FALSE(rig_->EngineState().upgradeRequested);
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
}

// phones and ports are set apart so that they can disagree: the NoPhone case has a phone on COM7
// while only COM9 is offered, so the search finds none. text is the number of the expected box.
struct PhoneCountCase {
  const char* name;
  std::vector<std::string> phones;
  std::vector<std::string> ports;
  int text;
};

// Inherits the fixture's helpers and adds the case as a parameter.
class PhoneCountTest : public UpgraderDlgTest, public ::testing::WithParamInterface<PhoneCountCase> {};

TEST_P(PhoneCountTest, StartWithOtherThanOnePhoneSaysWhy) {
  DialogRigOptions options;
  options.phones = GetParam().phones;
  options.ports = GetParam().ports;
  Start(options);
  Open();
  Button(upgrader::IDC_START)->click();
  // Waiting for the expected box first makes sure that back below refers to it and not to the
  // battery warning.
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().Showed(GetParam().text); }));
  const BoxRequest& box = rig_->Boxes().shown.back();
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  EXPECT_EQ(box.caption, u"Astrova ZR-MAX Upgrader");
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineIdle(); }));
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  // Refused before any writing: with two phones it is not settled which one is meant, and with
  // none there is nothing to write to.
  EXPECT_TRUE(rig_->Phone().DownloadedArea().empty());
}

// The third argument turns each case's name into the suffix of its test, such as TwoPhones.
// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Counts, PhoneCountTest,
                         ::testing::Values(PhoneCountCase{"TwoPhones", {"COM7", "COM8"}, {"COM7", "COM8"}, 143},
                                           PhoneCountCase{"NoPhone", {"COM7"}, {"COM9"}, 57358}),
                         [](const auto& info) { return std::string(info.param.name); });

// text is the number sent with the message and shownText the one whose text must appear. They
// differ for numbers without a text: 4242 is shown as text 168 with the error icon.
struct ButtonBoxCase {
  int text;
  BoxIcon icon;
  int shownText;
};

TEST_F(UpgraderDlgTest, ButtonMessagesShowTheirTextWithItsIcon) {
  Start();
  for (const ButtonBoxCase& c : {ButtonBoxCase{149, BoxIcon::Information, 149},
                                 ButtonBoxCase{150, BoxIcon::Information, 150}, ButtonBoxCase{137, BoxIcon::Error, 137},
                                 ButtonBoxCase{146, BoxIcon::Error, 146}, ButtonBoxCase{4242, BoxIcon::Error, 168}}) {
    // Without a run under way a disable is one left over from a run that
    // has ended: the box shows, the idle window keeps its buttons.
    msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_BTN_CTRL, upgrader::BTN_DISABLE, c.text);
    // The box is read straight after the send, which relies on SendMessage returning only when the
    // dialog has handled the message.
    const BoxRequest& box = rig_->Boxes().shown.back();
    EXPECT_EQ(box.text, upgrader::TextOrUnknown(c.shownText)) << c.text;
    EXPECT_EQ(box.icon, c.icon) << c.text;
    EXPECT_EQ(box.caption, u"Astrova ZR-MAX Upgrader") << c.text;
    EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled()) << c.text;
  }
  // An enable with text number 0 shows no box, so the count must stay where it is.
  const std::size_t shown = rig_->Boxes().shown.size();
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_BTN_CTRL, upgrader::BTN_ENABLE, 0);
  EXPECT_EQ(rig_->Boxes().shown.size(), shown);
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
}

TEST_F(UpgraderDlgTest, SameVersionQuestionAnswersYesOrNo) {
  Start();
  for (const auto& [answer, reply] :
       {std::pair{BoxAnswer::Yes, upgrader::kAnswerYes}, std::pair{BoxAnswer::No, upgrader::kAnswerNo}}) {
    // The copy in the capture list is needed because C++17 does not allow a lambda to capture a
    // structured binding directly.
    rig_->Boxes().answer = [answer = answer](const BoxRequest&) { return answer; };
    // The engine gets its answer as the return value of the sent message, so the question holds up
    // its sender until the box is closed.
    EXPECT_EQ(msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_ASK_SAME_VERSION, 0, 204), reply);
    EXPECT_EQ(rig_->Boxes().shown.back().icon, BoxIcon::Question);
    EXPECT_EQ(rig_->Boxes().shown.back().text, upgrader::UpgraderText(204));
  }
  // An unknown text number still asks, with text 168 in place of the missing one.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_ASK_SAME_VERSION, 0, 4242);
  EXPECT_EQ(rig_->Boxes().shown.back().text, upgrader::UpgraderText(168));
}

// w and l are the message's parameters and the other fields what the dialog must make of them.
// wide tells whether the range goes beyond 0x7FFF (32767): that value itself is not wide, 40000
// is.
struct RangeCase {
  msg::WPARAM w;
  msg::LPARAM l;
  int maximum;
  bool wide;
  bool running;
};

// At rest: a range that arrives after its run has ended (posted before the
// end was sent) sets the bar but starts no run.
TEST_F(UpgraderDlgTest, ProgressSetupSetsTheRangeOfEitherPart) {
  Start();
  // The two parts read w differently. For the port search it is a number of ports with six steps
  // each, so 3 gives 6 * 3 - 1 = 17 as the maximum; for the upgrade it is the maximum itself.
  for (const RangeCase& c : {RangeCase{3, upgrader::CHECK_COM_PORT_PART, 17, false, false},
                             RangeCase{0x7FFF, upgrader::UPGRADE_PART, 0x7FFF, false, false},
                             RangeCase{40000, upgrader::UPGRADE_PART, 40000, true, false}}) {
    msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_SETUP, c.w, c.l);
    auto* bar = Control<QProgressBar>(upgrader::IDC_PROGRESS);
    EXPECT_EQ(bar->minimum(), 0) << c.w;
    EXPECT_EQ(bar->maximum(), c.maximum) << c.w;
    EXPECT_EQ(bar->value(), 0) << c.w;
    EXPECT_EQ(rig_->Dialog().LastProgressRange().wide, c.wide) << c.w;
    EXPECT_EQ(rig_->Dialog().UpgradeRunning(), c.running) << c.w;
  }
  // The bar still has the last range of the loop, 0 to 40000, so 39999 is just inside it, 50000
  // ends at 40000 and -3 at 0.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_PROC, 0, 39999);
  EXPECT_EQ(Control<QProgressBar>(upgrader::IDC_PROGRESS)->value(), 39999);
  // Positions beyond either end stop there (the control would ignore them).
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_PROC, 0, 50000);
  EXPECT_EQ(Control<QProgressBar>(upgrader::IDC_PROGRESS)->value(), 40000);
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_PROC, 0, -3);
  EXPECT_EQ(Control<QProgressBar>(upgrader::IDC_PROGRESS)->value(), 0);
}

// No candidate port: the search's range 0..6*0-1 would turn around, and an
// empty range makes the control animate as busy.
TEST_F(UpgraderDlgTest, NoCandidatePortShowsAnEmptyBarNotTheBusyAnimation) {
  Start();
  // With w = 0 the formula would give 6 * 0 - 1 = -1, a maximum below the minimum.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_SETUP, 0, upgrader::CHECK_COM_PORT_PART);
  auto* bar = Control<QProgressBar>(upgrader::IDC_PROGRESS);
  // QProgressBar shows its busy animation when minimum and maximum are both 0, so a real range has
  // to remain even though there is nothing to count.
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), bar->minimum());
  // A position that arrives for such an empty search must not fill the bar.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_PROC, 0, 1);
  EXPECT_EQ(bar->value(), bar->minimum());
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PROG_SETUP, 0, upgrader::UPGRADE_PART);
  EXPECT_LT(bar->minimum(), bar->maximum());
}

// A refused boot check in development mode posts a disable with its box and
// then ends the run with a sent enable, which a busy GUI thread handles
// first: the late disable must not leave the idle window without START.
TEST_F(UpgraderDlgTest, ADisableArrivingAfterTheRunsEndLeavesStartAndOpenUsable) {
  Start();
  Open();
  // Posted first but handled last: the posted disable waits in the queue, whereas the enable sent
  // on the next line is carried out at once. This gives the reversed order without needing a busy
  // thread.
  msg::PostMessage(rig_->Dialog().Handle(), upgrader::WM_USER_BTN_CTRL, upgrader::BTN_DISABLE, 160);
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_BTN_CTRL, upgrader::BTN_ENABLE, 0);
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().Showed(160); }));
  // Lets whatever follows the box run as well, so that a late change to the buttons would still be
  // seen.
  rig_->Spin(50ms);
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_TRUE(Button(upgrader::IDC_OPEN)->isEnabled());
}

// "Exit" in the upgrade-another-phone dialog ends the program at once: the
// run has ended, so there is no upgrade to ask about.
TEST_F(UpgraderDlgTest, ExitInTheAnotherPhoneDialogAsksNothing) {
  Start();
  Open();
  // Set before START, because the dialog that uses this answer appears by itself at the end of the
  // run.
  rig_->Boxes().upgradeAnother = {false};
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().EngineEnded(); }));
  ExpectStackOnlyInFlash();
  EXPECT_FALSE(rig_->Boxes().Showed(text::kAskExit));
}

TEST_F(UpgraderDlgTest, StatusLineTakesKnownTextsOnly) {
  Start();
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_STATIC_LOG_CTRL, 0, 140);
  EXPECT_EQ(Status(), QStringLiteral("Upgrade is in progress"));
  // An unknown number leaves the status line as it was, unlike the message boxes, which fall back
  // to text 168.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_STATIC_LOG_CTRL, 0, 4242);
  EXPECT_EQ(Status(), QStringLiteral("Upgrade is in progress"));
  auto* status = Control<QLabel>(upgrader::IDC_STATUS);
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(230, 230, 230));
  EXPECT_EQ(status->palette().color(QPalette::Window), QColor(97, 97, 97));
}

TEST_F(UpgraderDlgTest, PortSelectedByTheEngineNamesPortAndRateInTheTitle) {
  Start();
  const std::u16string port = u"COM7";
  const std::int32_t baud = 460800;
  // The message carries the addresses of the two local variables. That works only because the
  // message is sent: a posted one could be read after the variables are gone.
  msg::SendMessage(rig_->Dialog().Handle(), upgrader::WM_USER_PORT_SELECTED, reinterpret_cast<msg::WPARAM>(&port),
                   reinterpret_cast<msg::LPARAM>(&baud));
  EXPECT_EQ(rig_->Dialog().windowTitle(), QStringLiteral("COM7 ( 460800bps ) - v(v1.0)"));
}

// Each development key as the user types it.
void TypeKey(QWidget& window, char letter) {
  // Qt's key codes for A to Z follow one another, so the distance from 'A' picks the key: 'L' is
  // 11 places on and gives Key_L. Only capital letters may be passed.
  QTest::keyClick(&window, static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')), Qt::ControlModifier);
}

TEST_F(UpgraderDlgTest, KeySequenceTogglesDevelopmentModeOnlyWhenTypedInTime) {
  Start();
  auto& dialog = rig_->Dialog();
  dialog.activateWindow();
  // Activation depends on the window system and takes a moment, so the keys are typed only once
  // the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  const std::string keys = "LPGR";
  // Too slow: more than 500 ms between two keys.
  for (char key : keys) {
    TypeKey(dialog, key);
    // 650 ms lies clearly above the 500 ms limit, so each key comes too late to continue the one
    // before it.
    rig_->Spin(650ms);
  }
  EXPECT_FALSE(dialog.DevelopmentMode());
  // Out of order.
  for (char key : std::string("PLGR")) TypeKey(dialog, key);
  rig_->Spin(50ms);
  EXPECT_FALSE(dialog.DevelopmentMode());
  // In time: on, then off again.
  for (char key : keys) TypeKey(dialog, key);
  EXPECT_TRUE(dialog.DevelopmentMode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DEVELPEMENT mode enable - v (v1.0)"));
  for (auto id : {upgrader::IDC_PORT_SETUP_ENGINE, upgrader::IDC_PORT_SETUP_DIALOG, upgrader::IDC_FORCE_BOOTLOADER})
    EXPECT_TRUE(Control(id)->isVisible()) << id;
  // The title and the controls change within the key press, but the engine learns of the mode by
  // way of its own thread and has to be waited for.
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineState().developmentMode; }));
  for (char key : keys) TypeKey(dialog, key);
  EXPECT_FALSE(dialog.DevelopmentMode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Astrova ZR-MAX Upgrader (v1.0)"));
  for (auto id : {upgrader::IDC_PORT_SETUP_ENGINE, upgrader::IDC_PORT_SETUP_DIALOG, upgrader::IDC_FORCE_BOOTLOADER})
    EXPECT_FALSE(Control(id)->isVisible()) << id;
  EXPECT_TRUE(rig_->WaitFor([&] { return !rig_->EngineState().developmentMode; }));
}

TEST_F(UpgraderDlgTest, EnterAndEscapeDoNothing) {
  Start();
  auto& dialog = rig_->Dialog();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // A Qt dialog by default presses its default button on Enter and closes on Escape. Either would
  // start something or end the program here, so both must be swallowed.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(&dialog, key);
    rig_->Spin(20ms);
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  EXPECT_FALSE(dialog.EngineEnded());
  EXPECT_EQ(rig_->Boxes().shown.size(), 1u);
}

TEST_F(UpgraderDlgTest, CtrlDOutsideDevelopmentModeShowsNoLog) {
  Start();
  auto& dialog = rig_->Dialog();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_D, Qt::ControlModifier);
  // Outside development mode neither key may have an effect: no log window for the first, no dump
  // flag in the engine after the second.
  QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
  rig_->Spin(100ms);
  EXPECT_EQ(rig_->AtLog().Shows(), 0);
  EXPECT_FALSE(rig_->EngineState().dumpFlag);
  EXPECT_EQ(rig_->Boxes().shown.size(), 1u);
  // In development mode the same key shows it.
  for (char key : std::string("LPGR")) TypeKey(dialog, key);
  ASSERT_TRUE(dialog.DevelopmentMode());
  QTest::keyClick(&dialog, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->AtLog().Shows() == 1 && rig_->AtLogWindow().isVisible(); }));
  // And hides it again.
  dialog.activateWindow();
  // The log window may have become the active one when it opened, so the dialog is made active
  // again before the same key is typed to hide the log.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(rig_->WaitFor([&] { return !rig_->AtLogWindow().isVisible(); }));
}

// Each line's text (without its line break) and the colour it is drawn in.
struct ShownLine {
  QString text;
  QColor colour;
};
// Walks the document line by line and gives one entry for each line whose first fragment holds
// visible text. Empty lines, and lines that begin with a blank fragment, are left out, so that the
// result can be matched one to one with the log's entries.
std::vector<ShownLine> ShownLines(const QTextDocument& document) {
  std::vector<ShownLine> lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.isValid() && !fragment.text().trimmed().isEmpty())
        lines.push_back({block.text(), fragment.charFormat().foreground().color()});
      break;  // the line's first fragment carries its colour
    }
  }
  return lines;
}

TEST_F(UpgraderDlgTest, AtLogWindowShowsAWholeUpgradeInItsColours) {
  Start();
  Open();
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(WaitForUpgradeEnd());
  // The engine must be idle before the log is copied; otherwise lines added after the copy would
  // make the window show more than the list it is compared with.
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->EngineIdle(); }));
  const auto logged = rig_->AtLog().Lines();
  QTextDocument& document = *rig_->AtLogWindow().Editor()->document();
  // The window gets its lines later than the log does, so the test waits until at least as many
  // are shown. The exact count is checked afterwards, so surplus lines are still caught.
  ASSERT_TRUE(rig_->WaitFor([&] { return ShownLines(document).size() >= logged.size(); }));
  const auto shown = ShownLines(document);
  ASSERT_EQ(shown.size(), logged.size());
  int transmitted = 0, received = 0;
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const QString text = QString::fromStdString(logged[i].text).trimmed();
    // Sent and received lines are marked T and R after the closing bracket; the others have only
    // the bracket.
    const char* prefix = logged[i].kind == upgrader::LogKind::Transmitted ? "]T: "
                         : logged[i].kind == upgrader::LogKind::Received  ? "]R: "
                                                                          : "] ";
    // Tests for containment, because the shown line has more text before the bracket. Only the
    // first line of an entry is compared: of "OK" followed by a second line, just "OK" is looked
    // for.
    EXPECT_TRUE(shown[i].text.contains(QLatin1String(prefix) + text.section(QChar('\n'), 0, 0)))
        << i << ": " << shown[i].text.toStdString() << " / " << logged[i].text;
    EXPECT_EQ(shown[i].colour, upgrader::ToQColor(logged[i].colour)) << i << ": " << logged[i].text;
    transmitted += logged[i].kind == upgrader::LogKind::Transmitted;
    received += logged[i].kind == upgrader::LogKind::Received;
  }
  // Without these two checks the loop would also pass on a log that holds no traffic at all.
  EXPECT_GT(transmitted, 0);
  EXPECT_GT(received, 0);
}

struct QtBoxCase {
  BoxIcon icon;
  BoxButtons buttons;
  QMessageBox::Icon qtIcon;
  QMessageBox::StandardButtons qtButtons;
};

// Needs no rig: MakeBox only builds the box, and its properties can be read without showing it.
TEST(QtBoxes, EachBoxHasItsIconAndButtonsAndStaysOnTop) {
  for (const QtBoxCase& c :
       {QtBoxCase{BoxIcon::Information, BoxButtons::Ok, QMessageBox::Information, QMessageBox::Ok},
        QtBoxCase{BoxIcon::Error, BoxButtons::Ok, QMessageBox::Critical, QMessageBox::Ok},
        QtBoxCase{BoxIcon::Warning, BoxButtons::OkCancel, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel},
        QtBoxCase{BoxIcon::Question, BoxButtons::YesNo, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}}) {
    const auto box = upgrader::QtBoxes::MakeBox(BoxRequest{u"text", u"caption", c.icon, c.buttons, {}}, nullptr);
    EXPECT_EQ(box->icon(), c.qtIcon);
    EXPECT_EQ(box->standardButtons(), c.qtButtons);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->text(), QStringLiteral("text"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("caption"));
  }
}

// A box whose text is short is still as wide as its title needs, so that
// the window manager shows the title whole.
TEST(QtBoxes, EveryBoxIsAsWideAsItsTitleNeeds) {
  // The font that Qt holds for the title bar class, so the title is measured in that font and not
  // in the one used for the box's text.
  const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  for (const BoxRequest& request :
       {BoxRequest{u"OK", upgrader::kBoxCaption, BoxIcon::Information, BoxButtons::Ok, {}}, upgrader::ExitQuestion(),
        upgrader::DialogWarning(upgrader::text::kSelectFile), upgrader::ButtonControlBox(149)}) {
    const auto box = upgrader::QtBoxes::MakeBox(request, nullptr);
    box->show();
    // The width is read only after the box is on the screen, when its layout has been carried out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QString title = box->windowTitle();
    EXPECT_FALSE(title.isEmpty());
    // The title bar needs more than the bare text, so its computed width must be strictly larger
    // than the text's own.
    EXPECT_GT(upgrader::QtBoxes::TitleBarWidth(title, titleFont), QFontMetrics(titleFont).horizontalAdvance(title));
    EXPECT_GE(box->width(), upgrader::QtBoxes::TitleBarWidth(title, titleFont)) << title.toStdString();
    box->hide();
  }
}

// The skin covers the whole window at every size: nothing is left
// unpainted, and beyond the background bitmap its last row and column go
// on to the edges (no flat band beside the picture's gradients).
TEST_F(UpgraderDlgTest, TheSkinCoversTheWholeWindowAtEverySize) {
  Start();
  auto& dialog = rig_->Dialog();
  const QSize picture = upgrader::kBitmap147Size;
  for (const QSize size : {dialog.size(), picture, QSize(700, 520), QSize(400, 300)}) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
    // The window's size is fixed, so a plain resize would be held to the old limits; setting a new
    // fixed size moves the limits too.
    dialog.setFixedSize(size);
    QImage shot(size, QImage::Format_ARGB32);
    // Starts from fully transparent pixels. A pixel that the dialog does not paint keeps an alpha
    // below 255 and is counted below.
    shot.fill(Qt::transparent);
    // The dialog's own painting only: neither the window's background nor
    // the controls.
    dialog.render(&shot, QPoint(), QRegion(), {});
    int unpainted = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) unpainted += qAlpha(shot.pixel(x, y)) != 255;
    EXPECT_EQ(unpainted, 0);
    int breaks = 0;
    // Below the picture, each pixel must equal the one in the picture's last row in the same
    // column. The loop has nothing to do when the window is no taller than the picture.
    for (int y = picture.height(); y < size.height(); ++y)
      for (int x = 0; x < std::min(size.width(), picture.width()); ++x)
        breaks += shot.pixel(x, y) != shot.pixel(x, picture.height() - 1);
    // The same to the right, against the picture's last column. The corner beyond both edges is
    // covered only by the count of unpainted pixels.
    for (int x = picture.width(); x < size.width(); ++x)
      for (int y = 0; y < std::min(size.height(), picture.height()); ++y)
        breaks += shot.pixel(x, y) != shot.pixel(picture.width() - 1, y);
    EXPECT_EQ(breaks, 0);
  }
}

TEST_F(UpgraderDlgTest, AboutFromF1) {
  Start();
  auto& dialog = rig_->Dialog();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_F1);
  EXPECT_EQ(rig_->Boxes().aboutShown, 1);
}

TEST_F(UpgraderDlgTest, AnImageNamedOnTheCommandLineIsPreparedAsOpenDoes) {
  Start();
  const std::string path = rig_->WriteImage(e2e::TestImage(e2e::kSmallImage));
  // Goes past the file dialog but through the same preparation as OPEN, which is why the path and
  // the status are already set when the call returns.
  rig_->Dialog().OpenImagePath(QString::fromStdString(path));
  EXPECT_EQ(Control<QLineEdit>(upgrader::IDC_PATH)->text().toStdString(), path);
  EXPECT_EQ(Status(), QStringLiteral("Ready to Start"));
  EXPECT_TRUE(rig_->Boxes().fileDialogStarts.empty());
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(WaitForUpgradeEnd());
  ExpectStackOnlyInFlash();
}

// press and release are points in the dialog; a click counts only if both lie in the web area.
// opened says whether the address must reach the desktop.
struct WebCase {
  const char* name;
  std::string address;
  QPoint press;
  QPoint release;
  bool opened;
};

TEST_F(UpgraderDlgTest, TheWebAreaOpensOnlyAWebAddressClickedInside) {
  const QPoint inside(100, 40), alsoInside(250, 70), outside(400, 300);
  const std::vector<WebCase> cases = {
      {"click inside", "https://www.astrova.com/", inside, alsoInside, true},
      {"released outside", "https://www.astrova.com/", inside, outside, false},
      {"pressed outside", "https://www.astrova.com/", outside, inside, false},
      {"a program as the address", "file:///usr/bin/xterm", inside, inside, false},
      {"a command as the address", "xterm -e sh", inside, inside, false},
      {"no address configured", "", inside, alsoInside, false},  // no guessed default
  };
  UrlRecorder recorder;
  // Hands addresses of these schemes to the recorder's Open slot, so that no browser starts during
  // the test. file is included so that a wrongly opened program address is recorded as well.
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
  for (const auto& c : cases) {
    DialogRigOptions options;
    options.webPage = c.address;
    Start(options);
    recorder.urls.clear();
    QTest::mousePress(&rig_->Dialog(), Qt::LeftButton, Qt::NoModifier, c.press);
    QTest::mouseRelease(&rig_->Dialog(), Qt::LeftButton, Qt::NoModifier, c.release);
    EXPECT_EQ(recorder.urls.size(), c.opened ? 1u : 0u) << c.name;
    if (c.opened && !recorder.urls.empty()) {
      EXPECT_EQ(recorder.urls.front().toString().toStdString(), c.address);
    }
    // Takes the old dialog down before the next case. The assignment in Start would otherwise
    // build the new rig while the old one still exists.
    rig_.reset();
  }
  // The handlers are registered for the whole process, so they are removed before the local
  // recorder goes out of scope.
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(UpgraderDlgTest, DroppingFilesTakesTheFirstPathOnly) {
  Start();
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile(QStringLiteral("/tmp/first.bin")), QUrl::fromLocalFile(QStringLiteral("/tmp/second.bin"))});
  // In a real drag, Qt delivers the drop only if the enter event was accepted, so both events are
  // sent in that order.
  QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&rig_->Dialog(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&rig_->Dialog(), &drop);
  EXPECT_EQ(Control<QLineEdit>(upgrader::IDC_PATH)->text(), QStringLiteral("/tmp/first.bin"));
  // Dropping only fills in the path. Unlike OPEN, it does not prepare the image, so the status
  // must not announce readiness and no box may appear.
  EXPECT_NE(Status(), QStringLiteral("Ready to Start"));
  EXPECT_EQ(rig_->Boxes().shown.size(), 1u);
}

TEST_F(UpgraderDlgTest, StartBitsFollowTheOptionBoxes) {
  DialogRigOptions options;
  // The option box used here is hidden outside development mode.
  options.development = 1;
  // With no phone and no port the run ends by itself with box 57358, after the engine has taken
  // over the options, which can then be read from its state.
  options.phones = {};
  options.ports = {};
  Start(options);
  Open();
  Control<QCheckBox>(upgrader::IDC_FORCE_BOOTLOADER)->setChecked(true);
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->AtLog().Contains("file path :"); }));
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().Showed(57358); }));
  EXPECT_TRUE(rig_->EngineState().forceBootloader);
  // Shows that only the ticked option is passed on and not a neighbouring one.
  EXPECT_FALSE(rig_->EngineState().forceMmi);
}

// ---------------------------------------------------------------- bad input

TEST_F(UpgraderDlgTest, AnImageThatFailsItsCheckIsRefusedWithItsBox) {
  Start();
  // 64 KiB of zeros with the boot, stack and nv parts taken out, so the image has nothing by which
  // it could be recognised.
  tool::ImageSpec wrong = e2e::TestImage(64 * 1024);
  wrong.fill = tool::ImageFill::Zero;
  wrong.boot = wrong.stack = wrong.nv = std::nullopt;
  Open(wrong);
  // OPEN or, at the latest, the engine's check on START refuses it.
  Button(upgrader::IDC_START)->click();
  // Looks for any error box and not for a certain text, because the refusal may come from OPEN or
  // from the engine.
  const auto errorShown = [&] {
    return std::any_of(rig_->Boxes().shown.begin(), rig_->Boxes().shown.end(),
                       [](const BoxRequest& box) { return box.icon == BoxIcon::Error; });
  };
  ASSERT_TRUE(rig_->WaitFor(errorShown));
  // The engine's refusal of the image ends the attempt without a Disconnect,
  // so only its "upgrade requested" flag stays behind: no port, no timer.
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineQuiet() && Button(upgrader::IDC_START)->isEnabled(); }))
      << rig_->EngineStateText() << ", START " << (Button(upgrader::IDC_START)->isEnabled() ? "enabled" : "disabled")
      << ", boxes " << rig_->Boxes().shown.size();
  EXPECT_TRUE(rig_->Phone().DownloadedArea().empty());
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  // A good image afterwards upgrades the phone.
  Open();
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(WaitForUpgradeEnd());
  ExpectStackOnlyInFlash();
}

TEST_F(UpgraderDlgTest, APhonePulledOutMidDownloadWarnsAndLeavesTheEngineIdle) {
  DialogRigOptions options;
  // Here the simulated phone breaks off by itself at a set point, so the loss comes at the same
  // place on each run and does not depend on timing.
  options.phone.agent.faults.hangUpAt = 3;
  Start(options);
  Open();
  Button(upgrader::IDC_START)->click();
  const std::u16string warning = u"Cable connection lost!\n Turn off and on modem and Retry again";
  // Searches the whole list, since the warning need not be the last box by the time the condition
  // is tested.
  ASSERT_TRUE(rig_->WaitFor([&] {
    const auto texts = rig_->Boxes().Texts();
    return std::find(texts.begin(), texts.end(), warning) != texts.end();
  }));
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineIdle() && Button(upgrader::IDC_START)->isEnabled(); }));
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  EXPECT_TRUE(rig_->AtLog().Contains("Connection Cable is deleted"));
}

TEST_F(UpgraderDlgTest, ASecondStartWhileBusyStartsNothing) {
  Start();
  Open();
  Button(upgrader::IDC_START)->click();
  // The button is disabled; a click that still reaches the command is ignored.
  rig_->Dialog().OnStart();
  // Qt ignores click on a disabled button. The direct call above gets past that, so it is the
  // dialog's own check that is tested there.
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(WaitForUpgradeEnd());
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->EngineIdle(); }));
  // Time for a second run, had one been started, to show up in the counts below.
  rig_->Spin(200ms);
  // One run: the engine started once and ended once.
  EXPECT_EQ(rig_->AtLog().Count("file path :"), 1);
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 1);
}

TEST_F(UpgraderDlgTest, ClosingDuringASearchEndsTheEngineAndItsThread) {
  DialogRigOptions options;
  options.phones = {};
  // Three ports without a phone on any of them keep the search busy long enough for the window to
  // be closed in the middle of it.
  options.ports = {"COM7", "COM8", "COM9"};
  Start(options);
  Open();
  Button(upgrader::IDC_START)->click();
  // This line in the log shows that the engine is in its search, so the close does not come before
  // it has begun.
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->AtLog().Contains("CHECK_COM_PORT_PART"); }));
  rig_->Dialog().close();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().EngineEnded(); }));
  EXPECT_FALSE(rig_->Dialog().isVisible());
  // The dialog must also have let go of its engine, so that nothing can reach it after its thread
  // has ended.
  EXPECT_EQ(rig_->Dialog().Engine(), nullptr);
}

}  // namespace
}  // namespace zr::ui_test
