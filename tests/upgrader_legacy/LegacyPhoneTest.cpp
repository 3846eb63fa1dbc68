// The simulated older phone on its own: line endings, the version answer's
// layout, the bootloader's commands in a byte stream, its busy erases and
// its restarts.

#include "tests/upgrader_legacy/VirtualLine.h"
#include "tools/phonesim/LegacyPhone.h"
#include "upgrader/legacy/BootloaderCommand.h"

#include <gtest/gtest.h>

namespace zr::testing {
namespace {

using namespace std::chrono_literals;
using upgrader::EncodeBootloaderCommand;

class LegacyPhoneTest : public ::testing::Test {
 protected:
  explicit LegacyPhoneTest(sim::LegacyPhoneOptions options = {}) : phone(std::move(options)), line(clock, phone) {}

  // Gives null while the phone's port is away, so tests can check the pointer. The error code is
  // dropped.
  std::unique_ptr<platform::SerialDevice> Open() {
    std::uint32_t error = 0;
    return line.Open(error);
  }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and the
  // calling test goes on.
  static void Write(platform::SerialDevice& port, std::string_view bytes) {
    std::size_t written = 0;
    ASSERT_EQ(port.Write(bytes.data(), bytes.size(), written), platform::kErrorSuccess);
  }
  // A string can hold the zero bytes of a command and lets a test append the block's data with a
  // plus sign.
  static std::string Command(const upgrader::BootloaderCommand& command) {
    const auto bytes = EncodeBootloaderCommand(command);
    return {bytes.begin(), bytes.end()};
  }
  static std::string ReadAll(platform::SerialDevice& port) {
    char buffer[4096];
    std::size_t got = 0;
    (void)port.Read(buffer, sizeof buffer, got);
    return {buffer, got};
  }

  // The order of these members matters: line is built from clock and phone, so both must be
  // constructed before it and destroyed after it.
  SteppingClock clock;
  sim::LegacyPhone phone;
  VirtualLine line;
};

TEST_F(LegacyPhoneTest, CommandLinesEndInCrOrLfAndNoiseBeforeAtIsDropped) {
  auto port = Open();
  // CR LF must give one answer, not one for each character. The last case needs its length spelled
  // out: 4 noise bytes + 9 for the command + 1 line end = 14.
  const std::string cases[] = {"AT+CEXT=1\r", "AT+CEXT=1\n", "AT+CEXT=1\r\n", std::string("\x01\x02xyAT+CEXT=1\n", 14)};
  for (const auto& command : cases) {
    Write(*port, command);
    EXPECT_EQ(ReadAll(*port), "\r\nOK\r\n") << command;
  }
  // The record holds the bare command, without noise or line end, and has no empty entry for the
  // LF after a CR.
  EXPECT_EQ(phone.Received(), std::vector<std::string>(4, "AT+CEXT=1"));
}

TEST_F(LegacyPhoneTest, VersionAnswerCarriesItsFieldsWhereTheUpgraderReadsThem) {
  const std::string answer = phone.VersionAnswer();
  // Two bytes stand before the first field. The version then fills 2 to 14, the first release 16
  // to 26, the second 28 to 35 and the boot header 45 to 54. The places are fixed, so a field of
  // another length would shift what the upgrader reads.
  EXPECT_EQ(answer.substr(2, 13), "ZR_1.22_R0_KQ");
  EXPECT_EQ(answer.substr(2 + 14, 11), "2009-01-15A");
  EXPECT_EQ(answer.substr(2 + 26, 8), "B0000122");
  EXPECT_EQ(answer.substr(45, 10), "DW_VER1.00");
  EXPECT_LE(answer.size(), 64u);
}

TEST_F(LegacyPhoneTest, SwitchesIntoItsBootloaderWithThePortAwayMeanwhile) {
  auto port = Open();
  Write(*port, "AT+MMI=\"USB_DOWNLOAD\"\r");
  EXPECT_EQ(ReadAll(*port), "\r\nOK\r\n");
  // The OK arrives before the port goes. After 1 s the port is absent and cannot be opened; after
  // 4 s in all it is back, with the bootloader running.
  clock.SleepFor(1s);
  EXPECT_FALSE(line.Present());
  EXPECT_FALSE(Open());
  clock.SleepFor(3s);
  EXPECT_TRUE(line.Present());
  EXPECT_EQ(phone.CurrentMode(), sim::LegacyPhone::Mode::Bootloader);
}

class LegacyBootloaderTest : public LegacyPhoneTest {
 protected:
  // Static because it is called while the base class is still being constructed, before this
  // object's own part exists.
  static sim::LegacyPhoneOptions InBootloader() {
    sim::LegacyPhoneOptions options;
    options.startInBootloader = true;
    options.eraseTime = 700ms;
    return options;
  }
  LegacyBootloaderTest() : LegacyPhoneTest(InBootloader()) {}
};

TEST_F(LegacyBootloaderTest, ReadsTheVersionBlockThroughNoiseAndSplitCommands) {
  auto port = Open();
  const std::string read = Command(upgrader::ReadCommand(upgrader::kBootVersionAddress));
  Write(*port, "AT+MMI=\"AT\"\r");  // the normal software's probe: no answer here
  // The cut falls inside the command's signature, so the phone has to keep the first 5 bytes until
  // the rest arrives.
  Write(*port, read.substr(0, 5));
  Write(*port, read.substr(5));
  const std::string answer = ReadAll(*port);
  ASSERT_EQ(answer.size(), 64u);
  // The length 11 takes in the zero byte after the ten characters, which a plain literal would
  // lose.
  EXPECT_EQ(answer.substr(0, 11), std::string("DW_VER1.00\0", 11));
  // The two halves count as one command. The probe is recorded too, although it got no answer.
  EXPECT_EQ(phone.Received(), (std::vector<std::string>{"AT+MMI=\"AT\"", "read 0x200040"}));
}

TEST_F(LegacyBootloaderTest, ErasesKeepTheHostWaitingAndWritesLandInTheFlash) {
  auto port = Open();
  const auto before = clock.Now();
  for (int sector : {3, 4, 5}) Write(*port, Command(upgrader::EraseCommand(sector)));
  // The third command waited for the first two erases.
  EXPECT_EQ(clock.Now() - before, 1400ms);
  const std::string block(904, 'z');
  // Commands carry the flash offset plus kImageWriteAddress, while phone.Flash takes the bare
  // offset. 0x18000 is the start of sector 3, erased above, so no write counts as unerased.
  Write(*port, Command(upgrader::WriteCommand(upgrader::kImageWriteAddress + 0x18000, 904)) + block);
  const auto flash = phone.Flash(0x18000, 904);
  EXPECT_EQ(std::string(flash.begin(), flash.end()), block);
  EXPECT_EQ(phone.UnerasedWrites(), 0);
  // Quiet after writing: the new software starts.
  clock.SleepFor(3s);
  EXPECT_EQ(phone.CurrentMode(), sim::LegacyPhone::Mode::Normal);
}

TEST_F(LegacyBootloaderTest, FlashStartsWithThePreviousSoftwareAndWritesOnlyClearBits) {
  // The boot software it came with, its header at 0x8000.
  const auto header = phone.Flash(0x8000, 11);
  EXPECT_EQ(std::string(header.begin(), header.end()), std::string("DW_VER1.00\0", 11));
  EXPECT_EQ(phone.Flash(0, 0x18000), phone.FactoryBoot());
  const auto before = phone.Flash(0x20000, 2048);
  EXPECT_NE(before, std::vector<std::uint8_t>(2048, 0xFF));
  // Written without an erase: bits only fall, the bytes are neither old nor new.
  auto port = Open();
  const std::string block(2048, '\x5A');
  Write(*port, Command(upgrader::WriteCommand(upgrader::kImageWriteAddress + 0x20000, 2048)) + block);
  // Counted per write command, not per byte: 2048 bytes in one block give 1.
  EXPECT_EQ(phone.UnerasedWrites(), 1);
  const auto after = phone.Flash(0x20000, 2048);
  // A write can only turn ones into zeros, so the result is old AND new: an old 0xF0 would become
  // 0x50. Only an erased 0xFF takes the new byte unchanged.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] & 0x5A);
}

TEST_F(LegacyBootloaderTest, BootAreaErasedAndNotRewrittenLeavesThePhoneInItsBootloader) {
  auto port = Open();
  // Sectors 0 to 2 are the boot area, 0 to 0x17FFF. Losing it counts as bricked at once, before
  // any restart.
  for (int sector : {0, 1, 2}) Write(*port, Command(upgrader::EraseCommand(sector)));
  EXPECT_TRUE(phone.Bricked());
  EXPECT_EQ(phone.StateText(), "bricked");
  // Its bootloader runs from memory: its own block still answers.
  Write(*port, Command(upgrader::ReadCommand(upgrader::kBootVersionAddress)));
  EXPECT_EQ(ReadAll(*port).substr(0, 10), "DW_VER1.00");
  // Half of it written: a restart after the writes comes back in the bootloader.
  Write(*port, Command(upgrader::WriteCommand(upgrader::kImageWriteAddress, 2048)) + std::string(2048, 'a'));
  clock.SleepFor(5s);
  EXPECT_EQ(phone.Restarts(), 1);
  EXPECT_EQ(phone.CurrentMode(), sim::LegacyPhone::Mode::Bootloader);
  EXPECT_TRUE(phone.Bricked());
}

TEST_F(LegacyBootloaderTest, BootAreaRewrittenWholeStartsTheNormalSoftware) {
  auto port = Open();
  for (int sector : {0, 1, 2}) Write(*port, Command(upgrader::EraseCommand(sector)));
  std::string boot(0x18000, '\x11');
  const std::string header("DW_VER2.00\0", 11);
  boot.replace(0x8000, header.size(), header);
  // 0x18000 bytes in blocks of 2048 make 48 writes. The header differs from the one the phone came
  // with, so a whole new boot area is accepted and not just the old one restored.
  for (std::size_t at = 0; at < boot.size(); at += 2048)
    Write(*port, Command(upgrader::WriteCommand(upgrader::kImageWriteAddress + static_cast<std::uint32_t>(at), 2048)) +
                     boot.substr(at, 2048));
  EXPECT_FALSE(phone.Bricked());
  clock.SleepFor(5s);
  EXPECT_EQ(phone.CurrentMode(), sim::LegacyPhone::Mode::Normal);
  EXPECT_EQ(phone.StateText(), "normal");
}

TEST_F(LegacyBootloaderTest, BootAreaPartRewrittenIsNoBootSoftware) {
  auto port = Open();
  // Sector 0 alone erased and rewritten: a mix of two boot softwares.
  Write(*port, Command(upgrader::EraseCommand(0)));
  // 16 blocks fill sector 0. The old header at 0x8000 is untouched, yet the phone stays bricked,
  // so an intact header alone does not make the boot area usable.
  for (std::size_t at = 0; at < 0x8000; at += 2048)
    Write(*port, Command(upgrader::WriteCommand(upgrader::kImageWriteAddress + static_cast<std::uint32_t>(at), 2048)) +
                     std::string(2048, '\x22'));
  EXPECT_TRUE(phone.Bricked());
}

}  // namespace
}  // namespace zr::testing
