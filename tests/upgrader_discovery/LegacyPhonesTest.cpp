/*
 * Checks how LegacyPhones finds, counts and opens phones, using modem keys in a text registry,
 * scripted ports, a recording host and a clock that moves only on waits. A test loads the modems,
 * adds the ports that exist, calls through Phones() and then inspects the host and the port
 * records. Phones() builds a new object per call, so whatever carries over from one call to the
 * next lives in the fixture, above all in the host's count and port path. Load must come before
 * Phones(), because it replaces the registry object that Phones() passes on.
 */
#include "upgrader/device/LegacyPhones.h"

#include "tests/upgrader_discovery/DiscoveryFakes.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

using testing::FakePhone;
using testing::FakePorts;
using testing::SteppingClock;
using testing::TextRegistry;

// Setters store their values for the test to read, and the getters return the same fields. A test
// can therefore also preset a count or path as if an earlier search had left it.
class FakeHost final : public ILegacyPhoneHost {
 public:
  void SetProgressPos(int position) override { progress.push_back(position); }
  void SetPendingMessage(std::uint32_t textId) override { pendingMessage = textId; }
  void SetLegacyPhoneCount(int c) override { count = c; }
  int LegacyPhoneCount() const override { return count; }
  void SetLegacyPortPath(const std::u16string& p) override { portPath = p; }
  std::u16string LegacyPortPath() const override { return portPath; }
  bool LegacyUpgradeHasRun() const override { return legacyRan; }
  int CreateLegacyEvents() override {
    // Zero stands for success. Any other value is handed back as the number of the event that
    // failed, and the events then count as not open.
    eventsOpen = failingEvent == 0;
    return failingEvent;
  }
  void CloseLegacyEvents() override { eventsOpen = false; }
  void ShowBoxAndClose(std::uint32_t textId) override { closedWithBox = textId; }
  void ConnectionLost() override { ++connectionLost; }

  std::vector<int> progress;
  std::uint32_t pendingMessage = 0;
  // Starts at -1 so that a count of 0 proves the search has reported its result.
  int count = -1;
  std::u16string portPath;
  bool legacyRan = false;
  int failingEvent = 0;
  bool eventsOpen = false;
  std::uint32_t closedWithBox = 0;
  int connectionLost = 0;
};

// Writes one modem's key in .reg syntax. With no container given, the ContainerID line is left
// out, so the value is absent and not merely blank. Arguments are inserted as they are, so a
// backslash in one would have to be doubled by the caller.
std::string Modem(const std::string& slot, const std::string& description, const std::string& port,
                  const std::string& container = "") {
  return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\" +
         slot + "]\n\"DriverDesc\"=\"" + description + "\"\n\"AttachedTo\"=\"" + port + "\"\n" +
         (container.empty() ? "" : "\"ContainerID\"=\"" + container + "\"\n") + "\n";
}

const std::string kHeader = "REGEDIT4\n\n";

struct DescriptionCase {
  std::u16string description;
  bool legacy;
};

class LegacyDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

// The match is on a prefix: "Astrova ZR USB Modem #2" passes because only the tail is extra, while
// "Astrova ZR USB Mode" stops one letter short. A leading space or a change of case is enough to
// fail.
TEST_P(LegacyDescriptions, MatchRowPrefixesCaseSensitively) {
  EXPECT_EQ(IsLegacyDriverDescription(GetParam().description), GetParam().legacy);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LegacyDescriptions,
    ::testing::Values(DescriptionCase{u"DVRA_GLOBAL USB Modem", true}, DescriptionCase{u"Dvra Mobile USB Modem", true},
                      DescriptionCase{u"Dvra ZL_4100 USB Modem", true}, DescriptionCase{u"Astrova ZR USB Modem", true},
                      DescriptionCase{u"Astrova ZL-4100 USB Modem", true},
                      DescriptionCase{u"Astrova ZR USB Modem #2", true}, DescriptionCase{u"Astrova ZR USB Mode", false},
                      DescriptionCase{u"astrova ZR USB Modem", false}, DescriptionCase{u"DVRA_GLOBAL USB MODEM", false},
                      DescriptionCase{u" Astrova ZR USB Modem", false}, DescriptionCase{u"", false}));

class LegacyPhonesTest : public ::testing::Test {
 protected:
  void Load(const std::string& modems) { registry = std::make_unique<TextRegistry>(kHeader + modems); }
  LegacyPhones Phones() { return LegacyPhones(*registry, host, ports.Opener(), clock); }
  // Also true when no port was opened, so tests that need a probe to have happened check the
  // records as well.
  bool AllPortsClosed() const {
    for (const auto& p : ports.opened)
      if (!p->closed) return false;
    return true;
  }

  // Header only, so a test that never calls Load runs against a registry without modems.
  std::unique_ptr<TextRegistry> registry = std::make_unique<TextRegistry>(kHeader);
  FakeHost host;
  FakePorts ports;
  SteppingClock clock;
};

TEST_F(LegacyPhonesTest, OnePhoneAmongOtherModemsIsCounted) {
  Load(Modem("0000", "Generic USB Modem", "ttyACM9") + Modem("0003", "Astrova ZR USB Modem", "ttyACM0") +
       Modem("0004", "Astrova ZR USB Modem", "ttyACM1") +   // answers the first command only
       Modem("0005", "astrova zr usb modem", "ttyACM2") +   // wrong case
       Modem("0006", "Dvra Mobile USB Modem", "ttyACM3") +  // port gone
       Modem("0099", "Dvra Mobile USB Mod", "ttyACM4"));    // stops short
  ports.Add(u"\\\\.\\ttyACM9");
  ports.Add(u"\\\\.\\ttyACM0");
  ports.Add(u"\\\\.\\ttyACM1", FakePhone{"\r\nOK\r\n", "", false});
  ports.Add(u"\\\\.\\ttyACM2");
  ports.Add(u"\\\\.\\ttyACM4");
  EXPECT_TRUE(Phones().CountLegacyPhones());
  EXPECT_EQ(host.count, 1);
  EXPECT_EQ(host.portPath, u"\\\\.\\ttyACM0");
  EXPECT_EQ(host.pendingMessage, 0u);
  EXPECT_TRUE(host.eventsOpen);
  // The description of ttyACM3 matches too, but that port was never added, so its open fails and
  // leaves no record. The two records are ttyACM0 and ttyACM1.
  ASSERT_EQ(ports.opened.size(), 2u);  // only the two whose description matched
  EXPECT_TRUE(AllPortsClosed());
  // One progress step is expected per slot, in order and starting at 0, including slots that have
  // no key.
  std::vector<int> expectedProgress(kModemDeviceSlots);
  for (int i = 0; i < kModemDeviceSlots; ++i) expectedProgress[i] = i;
  EXPECT_EQ(host.progress, expectedProgress);
}

TEST_F(LegacyPhonesTest, TwoPhonesGiveTextMultiplePhones) {
  // Neither modem names a container, so nothing ties them together and they count as two phones.
  Load(Modem("0001", "Astrova ZR USB Modem", "ttyACM0") + Modem("0010", "DVRA_GLOBAL USB Modem", "ttyACM1"));
  ports.Add(u"\\\\.\\ttyACM0");
  ports.Add(u"\\\\.\\ttyACM1");
  EXPECT_FALSE(Phones().CountLegacyPhones());
  EXPECT_EQ(host.count, 2);
  EXPECT_EQ(host.portPath, u"\\\\.\\ttyACM1");  // the last one found
  EXPECT_EQ(host.pendingMessage, kTextMultiplePhones);
  // The events are created before the slots are scanned, so finding them closed here shows that
  // the failing path released them.
  EXPECT_FALSE(host.eventsOpen);
}

// A phone with several modem interfaces is one phone, counted on the
// interface that answers; the container of each modem names its device.
struct ContainerCase {
  const char* what;
  std::string containers[3];  // of ttyACM0..2, all "Astrova ZR USB Modem"
  bool answers[3];
  int count;
  std::u16string port;
  // Expected number of successful opens. All three ports exist in every case, so a modem that was
  // skipped shows up as a missing record.
  std::size_t probes;
};

// The parameter interface is added separately because LegacyPhonesTest is already a gtest Test;
// TestWithParam would bring in a second Test base.
class LegacyContainers : public LegacyPhonesTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(LegacyContainers, CountOnePhonePerDevice) {
  const ContainerCase& c = GetParam();
  std::string modems;
  for (int i = 0; i < 3; ++i) {
    const std::string tty = "ttyACM" + std::to_string(i);
    modems += Modem("000" + std::to_string(i), "Astrova ZR USB Modem", tty, c.containers[i]);
    // Builds the digit from its character code, which works for the single digits 0 to 2 used
    // here.
    ports.Add(u"\\\\.\\ttyACM" + std::u16string(1, static_cast<char16_t>(u'0' + i)),
              c.answers[i] ? FakePhone{} : FakePhone{"", "", false});
  }
  Load(modems);
  (void)Phones().CountLegacyPhones();  // the host's record is judged
  EXPECT_EQ(host.count, c.count);
  EXPECT_EQ(host.portPath, c.port);
  EXPECT_EQ(ports.opened.size(), c.probes);
  EXPECT_TRUE(AllPortsClosed());
}

// Once an interface has answered, others in the same container are skipped: in the first case
// ttyACM0 answers, ttyACM1 is not opened, and ttyACM2, which has no container, is still tried,
// giving 2 probes. A silent interface does not settle its container, so the second case goes on to
// ttyACM1 and makes 3. Modems without a container are judged one by one, and the path kept is that
// of the last phone counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyContainers,
    ::testing::Values(
        ContainerCase{"two_interfaces_of_one_phone", {"1-1", "1-1", ""}, {true, true, false}, 1, u"\\\\.\\ttyACM0", 2},
        ContainerCase{"second_interface_answers", {"1-1", "1-1", ""}, {false, true, false}, 1, u"\\\\.\\ttyACM1", 3},
        ContainerCase{"two_phones", {"1-1", "1-1", "1-2"}, {true, true, true}, 2, u"\\\\.\\ttyACM2", 2},
        ContainerCase{"no_containers_count_each_modem", {"", "", ""}, {true, true, false}, 2, u"\\\\.\\ttyACM1", 3}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LegacyPhonesTest, NoPhoneGivesTextNotConnectedUnlessALegacyUpgradeRan) {
  EXPECT_FALSE(Phones().CountLegacyPhones());
  EXPECT_EQ(host.count, 0);
  EXPECT_EQ(host.pendingMessage, kTextNotConnected);
  EXPECT_FALSE(host.eventsOpen);

  // Cleared so that the check below shows the second call sets no message. Nothing else changes
  // but legacyRan, which alone turns the same empty search into a success.
  host.pendingMessage = 0;
  host.legacyRan = true;
  EXPECT_TRUE(Phones().CountLegacyPhones());
  EXPECT_EQ(host.pendingMessage, 0u);
  EXPECT_TRUE(host.eventsOpen);
}

TEST_F(LegacyPhonesTest, EventThatCannotBeCreatedEndsTheDialog) {
  for (auto [failing, text] : {std::pair{1, kTextUnableToReadComport}, std::pair{2, kTextUnableToWriteComport}}) {
    host.failingEvent = failing;
    EXPECT_FALSE(Phones().CountLegacyPhones());
    EXPECT_EQ(host.closedWithBox, text);
    // No progress at all means the events are created before the first slot is looked at, and a
    // failure there ends the search.
    EXPECT_TRUE(host.progress.empty());
  }
}

TEST_F(LegacyPhonesTest, ProbeSpeaksTheLegacySettingsAndLeavesThePortClosed) {
  ports.Add(u"\\\\.\\ttyACM0");
  std::uint32_t error = 0;
  auto port = ports.Opener()(u"\\\\.\\ttyACM0", error);
  ASSERT_TRUE(port);
  EXPECT_TRUE(Phones().ProbeLegacyPort(*port));
  // The test opened this port itself, so record 0 is the one being probed. It stays readable after
  // the probe has closed the device.
  const auto& record = *ports.opened.at(0);
  EXPECT_EQ(record.writes, (std::vector<std::string>{"AT+CEXT=1\r", "AT+GGMM\r"}));
  EXPECT_EQ(record.settings.baudRate, 115200u);
  EXPECT_EQ(record.settings.byteSize, 8);
  EXPECT_EQ(record.settings.parity, platform::Parity::None);
  EXPECT_EQ(record.settings.stopBits, 1);
  EXPECT_FALSE(record.settings.rtsHandshake);
  EXPECT_TRUE(record.settings.rtsOn);
  EXPECT_FALSE(record.dtr);  // dropped on the way out
  EXPECT_EQ(record.eventMask, 0u);
  EXPECT_TRUE(record.closed);
  // 1900 ms in all. The silent port below costs the same 1000 once and 400 per command sent but no
  // 100, so the 100 belongs to going on to the second command. Time moves only by waiting, so an
  // added or dropped wait fails here.
  EXPECT_EQ(clock.Elapsed(), std::chrono::milliseconds(1000 + 400 + 100 + 400));
}

TEST_F(LegacyPhonesTest, SilentPortIsTriedThreeTimes) {
  ports.Add(u"\\\\.\\ttyACM0", FakePhone{"", "", false});
  std::uint32_t error = 0;
  auto port = ports.Opener()(u"\\\\.\\ttyACM0", error);
  EXPECT_FALSE(Phones().ProbeLegacyPort(*port));
  // The second command is missing from the list: it is sent only after the first has been
  // answered.
  EXPECT_EQ(ports.opened.at(0)->writes, (std::vector<std::string>(3, "AT+CEXT=1\r")));
  EXPECT_TRUE(ports.opened.at(0)->closed);
  // Three unanswered tries of 400 ms after the initial 1000 make 2200 ms.
  EXPECT_EQ(clock.Elapsed(), std::chrono::milliseconds(1000 + 3 * 400));
}

TEST_F(LegacyPhonesTest, RefusedSettingsCloseThePortAndReportTheConnection) {
  Load(Modem("0000", "Astrova ZR USB Modem", "ttyACM0"));
  // The last field makes SetSettings fail. The phone would answer the first command, so the empty
  // write list below shows that the probe stops at the refusal.
  ports.Add(u"\\\\.\\ttyACM0", FakePhone{"\r\nOK\r\n", "x", true});
  EXPECT_FALSE(Phones().CountLegacyPhones());
  EXPECT_EQ(host.connectionLost, 1);
  EXPECT_EQ(host.count, 0);
  EXPECT_TRUE(ports.opened.at(0)->writes.empty());
  EXPECT_TRUE(AllPortsClosed());
}

TEST_F(LegacyPhonesTest, OpenLegacyPhoneReturnsTheFirstPhoneOpen) {
  Load(Modem("0002", "Astrova ZL-4100 USB Modem", "ttyACM5") + Modem("0007", "Astrova ZR USB Modem", "ttyACM6"));
  ports.Add(u"\\\\.\\ttyACM5");
  ports.Add(u"\\\\.\\ttyACM6");
  auto port = Phones().OpenLegacyPhone();
  ASSERT_TRUE(port);
  EXPECT_EQ(host.portPath, u"\\\\.\\ttyACM5");
  // Both records are for ttyACM5: the probe closes its handle and the port is then opened afresh
  // for the caller. ttyACM6 has no record because the search ends at the first phone that answers.
  ASSERT_EQ(ports.opened.size(), 2u);  // the probe, then the port handed over
  EXPECT_TRUE(ports.opened[0]->closed);
  EXPECT_FALSE(ports.opened[1]->closed);
  EXPECT_EQ(ports.opened[1]->path, u"\\\\.\\ttyACM5");
  EXPECT_TRUE(ports.opened[1]->settingsApplied);
}

TEST_F(LegacyPhonesTest, OpenLegacyPhoneFallsBackToTheLastCount) {
  // No modem is loaded, so the search itself finds nothing and the result rests on the count and
  // path set in the host. The port is handed over although its phone is silent.
  ports.Add(u"\\\\.\\ttyACM1", FakePhone{"", "", false});  // does not answer now
  host.count = 1;
  host.portPath = u"\\\\.\\ttyACM1";
  auto port = Phones().OpenLegacyPhone();
  ASSERT_TRUE(port);
  EXPECT_EQ(ports.opened.back()->path, u"\\\\.\\ttyACM1");

  // The path is still set, but it is used only when the last count was exactly one; with two
  // phones it would be a guess.
  host.count = 2;
  EXPECT_FALSE(Phones().OpenLegacyPhone());
  EXPECT_EQ(host.pendingMessage, kTextMultiplePhones);

  host.count = 0;
  host.portPath.clear();
  EXPECT_FALSE(Phones().OpenLegacyPhone());
  EXPECT_EQ(host.pendingMessage, kTextNotConnected);
}

}  // namespace
}  // namespace zr::upgrader
