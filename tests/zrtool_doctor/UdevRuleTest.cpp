// The udev rule the package installs, read line by line as udev reads it
// (udevadm test needs the real devices), applied to sample devices: the
// adapter's ports and the older phone's modem interfaces get uaccess and
// ModemManager's ignore flag, the adapter's port its 1 ms latency timer,
// and nothing else on the machine is touched.

#include "UdevRules.h"

#include "platform/codepage/CodePage.h"
#include "upgrader/device/LegacyPhones.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zr::tool {
namespace {

// A file that cannot be opened gives an empty text, not an error here; SetUp then fails on the
// parse or on the rule count.
std::string InstalledRuleText() {
  std::ifstream in(ZR_UDEV_RULES_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// With an empty product the attribute is left out altogether, like a device that reports no name.
UdevDevice UsbDevice(const std::string& vid, const std::string& pid, const std::string& product) {
  UdevDevice d{"1-1.2", "usb", "usb", {{"idVendor", vid}, {"idProduct", pid}}, {{"DEVTYPE", "usb_device"}}};
  if (!product.empty()) d.attributes["product"] = product;
  return d;
}

// Carries the driver but no USB ids. Those sit one step further up, so a rule has to search the
// parents to match both.
UdevDevice Interface(const std::string& driver) {
  return {"1-1.2:1.0", "usb", driver, {{"bInterfaceNumber", "00"}}, {{"DEVTYPE", "usb_interface"}}};
}

// A tty of a USB serial converter: tty <- usb-serial port <- interface <- device.
UdevEvent SerialTty(const std::string& vid, const std::string& pid, const std::string& driver = "ftdi_sio") {
  UdevEvent e;
  // The first entry is the device the event is about, the others its parents from the inside out.
  // The sample timer stands at 16, so a 1 in the outcome can only have come from the rule.
  e.devices = {{"ttyUSB0", "tty", "", {}, {}},
               {"ttyUSB0", "usb-serial", driver, {{"latency_timer", "16"}}, {}},
               Interface(driver),
               UsbDevice(vid, pid, "FT232R USB UART")};
  return e;
}

// The usb-serial port device itself, which carries the latency timer.
UdevEvent SerialPort(const std::string& vid, const std::string& pid, const std::string& driver = "ftdi_sio") {
  UdevEvent e = SerialTty(vid, pid, driver);
  // Without the tty in front, the usb-serial port becomes the event's own device and its parents
  // stay as they were.
  e.devices.erase(e.devices.begin());
  return e;
}

// A tty of a CDC-ACM modem: tty <- interface <- device.
UdevEvent ModemTty(const std::string& product) {
  UdevEvent e;
  e.devices = {{"ttyACM0", "tty", "", {}, {}}, Interface("cdc_acm"), UsbDevice("1a2b", "00c0", product)};
  return e;
}

struct Expected {
  bool ignoredByModemManager;
  bool uaccess;
  std::string latencyTimer;  // empty: not set
};

// The name is borrowed, not copied, so the string behind it must live until Check returns.
struct SampleCase {
  const char* name;
  UdevEvent event;
  Expected expected;
};

class InstalledRule : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so Check may use rules_ without
  // looking. The count matters too: with no rules at all, each sample that expects nothing would
  // pass.
  void SetUp() override {
    std::string error;
    rules_ = UdevRules::Parse(InstalledRuleText(), error);
    ASSERT_TRUE(rules_) << ZR_UDEV_RULES_FILE << ": " << error;
    ASSERT_GT(rules_->RuleCount(), 0u);
  }

  // The ignore flag counts only with the value "1". The outcome holds just what the rules
  // assigned, so a latency timer that is not there reads as empty even if the sample device has
  // one.
  void Check(const SampleCase& c) {
    const UdevOutcome outcome = rules_->Apply(c.event);
    const auto ignore = outcome.properties.find("ID_MM_DEVICE_IGNORE");
    EXPECT_EQ(ignore != outcome.properties.end() && ignore->second == "1", c.expected.ignoredByModemManager) << c.name;
    EXPECT_EQ(outcome.tags.count("uaccess") == 1, c.expected.uaccess) << c.name;
    const auto latency = outcome.attributes.find("latency_timer");
    EXPECT_EQ(latency == outcome.attributes.end() ? std::string() : latency->second, c.expected.latencyTimer) << c.name;
  }

  std::optional<UdevRules> rules_;
};

TEST_F(InstalledRule, GivesThePhonesPortsWhatTheyNeedAndLeavesOtherDevicesAlone) {
  UdevEvent removed = SerialTty("0403", "6001");
  removed.action = "remove";
  // The adapter's settings are split over two events: the tty gets the flag and the tag, the port
  // gets the timer. Product 6010 has the same vendor id as the adapter, so the vendor alone must
  // not match. The modem samples all share 1a2b:00c0 and differ only in name, which is compared
  // with letter case and as a prefix: "Astrova ZR USB Modem (2)" matches, "Astrova ZR USB" does
  // not.
  const SampleCase cases[] = {
      {"the adapter's tty", SerialTty("0403", "6001"), {true, true, ""}},
      {"the adapter's usb-serial port", SerialPort("0403", "6001"), {false, false, "1"}},
      {"another FTDI chip's tty", SerialTty("0403", "6010"), {false, false, ""}},
      {"another FTDI chip's port", SerialPort("0403", "6010"), {false, false, ""}},
      {"another maker's converter", SerialTty("10c4", "ea60", "cp210x"), {false, false, ""}},
      {"the adapter going away", removed, {false, false, ""}},
      {"a GPS receiver on cdc_acm", ModemTty("u-blox 8 - GPS/GNSS Receiver"), {false, false, ""}},
      {"a modem named in other letter case", ModemTty("astrova zr usb modem"), {false, false, ""}},
      {"a modem name that stops short", ModemTty("Astrova ZR USB"), {false, false, ""}},
      {"a modem name that goes on", ModemTty("Astrova ZR USB Modem (2)"), {true, true, ""}},
  };
  for (const auto& c : cases) Check(c);
}

// Every product name the phone search accepts is in the rule.
TEST_F(InstalledRule, CoversEveryNameOfTheOlderPhone) {
  // Ties the rule file to the search's own list: a name added there without a matching rule fails
  // here. The converted name is kept in a variable because the case only borrows its characters.
  for (const auto name : upgrader::kLegacyDriverDescriptions) {
    const std::string product = platform::Utf16ToUtf8(name);
    Check({product.c_str(), ModemTty(product), {true, true, ""}});
  }
}

TEST(UdevRules, ReadsContinuationsPatternsAndNegations) {
  std::string error;
  const auto rules = UdevRules::Parse(
      "# comment\n\n"
      "SUBSYSTEM==\"tty\", KERNEL==\"ttyX*|ttyY?\", \\\n"
      "  ENV{A}=\"1\"\n"
      "SUBSYSTEM==\"tty\", DRIVERS!=\"cdc_acm\", TAG+=\"b\"\n"
      "SUBSYSTEM==\"tty\", ATTRS{product}==\"\", TAG+=\"noproduct\"\n",
      error);
  ASSERT_TRUE(rules) << error;
  // The backslash joins two lines into one rule, so the four lines with content make three rules.
  EXPECT_EQ(rules->RuleCount(), 3u);
  UdevEvent event;
  // A lone tty without parents. No device has the driver cdc_acm, so the != holds and gives "b";
  // no device has a product, and a missing attribute matches the empty pattern.
  event.devices = {{"ttyY1", "tty", "", {}, {}}};
  const auto outcome = rules->Apply(event);
  EXPECT_EQ(outcome.properties.at("A"), "1");
  EXPECT_EQ(outcome.tags, (std::set<std::string>{"b", "noproduct"}));
  // The ? stands for exactly one character: ttyY1 matched, ttyY10 is one too long.
  event.devices[0].kernel = "ttyY10";
  EXPECT_EQ(rules->Apply(event).properties.count("A"), 0u);
}

TEST(UdevRules, RefusesWhatItDoesNotUnderstandWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"SUBSYSTEM==\"tty\", RUN+=\"/bin/true\"\n", "line 1: key RUN += is not understood"},
      {"\nSUBSYSTEM==tty\n", "line 2: the value of SUBSYSTEM is not quoted"},
      {"SUBSYSTEM=~\"tty\"\n", "line 1: bad operator"},
      {"ATTRS{idVendor==\"0403\"\n", "line 1: unclosed '{'"},
      {"SUBSYSTEM==\"tty\n", "line 1: unclosed quote"},
      {"ATTRS==\"x\"\n", "line 1: key ATTRS == is not understood"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(UdevRules::Parse(c.text, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
}

}  // namespace
}  // namespace zr::tool
