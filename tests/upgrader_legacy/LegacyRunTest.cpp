// Whole legacy runs against the simulated older phone in virtual time: the
// image check, START and the worker, with the phone's flash compared with
// the image and every box the path can show.

#include "tests/upgrader_legacy/LegacyRig.h"
#include "upgrader/legacy/FlashSectors.h"
#include "upgrader/legacy/LegacyUpgradeWorker.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

using namespace std::chrono_literals;
using testing::LegacyRig;
using testing::OlderPhone;
using testing::ScratchFile;
using testing::TestImage;

std::vector<std::uint8_t> Image(std::size_t size) { return tool::MakeLegacyImage(TestImage(size)); }

std::vector<std::string> Erases(const LegacyRig& rig) { return rig.Received("erase "); }
std::vector<std::string> Writes(const LegacyRig& rig) { return rig.Received("write "); }

// The phone's flash holds the image: from 0x18000 on, and below that its own
// boot area or, when it was rewritten, the image's.
void ExpectImageInFlash(const LegacyRig& rig, const std::vector<std::uint8_t>& image, bool bootRewritten) {
  const auto flash = rig.FlashOf(image.size());
  EXPECT_TRUE(std::equal(flash.begin() + kBootAreaSize, flash.end(), image.begin() + kBootAreaSize));
  const auto& boot = bootRewritten ? image : rig.phone.FactoryBoot();
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + kBootAreaSize, boot.begin()));
}

TEST(LegacyRunTest, NormalPhoneIsSwitchedErasedWrittenAndLeftWithTheImage) {
  LegacyRig rig(OlderPhone());
  const auto image = Image(0x40000);
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed);
  // The same boot software: its area is left alone.
  ExpectImageInFlash(rig, image, false);
  EXPECT_EQ(rig.phone.UnerasedWrites(), 0);
  EXPECT_EQ(Erases(rig), (std::vector<std::string>{"erase 3", "erase 4", "erase 5"}));
  EXPECT_EQ(rig.Received("AT+MMI=\"USB_DOWNLOAD\"").size(), 1u);
  // Same NV: no NV erase and no reset at the end.
  EXPECT_TRUE(rig.Received("AT+MMI=\"USB_DIR_ERASE\"").empty());
  EXPECT_TRUE(rig.Received("AT+SYSReset").empty());
  EXPECT_EQ(rig.host.statuses.back(), u"Upgrade completed");
  EXPECT_EQ(rig.host.progress.back(), 100);
  EXPECT_TRUE(rig.host.boxes.empty());
  EXPECT_TRUE(rig.host.controlsEnabled);
  EXPECT_EQ(rig.host.ends, (std::vector<LegacyRunEnd>{LegacyRunEnd::Completed}));
  EXPECT_EQ(rig.host.questions, 1);
}

// The fixed waits before the first erase (the probes, the switch into the
// bootloader, its restart) say that the phone is waited for; the erase's
// text comes with the erase.
TEST(LegacyRunTest, TheWaitsBeforeTheEraseSayTheyWaitForThePhone) {
  LegacyRig rig(OlderPhone());
  // The first "Erasing" comes once the phone has been switched.
  std::optional<std::size_t> switchesAtEraseText;
  rig.host.onStatus = [&](std::u16string_view text) {
    if (text.starts_with(u"Erasing") && !switchesAtEraseText)
      switchesAtEraseText = rig.Received("AT+MMI=\"USB_DOWNLOAD\"").size();
  };
  ASSERT_EQ(rig.Upgrade(Image(0x40000)), LegacyRunEnd::Completed);
  const auto& s = rig.host.statuses;
  const auto erase = std::find(s.begin(), s.end(), u"Erasing current version...    (1/2) (  0%)");
  ASSERT_NE(erase, s.end());
  ASSERT_NE(erase, s.begin());
  EXPECT_EQ(*(erase - 1), u"Waiting for the phone...");
  EXPECT_EQ(switchesAtEraseText, 1u);
}

TEST(LegacyRunTest, ProgressTextsOfBothPhases) {
  LegacyRig rig(OlderPhone());
  ASSERT_EQ(rig.Upgrade(Image(0x100000)), LegacyRunEnd::Completed);
  const auto& s = rig.host.statuses;
  EXPECT_NE(std::find(s.begin(), s.end(), u"Erasing current version...    (1/2) (100%)"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), u"Upgrading MMI...    (2/2) (  0%)"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), u"Upgrading MMI...    (2/2) (100%)"), s.end());
  // 512 blocks, shown every 15th: the text changes with the percentage only.
  for (std::size_t i = 1; i < s.size(); ++i) EXPECT_NE(s[i], s[i - 1]);
}

// Images that do not hold the whole boot area and software after it would
// leave sectors 0..2 part erased or be written over bytes never erased.
TEST(LegacyRunTest, ImagesOf0x18000BytesOrLessAreRefusedBeforeAnyPhoneCommand) {
  for (const std::size_t size : {std::size_t{5000}, std::size_t{0x8000}, std::size_t{0x18000}}) {
    LegacyRig rig(OlderPhone());
    ScratchFile file(Image(size));
    rig.path.CheckImage(file.path(), false);
    const std::size_t sentBefore = rig.phone.Received().size();
    EXPECT_EQ(rig.StartAndRun(), std::nullopt) << size;
    EXPECT_EQ(rig.phone.Received().size(), sentBefore) << size;
    EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::IncompatibleImage})) << size;
    EXPECT_EQ(rig.host.questions, 0) << size;
    EXPECT_EQ(rig.host.ends, (std::vector<LegacyRunEnd>{LegacyRunEnd::Incompatible})) << size;
  }
}

TEST(LegacyRunTest, ImageWithoutABootBlockAt0x8000IsRefused) {
  auto image = Image(0x40000);
  image[0x8000] = 'X';
  EXPECT_FALSE(ParseLegacyImage(image).compatible);
  LegacyRig rig(OlderPhone());
  EXPECT_EQ(rig.Upgrade(image), std::nullopt);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::IncompatibleImage}));
  EXPECT_EQ(rig.phone.SectorErases(), 0);
}

// The flash holds 32 MiB: one byte more is no image for the phone. (Beyond
// what the fuzz target's inputs can reach.)
TEST(LegacyRunTest, ImageLargerThanTheFlashIsRefused) {
  EXPECT_TRUE(ParseLegacyImage(Image(kLegacyImageLimit)).compatible);
  EXPECT_FALSE(ParseLegacyImage(Image(kLegacyImageLimit + 1)).compatible);
}

TEST(LegacyRunTest, PhoneAlreadyInDownloadModeIsNeitherSwitchedNorReset) {
  auto options = OlderPhone();
  options.startInBootloader = true;
  options.nvTag = "NV_VER0001";  // would ask for the NV erase after a switch
  LegacyRig rig(options);
  const auto image = Image(0x40000);
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed);
  EXPECT_TRUE(rig.Received("AT+MMI=\"USB_DOWNLOAD\"").empty());
  EXPECT_TRUE(rig.Received("AT+MMI=\"NV_VER_CHECK\"").empty());
  EXPECT_TRUE(rig.Received("AT+MMI=\"USB_DIR_ERASE\"").empty());
  EXPECT_TRUE(rig.Received("AT+SYSReset").empty());
  // An earlier run may have left it there with its boot area erased: the
  // boot area is rewritten whole, last of the erases.
  EXPECT_EQ(Erases(rig), (std::vector<std::string>{"erase 3", "erase 4", "erase 5", "erase 0", "erase 1", "erase 2"}));
  EXPECT_EQ(rig.FlashOf(image.size()), image);
}

TEST(LegacyRunTest, DifferentNvIsErasedAndThePhoneReset) {
  auto options = OlderPhone();
  options.nvTag = "NV_VER0001";
  LegacyRig rig(options);
  EXPECT_EQ(rig.Upgrade(Image(0x40000)), LegacyRunEnd::Completed);
  EXPECT_EQ(rig.Received("AT+MMI=\"NV_VER_CHECK\"").size(), 5u);
  EXPECT_EQ(rig.phone.NvErases(), 1);
  EXPECT_EQ(rig.Received("AT+SYSReset").size(), 1u);
}

TEST(LegacyRunTest, BootAreaIsErasedLastWhenItDiffers) {
  struct Case {
    const char* name;
    std::string phoneBoot;   // in the flash and in the version answer
    std::string answerBoot;  // in the version answer only (empty: the same)
  };
  const Case cases[] = {
      {"boot area differs", "DW_VER0.90", ""},
      {"version answer's boot header differs", "DW_VER1.00", "DW_VER0.90"},
  };
  for (const auto& c : cases) {
    auto options = OlderPhone();
    options.bootHeader = c.phoneBoot;
    LegacyRig rig(options);
    const auto image = Image(0x40000);
    ScratchFile file(image);
    if (!c.answerBoot.empty()) {
      // The software reports another boot header than its flash holds.
      auto reporting = options;
      reporting.bootHeader = c.answerBoot;
      const std::string answer = sim::LegacyPhone(reporting).VersionAnswer();
      LegacyImage parsed = ParseLegacyImage(image);
      ASSERT_TRUE(CompareLegacyVersions(parsed, answer).prefixDiffers);
      LegacyUpgradeWorker worker(rig.legacyLine, rig.clock, rig.host, &parsed, true);
      EXPECT_EQ(worker.Run(), LegacyRunEnd::Completed) << c.name;
    } else {
      EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed) << c.name;
    }
    EXPECT_EQ(Erases(rig), (std::vector<std::string>{"erase 3", "erase 4", "erase 5", "erase 0", "erase 1", "erase 2"}))
        << c.name;
    EXPECT_GE(rig.host.refreshes, 1) << c.name;
    ExpectImageInFlash(rig, image, true);
    EXPECT_EQ(rig.phone.UnerasedWrites(), 0) << c.name;
  }
}

// --- the boxes of the image check and of START ---

TEST(LegacyRunTest, ImageCheckBoxes) {
  struct Case {
    const char* name;
    std::string phoneVersion;
    std::optional<std::vector<std::uint8_t>> file;  // nullopt: no file at all
    LegacyCheck check;
    std::vector<LegacyBox> boxes;
    std::optional<bool> startEnabled;
  };
  auto noMarker = Image(0x40000);
  noMarker[30] = '?';
  const Case cases[] = {
      {"file missing", "ZR_1.22_R0_KQ", std::nullopt, LegacyCheck::FileMissing, {LegacyBox::FileMissing}, {}},
      {"no marker", "ZR_1.22_R0_KQ", noMarker, LegacyCheck::NoMarker, {LegacyBox::BinaryOpenFail}, {}},
      {"same software", "ZR_1.23_R0_KQ", Image(0x40000), LegacyCheck::Checked, {LegacyBox::SameSoftware}, true},
      {"lower version", "ZR_1.24_R0_KQ", Image(0x40000), LegacyCheck::Checked, {LegacyBox::LowerVersion}, false},
      {"foreign software", "ZR_1.22_R0_AT", Image(0x40000), LegacyCheck::Checked, {LegacyBox::ForeignSoftware}, false},
      {"older phone", "ZR_1.22_R0_KQ", Image(0x40000), LegacyCheck::Checked, {}, true},
  };
  for (const auto& c : cases) {
    auto options = OlderPhone();
    options.version = c.phoneVersion;
    // The image's release fields: only the version tells the cases apart.
    options.release1 = "2009-03-01A";
    options.release2 = "B0000123";
    LegacyRig rig(options);
    const std::string missing = "/nonexistent/ZR_missing.bin";
    std::optional<ScratchFile> file;
    if (c.file) file.emplace(*c.file);
    EXPECT_EQ(rig.path.CheckImage(file ? file->path() : missing, false), c.check) << c.name;
    EXPECT_EQ(rig.host.boxes, c.boxes) << c.name;
    EXPECT_EQ(rig.host.startEnabled, c.startEnabled) << c.name;
  }
}

TEST(LegacyRunTest, PhoneWithANewerMinorHasTheControlsStored) {
  auto options = OlderPhone();
  options.version = "ZR_1.13_R0_KQ";
  LegacyRig rig(options);
  ScratchFile file(Image(0x40000));
  EXPECT_EQ(rig.path.CheckImage(file.path(), false), LegacyCheck::Checked);
  EXPECT_EQ(rig.host.stores, 1);
  EXPECT_TRUE(rig.host.boxes.empty());
}

TEST(LegacyRunTest, AutomaticContinuationLeavesStartAlone) {
  LegacyRig rig(OlderPhone());
  ScratchFile file(Image(0x40000));
  EXPECT_EQ(rig.path.CheckImage(file.path(), true), LegacyCheck::Checked);
  EXPECT_FALSE(rig.host.startEnabled);
  EXPECT_EQ(rig.host.statuses, (std::vector<std::u16string>{u"Upgrade Ready...", u"Ready to Start       "}));
}

TEST(LegacyRunTest, StartWithoutAnImageShows57359) {
  LegacyRig rig(OlderPhone());
  EXPECT_EQ(rig.StartAndRun(), std::nullopt);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::NoUpgradeFile}));
  EXPECT_EQ(LegacyBoxTextId(LegacyBox::NoUpgradeFile), 57359);
  EXPECT_TRUE(rig.Received("").empty());
}

TEST(LegacyRunTest, CancelInTheCableWarningStopsBeforeTheWorker) {
  LegacyRig rig(OlderPhone());
  rig.host.answerOk = false;
  EXPECT_EQ(rig.Upgrade(Image(0x40000)), std::nullopt);
  EXPECT_EQ(rig.host.questions, 1);
  EXPECT_TRUE(rig.host.controlsEnabled);
  EXPECT_EQ(rig.host.ends, (std::vector<LegacyRunEnd>{LegacyRunEnd::Cancelled}));
  EXPECT_TRUE(rig.Received("AT+MMI").empty());
}

TEST(LegacyRunTest, SkipNextWarningSavesTheQuestionOnce) {
  LegacyRig rig(OlderPhone());
  ScratchFile file(Image(0x40000));
  rig.path.CheckImage(file.path(), true);
  rig.host.answerOk = false;
  bool skip = true;
  EXPECT_TRUE(rig.path.Start(skip));
  EXPECT_FALSE(skip);
  EXPECT_EQ(rig.host.questions, 0);
  EXPECT_FALSE(rig.path.Start(skip));
  EXPECT_EQ(rig.host.questions, 1);
}

TEST(LegacyRunTest, IncompatibleImageShows57361AtStart) {
  LegacyRig rig(OlderPhone());
  auto image = Image(0x40000);
  image[0x100] = 'x';  // no version block left
  EXPECT_EQ(rig.Upgrade(image), std::nullopt);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::IncompatibleImage}));
  EXPECT_EQ(rig.host.ends, (std::vector<LegacyRunEnd>{LegacyRunEnd::Incompatible}));
  EXPECT_TRUE(rig.Received("AT+MMI").empty());
}

TEST(LegacyRunTest, WorkerWithoutAnImageShows57351AtTheBootCheck) {
  LegacyRig rig(OlderPhone());
  LegacyUpgradeWorker worker(rig.legacyLine, rig.clock, rig.host, nullptr, false);
  EXPECT_EQ(worker.Run(), LegacyRunEnd::NoImage);
  EXPECT_EQ(worker.State().step, LegacyStep::BootCheck);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::FileMissing}));
  EXPECT_TRUE(Erases(rig).empty());
}

// --- faults of the phone ---

struct FaultCase {
  const char* name;
  sim::LegacyFault fault;
  std::string from;
  std::optional<LegacyRunEnd> end;
  std::vector<LegacyBox> boxes;
};

std::string Name(const FaultCase& c) { return c.name; }

class LegacyFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LegacyFaultTest, EndsWithTheRightBoxWithinThePathsWaits) {
  const FaultCase& c = GetParam();
  auto options = OlderPhone();
  options.fault = c.fault;
  options.faultFrom = c.from;
  options.hangUpAfterBlocks = 5;
  LegacyRig rig(options);
  EXPECT_EQ(rig.Upgrade(Image(0x40000)), c.end);
  EXPECT_EQ(rig.host.boxes, c.boxes);
  EXPECT_TRUE(rig.host.controlsEnabled);
  if (c.end != LegacyRunEnd::Completed) {
    EXPECT_EQ(rig.host.statuses.back(), u"Upgrade not completed");
  }
  // Whatever failed, the boot area is the phone's own.
  const auto boot = rig.FlashOf(kBootAreaSize);
  EXPECT_TRUE(boot == rig.phone.FactoryBoot());
  // Every wait of the path together stays within a few minutes.
  EXPECT_LT(rig.clock.Elapsed(), std::chrono::minutes(3));
}

using sim::LegacyFault;
INSTANTIATE_TEST_SUITE_P(
    Faults, LegacyFaultTest,
    ::testing::Values(
        FaultCase{
            "silent_from_the_start", LegacyFault::Silent, "", LegacyRunEnd::NoPhone, {LegacyBox::ConfirmPortSetting}},
        FaultCase{"silent_from_the_probe",
                  LegacyFault::Silent,
                  "mmi-at",
                  LegacyRunEnd::NoPhone,
                  {LegacyBox::ConfirmPortSetting}},
        FaultCase{
            "no_probe_answers", LegacyFault::NoProbeAnswer, "", LegacyRunEnd::NoPhone, {LegacyBox::ConfirmPortSetting}},
        // A phone that stopped answering is never erased on the strength of it.
        FaultCase{"silent_from_the_nv_check",
                  LegacyFault::Silent,
                  "nv",
                  LegacyRunEnd::BootCheckFailed,
                  {LegacyBox::PortUnreadable}},
        FaultCase{"silent_from_the_switch",
                  LegacyFault::Silent,
                  "usb-download",
                  LegacyRunEnd::BootCheckFailed,
                  {LegacyBox::PortUnreadable}},
        FaultCase{"silent_from_the_boot_check",
                  LegacyFault::Silent,
                  "read",
                  LegacyRunEnd::BootCheckFailed,
                  {LegacyBox::PortUnreadable}},
        FaultCase{
            "silent_from_the_erase", LegacyFault::Silent, "erase", LegacyRunEnd::EraseFailed, {LegacyBox::EraseFailed}},
        FaultCase{
            "garbage_from_the_start", LegacyFault::Garbage, "", LegacyRunEnd::NoPhone, {LegacyBox::ConfirmPortSetting}},
        FaultCase{"garbage_from_the_nv_check",
                  LegacyFault::Garbage,
                  "nv",
                  LegacyRunEnd::BootCheckFailed,
                  {LegacyBox::ConfirmPortSetting}},
        FaultCase{"garbage_from_the_boot_check",
                  LegacyFault::Garbage,
                  "read",
                  LegacyRunEnd::BootCheckFailed,
                  {LegacyBox::ConfirmPortSetting}},
        FaultCase{"hangs_up_mid_write",
                  LegacyFault::HangUpMidWrite,
                  "",
                  LegacyRunEnd::PortFailed,
                  {LegacyBox::PortUnwritable}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return Name(info.param); });

TEST(LegacyRunTest, EraseTooFastIsAFailureWithoutAWrite) {
  auto options = OlderPhone();
  options.eraseTime = 0ms;
  options.bootHeader = "DW_VER0.90";  // the boot area would be rewritten
  LegacyRig rig(options);
  EXPECT_EQ(rig.Upgrade(Image(0x40000)), LegacyRunEnd::EraseFailed);
  // Decided before the boot area is touched.
  EXPECT_EQ(Erases(rig), (std::vector<std::string>{"erase 3", "erase 4", "erase 5"}));
  EXPECT_TRUE(Writes(rig).empty());
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::EraseFailed}));
  EXPECT_EQ(rig.host.statuses.back(), u"Upgrade not completed");
  EXPECT_EQ(rig.host.ends, (std::vector<LegacyRunEnd>{LegacyRunEnd::EraseFailed}));
  EXPECT_TRUE(rig.host.controlsEnabled);
}

TEST(LegacyRunTest, PhoneThatVanishesBeforeTheBootCheckEndsWith57356) {
  auto options = OlderPhone();
  options.switchAway = 60s;  // longer than the path waits for the restart
  LegacyRig rig(options);
  EXPECT_EQ(rig.Upgrade(Image(0x40000)), LegacyRunEnd::PortFailed);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::PortUnreadable}));
  EXPECT_TRUE(Erases(rig).empty());
}

TEST(LegacyRunTest, WaitsOfAWholeRunFollowThePath) {
  LegacyRig rig(OlderPhone());
  ASSERT_EQ(rig.Upgrade(Image(0x40000)), LegacyRunEnd::Completed);
  // 6 s after the probes, 3 + 3 + 4 s around the switch, 12 s restart,
  // three erases of 6 s waited for, 3 s before the write: at least 49 s.
  EXPECT_GE(rig.clock.Elapsed(), 49s);
  EXPECT_LT(rig.clock.Elapsed(), 60s);
}

TEST(LegacyRunTest, NvEraseNeverConfirmedIsNoCompletedUpgrade) {
  auto options = OlderPhone();
  options.nvTag = "NV_VER0001";
  options.fault = sim::LegacyFault::Silent;
  options.faultFrom = "dir-erase";
  LegacyRig rig(options);
  const auto image = Image(0x40000);
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::NvNotErased);
  EXPECT_EQ(rig.Received("AT+MMI=\"USB_DIR_ERASE\"").size(), 20u);
  EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::NvNotErased}));
  EXPECT_EQ(rig.host.statuses.back(), u"Upgrade not completed");
  // The image itself is whole.
  ExpectImageInFlash(rig, image, false);
}

// The program's end (Exit, Ctrl+C) stops a run between its steps, but never
// while the phone's flash is being erased or written.
TEST(LegacyRunTest, StopRequestsAreTakenBetweenStepsButNeverDuringTheFlashWork) {
  struct Case {
    const char* name;
    std::u16string_view askAt;  // the status at which the program asks
    bool granted;
    LegacyRunEnd end;
  };
  const Case cases[] = {
      {"before the first step", u"Waiting for the phone...", true, LegacyRunEnd::Stopped},
      {"while erasing", u"Erasing current version...    (1/2) (  0%)", false, LegacyRunEnd::Completed},
      {"while writing", u"Upgrading MMI...    (2/2) (  0%)", false, LegacyRunEnd::Completed},
  };
  for (const auto& c : cases) {
    auto options = OlderPhone();
    options.bootHeader = "DW_VER0.90";  // the boot area is rewritten too
    LegacyRig rig(options);
    std::optional<bool> granted;
    rig.host.onStatus = [&](std::u16string_view text) {
      if (text == c.askAt && !granted) granted = rig.control.RequestStop();
    };
    const auto image = Image(0x40000);
    EXPECT_EQ(rig.Upgrade(image), c.end) << c.name;
    EXPECT_EQ(granted, c.granted) << c.name;
    if (c.granted) {
      EXPECT_EQ(rig.phone.SectorErases(), 0) << c.name;
      EXPECT_TRUE(rig.host.boxes.empty()) << c.name;
    } else {
      EXPECT_EQ(rig.FlashOf(image.size()), image) << c.name;
    }
    EXPECT_FALSE(rig.phone.Bricked()) << c.name;
  }
}

}  // namespace
}  // namespace zr::upgrader
