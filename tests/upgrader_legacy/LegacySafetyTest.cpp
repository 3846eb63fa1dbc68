// The older phone can never be left unable to start: every combination of
// image size, the phone's state, the boot check's answer, the erase's
// timing and a port lost mid-write, each run in virtual time against the
// simulated phone. After every run the boot area (sectors 0..2) is either
// untouched or rewritten whole with the image's bytes, unless the run said
// plainly that the phone waits in its bootloader; and a run that failed is
// finished by running again.

#include "tests/upgrader_legacy/LegacyRig.h"
#include "upgrader/legacy/FlashSectors.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zr::upgrader {
namespace {

using namespace std::chrono_literals;
using testing::LegacyRig;
using testing::OlderPhone;
using testing::TestImage;

enum class BootAnswer { Same, Different, Empty, Garbage };

struct Row {
  std::size_t imageSize;
  bool inDownloadMode;
  BootAnswer bootAnswer;
  bool eraseInTime;
  bool portLostMidWrite;
};

std::string Describe(const Row& row) {
  static const char* const answers[] = {"same", "different", "empty", "garbage"};
  std::ostringstream text;
  text << "image " << row.imageSize << " bytes, phone " << (row.inDownloadMode ? "in download mode" : "normal")
       << ", boot check " << answers[static_cast<int>(row.bootAnswer)] << ", erase "
       << (row.eraseInTime ? "in time" : "too fast") << (row.portLostMidWrite ? ", port lost mid-write" : "");
  return text.str();
}

// Three sectors (3..5) of an image of 300,000 bytes: 4 s each passes the
// ten-second rule, 1 s each does not.
constexpr auto kEraseInTime = 4000ms;
constexpr auto kEraseTooFast = 1000ms;

sim::LegacyPhoneOptions PhoneFor(const Row& row) {
  auto options = OlderPhone();
  options.startInBootloader = row.inDownloadMode;
  options.bootHeader = row.bootAnswer == BootAnswer::Different ? "DW_VER0.90" : "DW_VER1.00";
  options.eraseTime = row.eraseInTime ? kEraseInTime : kEraseTooFast;
  // The boot check's read of the bootloader's block is its first read for a
  // phone that was switched, its fifth for one found in the bootloader (the
  // download probe reads four times).
  const int readsBefore = row.inDownloadMode ? 4 : 0;
  if (row.bootAnswer == BootAnswer::Empty) {
    options.fault = sim::LegacyFault::Silent;
    options.faultFrom = "read";
    options.faultSkip = readsBefore;
  } else if (row.bootAnswer == BootAnswer::Garbage) {
    options.fault = sim::LegacyFault::Garbage;
    options.faultFrom = "read";
    options.faultSkip = readsBefore;
  } else if (row.portLostMidWrite) {
    options.fault = sim::LegacyFault::HangUpMidWrite;
    options.hangUpAfterBlocks = 5;
  }
  return options;
}

enum class BootArea { Untouched, RewrittenWhole, Other };

BootArea BootAreaOf(const LegacyRig& rig, const std::vector<std::uint8_t>& image) {
  const auto boot = rig.FlashOf(kBootAreaSize);
  if (boot == rig.phone.FactoryBoot()) return BootArea::Untouched;
  if (std::equal(boot.begin(), boot.end(), image.begin())) return BootArea::RewrittenWhole;
  return BootArea::Other;
}

// The rule after one run: the boot area untouched or rewritten whole, or
// the run ended telling that the phone waits in its bootloader (and it does).
void ExpectBootAreaSafe(const LegacyRig& rig, const std::vector<std::uint8_t>& image, const std::string& what) {
  if (BootAreaOf(rig, image) != BootArea::Other) return;
  EXPECT_NE(std::find(rig.host.boxes.begin(), rig.host.boxes.end(), LegacyBox::BootAreaPending), rig.host.boxes.end())
      << what << ": the boot area is neither untouched nor whole, and the run did not say so";
  EXPECT_EQ(rig.host.ends.back(), LegacyRunEnd::PortFailed) << what;
}

// After a completed run: the image is in the flash (its boot area only when
// it was rewritten), nothing was written over bytes that were not erased,
// and the phone starts its normal software again.
void ExpectUpgraded(LegacyRig& rig, const std::vector<std::uint8_t>& image, const std::string& what) {
  EXPECT_NE(BootAreaOf(rig, image), BootArea::Other) << what;
  const auto software = rig.phone.Flash(kBootAreaSize, image.size() - kBootAreaSize);
  EXPECT_TRUE(std::equal(software.begin(), software.end(), image.begin() + kBootAreaSize)) << what;
  EXPECT_EQ(rig.phone.UnerasedWrites(), 0) << what;
  rig.clock.SleepFor(10s);
  EXPECT_FALSE(rig.phone.Bricked()) << what;
  EXPECT_EQ(rig.phone.CurrentMode(), sim::LegacyPhone::Mode::Normal) << what;
}

void CheckRow(const Row& row) {
  const std::string what = Describe(row);
  const auto image = tool::MakeLegacyImage(TestImage(row.imageSize));
  LegacyRig rig(PhoneFor(row));

  const auto first = rig.Upgrade(image);
  const bool refused = row.imageSize <= kBootAreaSize;
  if (refused) {
    // An image without software after the boot area is refused at START,
    // before the phone is sent anything.
    EXPECT_EQ(first, std::nullopt) << what;
    EXPECT_EQ(rig.host.boxes, (std::vector<LegacyBox>{LegacyBox::IncompatibleImage})) << what;
    EXPECT_TRUE(rig.Received("AT+MMI").empty()) << what;
    EXPECT_EQ(rig.phone.SectorErases(), 0) << what;
    EXPECT_EQ(BootAreaOf(rig, image), BootArea::Untouched) << what;
    EXPECT_FALSE(rig.phone.Bricked()) << what;
    return;
  }
  ASSERT_TRUE(first) << what;
  ExpectBootAreaSafe(rig, image, what);
  if (*first == LegacyRunEnd::Completed) return ExpectUpgraded(rig, image, what);

  // A failed run says so, in a box and in the status line.
  EXPECT_FALSE(rig.host.boxes.empty()) << what;
  EXPECT_EQ(rig.host.statuses.back(), u"Upgrade not completed") << what;
  // The phone that failed answers again, erases in time and keeps its port:
  // running the upgrade again finishes the job.
  rig.phone.SetFault(sim::LegacyFault::None);
  rig.phone.SetEraseTime(kEraseInTime);
  rig.clock.SleepFor(5s);
  rig.host.boxes.clear();
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed) << what;
  EXPECT_TRUE(rig.host.boxes.empty()) << what;
  ExpectUpgraded(rig, image, what);
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (const std::size_t size : {std::size_t{5000}, std::size_t{0x18000}, std::size_t{300000}})
    for (const bool inDownloadMode : {false, true})
      for (const BootAnswer answer : {BootAnswer::Same, BootAnswer::Different, BootAnswer::Empty, BootAnswer::Garbage})
        for (const bool eraseInTime : {true, false})
          for (const bool portLost : {false, true})
            rows.push_back({size, inDownloadMode, answer, eraseInTime, portLost});
  return rows;
}

TEST(LegacySafetyTest, EveryRunLeavesTheBootAreaUntouchedOrWholeAndASecondRunFinishes) {
  for (const Row& row : AllRows()) {
    SCOPED_TRACE(Describe(row));
    CheckRow(row);
  }
}

// The rows' failures, one by one, with the box each ends with.
TEST(LegacySafetyTest, FailuresBeforeTheBootAreaIsTouchedLeaveItAndSayWhy) {
  struct Case {
    const char* name;
    Row row;
    LegacyRunEnd end;
    LegacyBox box;
  };
  const Case cases[] = {
      {"no answer to the boot check",
       {300000, false, BootAnswer::Empty, true, false},
       LegacyRunEnd::BootCheckFailed,
       LegacyBox::PortUnreadable},
      {"garbage to the boot check",
       {300000, true, BootAnswer::Garbage, true, false},
       LegacyRunEnd::BootCheckFailed,
       LegacyBox::ConfirmPortSetting},
      {"erase too fast",
       {300000, true, BootAnswer::Different, false, false},
       LegacyRunEnd::EraseFailed,
       LegacyBox::EraseFailed},
      {"port lost mid-write, boot area the same",
       {300000, false, BootAnswer::Same, true, true},
       LegacyRunEnd::PortFailed,
       LegacyBox::PortUnwritable},
  };
  for (const auto& c : cases) {
    const auto image = tool::MakeLegacyImage(TestImage(c.row.imageSize));
    LegacyRig rig(PhoneFor(c.row));
    EXPECT_EQ(rig.Upgrade(image), c.end) << c.name;
    EXPECT_EQ(rig.host.boxes, std::vector<LegacyBox>{c.box}) << c.name;
    EXPECT_EQ(BootAreaOf(rig, image), BootArea::Untouched) << c.name;
    // The boot area goes last: nothing of it was erased.
    for (const auto& erase : rig.Received("erase "))
      EXPECT_TRUE(erase != "erase 0" && erase != "erase 1" && erase != "erase 2") << c.name;
  }
}

TEST(LegacySafetyTest, PortLostAfterTheBootEraseSaysThePhoneWaitsInItsBootloader) {
  auto options = OlderPhone();
  options.bootHeader = "DW_VER0.90";
  options.fault = sim::LegacyFault::HangUpAfterBootErase;
  LegacyRig rig(options);
  const auto image = tool::MakeLegacyImage(TestImage(300000));
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::PortFailed);
  EXPECT_EQ(rig.host.boxes, std::vector<LegacyBox>{LegacyBox::BootAreaPending});
  EXPECT_EQ(rig.host.statuses.back(), u"Upgrade not completed");
  EXPECT_TRUE(rig.phone.Bricked());
  // The port comes back in the bootloader, whose own block still says who
  // it is: the next run finds it, rewrites the boot area whole and finishes.
  rig.clock.SleepFor(5s);
  EXPECT_EQ(rig.phone.CurrentMode(), sim::LegacyPhone::Mode::Bootloader);
  rig.host.boxes.clear();
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed);
  EXPECT_TRUE(rig.host.boxes.empty());
  EXPECT_EQ(BootAreaOf(rig, image), BootArea::RewrittenWhole);
  ExpectUpgraded(rig, image, "second run");
}

// Without a boot erase nothing is written below 0x818000: the boot area's
// bytes were never erased in this run.
TEST(LegacySafetyTest, WithoutTheBootEraseTheWriteStartsAt0x818000) {
  auto options = OlderPhone();
  options.eraseTime = 11s;  // one sector to erase
  LegacyRig rig(options);
  const auto image = tool::MakeLegacyImage(TestImage(kBootAreaSize + 5000));
  EXPECT_EQ(rig.Upgrade(image), LegacyRunEnd::Completed);
  EXPECT_EQ(rig.Received("write "),
            (std::vector<std::string>{"write 0x818000 2048", "write 0x818800 2048", "write 0x819000 904"}));
  EXPECT_EQ(BootAreaOf(rig, image), BootArea::Untouched);
  ExpectUpgraded(rig, image, "boot area kept");
}

// The ten-second rule counts the erases the bootloader has carried out:
// its answer to the read after the last erase comes once they are done.
TEST(LegacySafetyTest, TenSecondsAreMeasuredAfterTheLastEraseIsTaken) {
  struct Case {
    std::chrono::milliseconds eraseTime;
    LegacyRunEnd end;
  };
  // Three sectors: 4 s each is 12 s with the last one counted, 8 s without.
  for (const Case& c : {Case{4000ms, LegacyRunEnd::Completed}, Case{3000ms, LegacyRunEnd::EraseFailed}}) {
    auto options = OlderPhone();
    options.eraseTime = c.eraseTime;
    LegacyRig rig(options);
    EXPECT_EQ(rig.Upgrade(tool::MakeLegacyImage(TestImage(300000))), c.end) << c.eraseTime.count();
    const auto received = rig.phone.Received();
    const auto lastErase = std::find(received.rbegin(), received.rend(), "erase 5");
    ASSERT_NE(lastErase, received.rend());
    EXPECT_EQ(*std::prev(lastErase), "read 0x200040");
  }
}

}  // namespace
}  // namespace zr::upgrader
