// The main dialog's legacy path driven like a user would, against the
// simulator's older ZR phone: the worker on its own thread, its boxes and
// progress on the dialog's, the upgrade-another-phone dialog at the end.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "tests/support/AcceleratedClock.h"
#include "tests/support/DialogRig.h"
#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/legacy/LegacyUpgradeHost.h"
#include "upgrader/ui/DialogRules.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::ui_test {
namespace {

constexpr int kCableWarning = 57360;
constexpr int kMultiplePhones = 143;
constexpr int kAskExit = 169;
constexpr int kAlreadyInstalled = 57353;

// The legacy path's waits (seconds each) run this many times as fast; the
// simulated phone's own times are given in real time, shortened to match.
constexpr int kLegacyRate = 10;

// One older phone on COM5 and no ZR-MAX port. Its two sectors erase in
// 12 s of the path's time, its restart into the bootloader takes 3 s.
DialogRigOptions OneOlderPhone(msg::Clock& legacyClock) {
  DialogRigOptions options;
  options.phones = {};
  options.ports = {};
  options.legacyPhones = {"COM5"};
  options.legacy.nvTag = "NV_VER0105";
  options.legacy.eraseTime = 6000ms / kLegacyRate;
  options.legacy.switchLag = 100ms / kLegacyRate;
  options.legacy.switchAway = 3000ms / kLegacyRate;
  options.legacy.rebootAway = 1000ms / kLegacyRate;
  options.legacyClock = &legacyClock;
  return options;
}

tool::LegacyImageSpec SmallLegacyImage() {
  tool::LegacyImageSpec spec;
  spec.size = 0x30000;
  return spec;
}

class LegacyDialogTest : public ::testing::Test {
 protected:
  LegacyDialogTest() { clock_.SetRate(kLegacyRate); }
  DialogRigOptions OneOlderPhone() { return ui_test::OneOlderPhone(clock_); }
  void Start(DialogRigOptions options) {
    rig_ = std::make_unique<DialogRig>(std::move(options));
    std::string error;
    ASSERT_TRUE(rig_->Start(error)) << error;
  }
  QAbstractButton* Button(upgrader::ControlId id) {
    return rig_->Dialog().findChild<QAbstractButton*>(QString::number(static_cast<int>(id)));
  }
  QProgressBar* Progress() {
    return rig_->Dialog().findChild<QProgressBar*>(QString::number(static_cast<int>(upgrader::IDC_PROGRESS)));
  }
  QString Status() {
    return rig_->Dialog().findChild<QLabel*>(QString::number(static_cast<int>(upgrader::IDC_STATUS)))->text();
  }
  // OPEN with a legacy image, then START.
  void OpenAndStart() {
    const std::string path = rig_->WriteLegacyImage(SmallLegacyImage());
    rig_->Boxes().chosenFile = platform::Utf8ToUtf16(path);
    Button(upgrader::IDC_OPEN)->click();
    Button(upgrader::IDC_START)->click();
  }
  bool CableWarningAsked() { return rig_->Boxes().Showed(kCableWarning); }
  // The last blocks may still be on their way through the terminal when the
  // run has ended on the upgrader's side.
  bool FlashHoldsTheImage() {
    return rig_->WaitFor([&] { return rig_->LegacyPhone().Flash(0, rig_->Image().size()) == rig_->Image(); }, 10s);
  }
  // "USB_DOWNLOAD" has reached the phone.
  bool PhoneSwitched() {
    for (const auto& received : rig_->LegacyPhone().Received())
      if (received.find("USB_DOWNLOAD") != std::string::npos) return true;
    return false;
  }
  // The phone answers from its bootloader and nothing is erased yet.
  bool WaitedForInTheBootloader() {
    return rig_->LegacyPhone().CurrentMode() == sim::LegacyPhone::Mode::Bootloader &&
           rig_->LegacyPhone().SectorErases() == 0;
  }
  int BootloaderWaitQuestions() {
    const std::u16string text = upgrader::BootloaderWaitExitQuestion().text;
    int questions = 0;
    for (const auto& box : rig_->Boxes().shown) questions += box.text == text;
    return questions;
  }
  // The phone was neither switched, erased nor written.
  void ExpectPhoneUntouched() {
    EXPECT_EQ(rig_->LegacyPhone().SectorErases(), 0);
    EXPECT_EQ(rig_->LegacyPhone().Restarts(), 0);
    for (const auto& received : rig_->LegacyPhone().Received())
      EXPECT_EQ(received.find("USB_DOWNLOAD"), std::string::npos) << received;
  }

  testing::AcceleratedClock clock_;
  std::unique_ptr<DialogRig> rig_;
};

// The whole path (about 45 s of its own waits, on the accelerated clock).
TEST_F(LegacyDialogTest, WholeUpgradeLeavesTheImageInFlashAndOffersAnotherPhone) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.bootHeader = "DW_VER0.90";  // the boot area is rewritten too
  Start(options);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= 1; }, 60s));

  EXPECT_TRUE(FlashHoldsTheImage());
  // The phone starts its new software.
  EXPECT_TRUE(rig_->WaitFor([&] { return rig_->LegacyPhone().CurrentMode() == sim::LegacyPhone::Mode::Normal; }));
  EXPECT_FALSE(rig_->LegacyPhone().Bricked());
  EXPECT_EQ(rig_->LegacyPhone().UnerasedWrites(), 0);
  EXPECT_TRUE(CableWarningAsked());
  // The battery warning and the cable warning, nothing else.
  EXPECT_EQ(rig_->Boxes().shown.size(), 2u) << platform::Utf16ToUtf8(rig_->Boxes().shown.back().text);
  const BoxRequest& question = rig_->Boxes().shown.back();
  EXPECT_EQ(question.buttons, BoxButtons::OkCancel);
  EXPECT_EQ(Status(), QStringLiteral("Upgrade completed"));
  EXPECT_EQ(Progress()->maximum(), 100);
  EXPECT_EQ(Progress()->value(), 100);
  EXPECT_EQ(Progress()->palette().color(QPalette::Highlight), QColor(50, 106, 197));
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_TRUE(Button(upgrader::IDC_OPEN)->isEnabled());
  // "&Upgrade" was chosen: the next START looks for the phone again.
  EXPECT_TRUE(rig_->Dialog().ContinueWithNextPhone());
}

TEST_F(LegacyDialogTest, CancelInTheCableWarningLeavesThePhoneAlone) {
  Start(OneOlderPhone());
  rig_->Boxes().answer = [](const BoxRequest& box) {
    return box.text == upgrader::UpgraderText(kCableWarning) ? BoxAnswer::Cancel : BoxAnswer::Ok;
  };
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return CableWarningAsked(); }));
  rig_->Spin(1s);
  ExpectPhoneUntouched();
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_TRUE(Button(upgrader::IDC_OPEN)->isEnabled());
}

// While the phone is erased and written, Exit is refused with a box that
// says why, and the run goes on to the end.
TEST_F(LegacyDialogTest, ExitWhileThePhoneIsErasedOrWrittenIsRefused) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.bootHeader = "DW_VER0.90";
  Start(options);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->LegacyPhone().SectorErases() >= 1; }, 60s));
  Button(upgrader::IDC_EXIT)->click();
  rig_->Dialog().close();  // the window's Close goes the same way
  const std::u16string refusal(upgrader::kExitRefusedText);
  int refusals = 0;
  for (const auto& box : rig_->Boxes().shown) refusals += box.text == refusal;
  EXPECT_EQ(refusals, 2);
  EXPECT_FALSE(rig_->Boxes().Showed(kAskExit));
  EXPECT_FALSE(rig_->Dialog().EngineEnded());

  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= 1; }, 60s));
  EXPECT_TRUE(FlashHoldsTheImage());
  EXPECT_EQ(Status(), QStringLiteral("Upgrade completed"));
}

// A run that fails says so in the status line and in a box, and the next
// START finishes the job on the phone the failure left in its bootloader.
TEST_F(LegacyDialogTest, FailedRunSaysSoAndTheNextStartFinishes) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.eraseTime = 1000ms / kLegacyRate;  // too fast for the ten-second rule
  Start(options);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor(
      [&] { return Status() == QString::fromStdU16String(std::u16string(upgrader::kStatusFailed)); }, 60s));
  EXPECT_EQ(Progress()->value(), 0);
  const std::u16string eraseFailed(upgrader::LegacyBoxFixedText(upgrader::LegacyBox::EraseFailed));
  ASSERT_TRUE(
      rig_->WaitFor([&] { return !rig_->Boxes().shown.empty() && rig_->Boxes().shown.back().text == eraseFailed; }));
  ASSERT_TRUE(rig_->WaitFor([&] { return Button(upgrader::IDC_START)->isEnabled(); }));
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  EXPECT_FALSE(rig_->LegacyPhone().Bricked());

  rig_->LegacyPhone().SetEraseTime(6000ms / kLegacyRate);
  Button(upgrader::IDC_START)->click();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= 1; }, 60s));
  EXPECT_TRUE(FlashHoldsTheImage());
}

// The legacy START counts as START pressed: development mode switched on
// afterwards keeps the option boxes as the user left them.
TEST_F(LegacyDialogTest, LegacyStartKeepsTheOptionBoxesWhenDevelopmentModeComesOn) {
  Start(OneOlderPhone());
  rig_->Boxes().answer = [](const BoxRequest& box) {
    return box.text == upgrader::UpgraderText(kCableWarning) ? BoxAnswer::Cancel : BoxAnswer::Ok;
  };
  auto* downgrade = rig_->Dialog().findChild<QCheckBox*>(QStringLiteral("1020"));
  ASSERT_NE(downgrade, nullptr);
  downgrade->setChecked(true);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return CableWarningAsked(); }));
  auto& dialog = rig_->Dialog();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  for (const Qt::Key key : {Qt::Key_L, Qt::Key_P, Qt::Key_G, Qt::Key_R})
    QTest::keyClick(&dialog, key, Qt::ControlModifier);
  ASSERT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("1017"))->isVisible());
  EXPECT_TRUE(downgrade->isChecked());
}

TEST_F(LegacyDialogTest, ExitDuringTheRunAsksFirstAndLeavesNoWorkerBehind) {
  Start(OneOlderPhone());
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return CableWarningAsked(); }));
  // The worker is probing the phone now.
  rig_->Spin(500ms);
  Button(upgrader::IDC_EXIT)->click();
  EXPECT_EQ(BootloaderWaitQuestions(), 1);
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Dialog().EngineEnded(); }, 10s));
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  EXPECT_EQ(rig_->LegacyPhone().SectorErases(), 0);
}

// From START to the first erase the status says that the phone is waited
// for; "Erasing" comes once the phone has been switched into its bootloader.
TEST_F(LegacyDialogTest, TheWaitsBeforeTheEraseSayThatThePhoneIsWaitedFor) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.bootHeader = "DW_VER0.90";  // the whole image is written
  Start(options);
  OpenAndStart();
  const QString waiting = QString::fromStdU16String(std::u16string(upgrader::kWaitingForPhoneText));
  QString erasingBeforeTheSwitch;
  bool waitingShownInTheBootloader = false;
  ASSERT_TRUE(rig_->WaitFor(
      [&] {
        const QString status = Status();
        if (status.startsWith(QStringLiteral("Erasing")) && !PhoneSwitched()) erasingBeforeTheSwitch = status;
        if (status == waiting && WaitedForInTheBootloader()) waitingShownInTheBootloader = true;
        return rig_->LegacyPhone().SectorErases() > 0;
      },
      60s));
  EXPECT_EQ(erasingBeforeTheSwitch, QString());
  EXPECT_TRUE(waitingShownInTheBootloader);
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= 1; }, 60s));
  EXPECT_TRUE(FlashHoldsTheImage());
}

// Exit while the phone waits in its bootloader: a question that says the
// phone stays there, which Enter answers No; the run goes on to the end.
TEST_F(LegacyDialogTest, ExitWhileThePhoneIsWaitedForAsksWithNoByDefault) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.bootHeader = "DW_VER0.90";  // the whole image is written
  Start(options);
  // Every box answered as Enter would.
  rig_->Boxes().answer = [](const BoxRequest& box) {
    return box.defaultAnswer.value_or(box.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok);
  };
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return WaitedForInTheBootloader(); }, 60s));
  Button(upgrader::IDC_EXIT)->click();
  rig_->Dialog().close();  // the window's Close goes the same way
  EXPECT_EQ(BootloaderWaitQuestions(), 2);
  for (const auto& box : rig_->Boxes().shown) {
    if (box.buttons != BoxButtons::YesNo) continue;
    EXPECT_EQ(box.defaultAnswer, BoxAnswer::No);
  }
  EXPECT_FALSE(rig_->Boxes().Showed(kAskExit));
  EXPECT_FALSE(rig_->Dialog().EngineEnded());

  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().upgradeAnotherAsked >= 1; }, 60s));
  EXPECT_TRUE(FlashHoldsTheImage());
  EXPECT_EQ(Status(), QStringLiteral("Upgrade completed"));
}

// Every ending of a run that did not complete says what happened, and the
// bar does not stand frozen where the run broke off.
struct LegacyEndingCase {
  const char* name;
  sim::LegacyFault fault;
  std::chrono::milliseconds eraseTime;
  std::u16string_view status;
};

class LegacyEndingTest : public LegacyDialogTest, public ::testing::WithParamInterface<LegacyEndingCase> {};

TEST_P(LegacyEndingTest, StatusAndBarSayWhatHappened) {
  DialogRigOptions options = OneOlderPhone();
  options.legacy.fault = GetParam().fault;
  options.legacy.eraseTime = GetParam().eraseTime;
  Start(options);
  OpenAndStart();
  const QString status = QString::fromStdU16String(std::u16string(GetParam().status));
  ASSERT_TRUE(rig_->WaitFor([&] { return Button(upgrader::IDC_START)->isEnabled() && Status() == status; }, 60s))
      << Status().toStdString();
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_EQ(rig_->Boxes().upgradeAnotherAsked, 0);
  EXPECT_FALSE(rig_->LegacyPhone().Bricked());
}

INSTANTIATE_TEST_SUITE_P(Endings, LegacyEndingTest,
                         ::testing::Values(LegacyEndingCase{"EraseTooFast", sim::LegacyFault::None,
                                                            1000ms / kLegacyRate, upgrader::kStatusFailed},
                                           LegacyEndingCase{"NoAnswer", sim::LegacyFault::NoProbeAnswer,
                                                            6000ms / kLegacyRate, upgrader::kStatusFailed},
                                           LegacyEndingCase{"PortLostMidWrite", sim::LegacyFault::HangUpMidWrite,
                                                            6000ms / kLegacyRate, upgrader::kStatusCableLost}),
                         [](const auto& info) { return std::string(info.param.name); });

// The image's software is already on the phone: box 57353, and the
// automatic continuation leaves START to the user instead of writing it again.
TEST_F(LegacyDialogTest, AlreadyInstalledStopsTheAutomaticContinuation) {
  DialogRigOptions options = OneOlderPhone();
  const tool::LegacyImageSpec image = SmallLegacyImage();
  options.legacy.version = image.version;
  options.legacy.release1 = image.release1;
  options.legacy.release2 = image.release2;
  Start(options);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().Showed(kAlreadyInstalled); }));
  rig_->Spin(1s);
  EXPECT_FALSE(CableWarningAsked());
  ExpectPhoneUntouched();
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
  EXPECT_TRUE(Button(upgrader::IDC_OPEN)->isEnabled());
}

struct SecondPhoneCase {
  const char* name;
  std::vector<std::string> zrMaxPhones;
  std::vector<std::string> legacyPhones;
};

class LegacySecondPhoneTest : public LegacyDialogTest, public ::testing::WithParamInterface<SecondPhoneCase> {};

TEST_P(LegacySecondPhoneTest, GivesTheMultiplePhonesBoxAndStartsNothing) {
  DialogRigOptions options = OneOlderPhone();
  options.phones = GetParam().zrMaxPhones;
  options.ports = GetParam().zrMaxPhones;
  options.legacyPhones = GetParam().legacyPhones;
  Start(options);
  OpenAndStart();
  ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Boxes().Showed(kMultiplePhones); }));
  rig_->Spin(500ms);
  EXPECT_FALSE(CableWarningAsked());
  ExpectPhoneUntouched();
  EXPECT_TRUE(Button(upgrader::IDC_START)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Phones, LegacySecondPhoneTest,
                         ::testing::Values(SecondPhoneCase{"TwoOlderPhones", {}, {"COM5", "COM6"}},
                                           SecondPhoneCase{"AnOlderPhoneAndAZrMax", {"COM7"}, {"COM5"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::ui_test
