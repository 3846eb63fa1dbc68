/*
 * Tests the registry whose keys are derived from a sysfs tree, using trees built on disk for the
 * purpose. A test adds UARTs and USB devices, opens a registry on the root and reads up to three
 * areas: the serial map, the adapter service with its Enum instances, and the modem class.
 * ValueTexts and StringAt turn these readings into plain lists and strings. An instance text found
 * under the service is also the path to that device's own key, where PortName leads back to the
 * tty. Further tests cover damaged or overlong attributes and adapter ids taken from the
 * environment.
 */
#include "platform/registry/SysfsRegistry.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/DeviceKeys.h"
#include "tests/support/DeskMachine.h"
#include "tests/support/SysfsTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zr::platform {
namespace {

using testing::SysfsTree;
using testing::UartLayout;

// Walks the indexes from 0 until EnumValue fails. Values that are not strings become "#", so an
// expected list also shows where the counters stand. A key that is missing and one without values
// both give an empty list.
std::vector<std::u16string> ValueTexts(IRegistry& registry, std::u16string_view path) {
  std::vector<std::u16string> texts;
  RegistryKey key;
  if (registry.OpenKey(path, key) != kErrorSuccess) return texts;
  RegValue v;
  for (std::uint32_t i = 0; key.EnumValue(i, v) == kErrorSuccess; ++i)
    texts.push_back(v.type == kRegSz ? v.text : u"#");
  return texts;
}

std::u16string StringAt(IRegistry& registry, std::u16string_view path, std::u16string_view name) {
  RegistryKey key;
  std::u16string text;
  if (registry.OpenKey(path, key) != kErrorSuccess || key.QueryString(name, text) != kErrorSuccess) return u"<none>";
  return text;
}

std::u16string ModemKey(const char16_t* slot) { return std::u16string(kModemClassKey) + u"\\" + slot; }
std::u16string ServiceEnumKey() { return std::u16string(kAdapterServiceKey) + u"\\Enum"; }

AdapterUsbIds Ids(std::uint16_t vendor, std::vector<std::uint16_t> products) { return {vendor, std::move(products)}; }

// A small machine whose devices are added out of order, with a gap in the ttyS numbers and two
// virtual terminals, so that sorting and filtering show in the results.
class SysfsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs.AddVirtualTty("tty0");
    sysfs.AddVirtualTty("ptmx");
    sysfs.AddUart({"ttyS0", UartLayout::Pnp, 4});
    sysfs.AddUart({"ttyS1", UartLayout::Platform, 0});  // a slot without a UART
    sysfs.AddUart({"ttyS10", UartLayout::Platform, 4});
    sysfs.AddUart({"ttyS2", UartLayout::Platform, 4});
    // The serial number FT2B and interface 0 give the instance part FT2BA: the letter after the
    // serial counts interfaces from A.
    sysfs.AddUsbDevice({"1-2", "0403", "6001", "ftdi_sio", "ZR-MAX", "FT2B", {{"ttyUSB1", 0}}});
    // Neither a product string nor a serial number, and the tty is on interface 1. The instance
    // falls back to the USB name 1-1, written 1_1, followed by B.
    sysfs.AddUsbDevice({"1-1", "0403", "6015", "ftdi_sio", "", "", {{"ttyUSB0", 1}}});
    sysfs.AddUsbDevice({"1-3", "1a2b", "00c0", "cdc_acm", "Astrova ZR USB Modem", "", {{"ttyACM0", 0}}});
  }

  SysfsTree sysfs;
};

// Numbers are compared as numbers: ttyS2 comes before ttyS10, where plain text order would turn
// them round. tty0, ptmx and the empty slot ttyS1 must not appear.
TEST_F(SysfsRegistryTest, SerialMapListsHardwareTtysInNaturalOrder) {
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(ValueTexts(registry, kSerialCommKey),
            (std::vector<std::u16string>{u"ttyACM0", u"ttyS0", u"ttyS2", u"ttyS10", u"ttyUSB0", u"ttyUSB1"}));
  RegistryKey map;
  ASSERT_EQ(registry.OpenKey(kSerialCommKey, map), kErrorSuccess);
  RegValue v;
  ASSERT_EQ(map.EnumValue(0, v), kErrorSuccess);
  EXPECT_EQ(v.name, u"\\Device\\ttyACM0");
  EXPECT_TRUE(registry.Problems().empty());
}

// The instances follow the order of their ttys and not the order in which the devices were added,
// so 1-1 with ttyUSB0 comes first. The two "#" entries at the end of the list are the counters
// Count and NextInstance.
TEST_F(SysfsRegistryTest, AdapterPortsAppearUnderTheServiceAndTheEnumTree) {
  SysfsRegistry registry(sysfs.root, Ids(0x0403, {0x6001, 0x6015}));
  const std::u16string first = u"FTDIBUS\\VID_0403+PID_6015+1_1B\\0000";  // no serial: the USB name, interface 1
  const std::u16string second = u"FTDIBUS\\VID_0403+PID_6001+FT2BA\\0000";
  EXPECT_EQ(ValueTexts(registry, ServiceEnumKey()), (std::vector<std::u16string>{first, second, u"#", u"#"}));
  RegistryKey key;
  std::uint32_t number = 0;
  ASSERT_EQ(registry.OpenKey(ServiceEnumKey(), key), kErrorSuccess);
  EXPECT_EQ(key.QueryDword(u"Count", number), kErrorSuccess);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(key.QueryDword(u"NextInstance", number), kErrorSuccess);
  EXPECT_EQ(number, 2u);

  // The instance text is appended to the Enum prefix unchanged, so the service's list and the Enum
  // tree have to spell it alike.
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + first + u"\\Device Parameters", u"PortName"),
            u"ttyUSB0");
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + second + u"\\Device Parameters", u"PortName"),
            u"ttyUSB1");
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + second, u"DeviceDesc"), u"ZR-MAX");
}

TEST_F(SysfsRegistryTest, UsbModemsAppearInTheModemClass) {
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"DriverDesc"), u"Astrova ZR USB Modem");
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"AttachedTo"), u"ttyACM0");
  // The container id is the USB name of the device that owns the tty.
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), kContainerIdValue), u"1-3");
  RegistryKey key;
  // Slots are numbered from 0000 and the machine has one modem, so 0001 does not exist.
  EXPECT_EQ(registry.OpenKey(ModemKey(u"0001"), key), kErrorFileNotFound);
}

// 1-2 owns ttyUSB1. Its dangling class link must not bring the tty back into the map or under the
// service, and the other adapter has to stay.
TEST_F(SysfsRegistryTest, UnpluggedDeviceVanishesFromEveryKey) {
  sysfs.UnplugUsbDevice("1-2");  // class link left dangling, as while the kernel tears it down
  SysfsRegistry registry(sysfs.root, Ids(0x0403, {0x6001, 0x6015}));
  const auto map = ValueTexts(registry, kSerialCommKey);
  EXPECT_EQ(std::count(map.begin(), map.end(), u"ttyUSB1"), 0);
  EXPECT_EQ(ValueTexts(registry, ServiceEnumKey()).size(), 3u);  // one path, two counters
}

// Without idProduct the adapter cannot be matched against the ids, yet its tty is real and stays
// in the map. The modem loses its product string, which is the source of DriverDesc.
TEST_F(SysfsRegistryTest, DeviceWithoutIdsIsInTheMapOnly) {
  std::filesystem::remove(sysfs.UsbDeviceDir("1-2") / "idProduct");
  std::filesystem::remove(sysfs.UsbDeviceDir("1-3") / "product");
  SysfsRegistry registry(sysfs.root, Ids(0x0403, {0x6001, 0x6015}));
  const auto map = ValueTexts(registry, kSerialCommKey);
  EXPECT_EQ(std::count(map.begin(), map.end(), u"ttyUSB1"), 1);
  // One remaining instance plus the two counters.
  EXPECT_EQ(ValueTexts(registry, ServiceEnumKey()).size(), 3u);
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"DriverDesc"), u"<none>");
}

// The serial map opens even when there is nothing to list, so a caller sees an empty map. The
// service key is reported as not found instead.
TEST(SysfsRegistry, MissingTreeGivesAnEmptyMapAndAProblem) {
  SysfsRegistry registry("/nonexistent/zr-sysfs");
  RegistryKey key;
  ASSERT_EQ(registry.OpenKey(kSerialCommKey, key), kErrorSuccess);
  RegValue v;
  EXPECT_EQ(key.EnumValue(0, v), kErrorNoMoreItems);
  EXPECT_EQ(registry.OpenKey(kAdapterServiceKey, key), kErrorFileNotFound);
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_NE(registry.Problems()[0].find("cannot list"), std::string::npos);
}

// The 80-character name and the one that starts with dots are dropped without disturbing the
// ordinary ttyS0 beside them.
TEST(SysfsRegistry, OddTtyNamesAreNotListed) {
  SysfsTree sysfs;
  sysfs.AddUart({"ttyS0", UartLayout::Platform, 4});
  sysfs.AddUart({std::string(80, 'x'), UartLayout::Platform, 4});
  sysfs.AddUart({"..hidden", UartLayout::Platform, 4});
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(ValueTexts(registry, kSerialCommKey), std::vector<std::u16string>{u"ttyS0"});
}

// A machine with the phone's adapter among many USB serial devices, in
// both layouts of the on-board UARTs.
class DeskMachineView : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter selects the layout of the on-board UARTs; the expected results are the same for
  // both.
  void SetUp() override { testing::BuildDeskMachine(sysfs, GetParam()); }
  SysfsTree sysfs;
};

TEST_P(DeskMachineView, EveryRealTtyIsInTheSerialMap) {
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(ValueTexts(registry, kSerialCommKey),
            (std::vector<std::u16string>{u"ttyACM0", u"ttyACM1", u"ttyACM2", u"ttyS0", u"ttyUSB0", u"ttyUSB1",
                                         u"ttyUSB2", u"ttyUSB3", u"ttyUSB4", u"ttyUSB5", u"ttyUSB6", u"ttyUSB7",
                                         u"ttyUSB8", u"ttyUSB9"}));
  EXPECT_TRUE(registry.Problems().empty());
}

// The map of this machine has nine ttyUSB ports besides ttyUSB0. With the default ids a single
// instance may be listed, followed by the two counters.
TEST_P(DeskMachineView, OnlyThePhoneAdapterIsUnderTheService) {
  SysfsRegistry registry(sysfs.root);
  const std::u16string instance = Utf8ToUtf16(testing::kPhoneAdapterInstance);
  EXPECT_EQ(ValueTexts(registry, ServiceEnumKey()), (std::vector<std::u16string>{instance, u"#", u"#"}));
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + instance + u"\\Device Parameters", u"PortName"),
            Utf8ToUtf16(testing::kPhoneAdapterTty));
}

// ttyACM1 and ttyACM2 belong to one device and ttyACM0 to another. Comparing the container ids is
// how a caller can tell this, as the description is the same for slots 0001 and 0002.
TEST_P(DeskMachineView, ModemsOfOneDeviceShareTheirContainer) {
  SysfsRegistry registry(sysfs.root);
  const std::vector<std::pair<const char16_t*, const char16_t*>> modems = {
      {u"0000", u"ttyACM0"}, {u"0001", u"ttyACM1"}, {u"0002", u"ttyACM2"}};
  for (const auto& [slot, tty] : modems) EXPECT_EQ(StringAt(registry, ModemKey(slot), u"AttachedTo"), tty);
  EXPECT_EQ(StringAt(registry, ModemKey(u"0001"), u"DriverDesc"), u"Astrova ZR USB Modem");
  EXPECT_EQ(StringAt(registry, ModemKey(u"0002"), u"DriverDesc"), u"Astrova ZR USB Modem");
  EXPECT_EQ(StringAt(registry, ModemKey(u"0001"), kContainerIdValue),
            StringAt(registry, ModemKey(u"0002"), kContainerIdValue));
  EXPECT_NE(StringAt(registry, ModemKey(u"0000"), kContainerIdValue),
            StringAt(registry, ModemKey(u"0001"), kContainerIdValue));
}

// Runs each DeskMachineView test twice; the generated names end in Classic for false and
// PortDevices for true.
INSTANTIATE_TEST_SUITE_P(UartLayouts, DeskMachineView, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PortDevices" : "Classic"; });

// Which ids file a device under the service: the adapter's vendor and one
// of its product ids, nothing else.
struct IdCase {
  // Becomes part of the test's name, so it may contain only letters, digits and underscores.
  const char* what;
  AdapterUsbIds ids;
  std::vector<std::u16string> ports;  // PortName of each listed instance
};

class AdapterIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(AdapterIds, SelectTheDevicesUnderTheService) {
  SysfsTree sysfs;
  testing::BuildDeskMachine(sysfs);
  SysfsRegistry registry(sysfs.root, GetParam().ids);
  std::vector<std::u16string> ports;
  for (const auto& instance : ValueTexts(registry, ServiceEnumKey()))
    if (instance != u"#")
      ports.push_back(
          StringAt(registry, std::u16string(kEnumKeyPrefix) + instance + u"\\Device Parameters", u"PortName"));
  EXPECT_EQ(ports, GetParam().ports);
}

// The cases show that one product id can yield several ports, that two ids are combined in the
// order of the ttys, and that a known product id under a different vendor yields nothing.
INSTANTIATE_TEST_SUITE_P(Cases, AdapterIds,
                         ::testing::Values(IdCase{"build_default", BuildAdapterUsbIds(), {u"ttyUSB0"}},
                                           IdCase{"dual_port_chip", Ids(0x0403, {0x6010}), {u"ttyUSB2", u"ttyUSB3"}},
                                           IdCase{"two_products",
                                                  Ids(0x0403, {0x6011, 0xA6D0}),
                                                  {u"ttyUSB1", u"ttyUSB4", u"ttyUSB5", u"ttyUSB6", u"ttyUSB7"}},
                                           IdCase{"other_vendor_same_product", Ids(0x10C4, {0x6001}), {}},
                                           IdCase{"only_ftdi_sio_ttys", Ids(0x10C4, {0xEA60}), {}}),
                         [](const auto& info) { return std::string(info.param.what); });

// sysfs writes interface 10 as 0a. Read as hexadecimal it is the eleventh letter, K, hence SNK; a
// decimal reading would stop at the 0 and give SNA.
TEST(SysfsRegistry, InterfaceNumbersAreHexadecimal) {
  SysfsTree sysfs;
  sysfs.AddUsbDevice({"1-1", "0403", "6001", "ftdi_sio", "", "SN", {{"ttyUSB0", 10}}});
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(ValueTexts(registry, ServiceEnumKey()).front(), u"FTDIBUS\\VID_0403+PID_6001+SNK\\0000");
}

TEST(SysfsRegistry, LongProductStringsAreReadWhole) {
  SysfsTree sysfs;
  // 120 three-byte characters: 360 bytes, a cut at 256 would split one.
  std::string product = "Astrova ZR USB Modem ";
  for (int i = 0; i < 120; ++i) product += "\xE3\x83\xA2";
  // The prefix adds 21 bytes, which makes 381. The first 78 wide characters end at byte 255, so a
  // cut at 256 would keep one byte of the 79th.
  sysfs.AddUsbDevice({"1-1", "1a2b", "00c0", "cdc_acm", product, "", {{"ttyACM0", 0}}});
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"DriverDesc"), Utf8ToUtf16(product));
}

// A product string of 5000 bytes is dropped whole and not shortened. The modem itself keeps its
// slot, as AttachedTo shows.
TEST(SysfsRegistry, OverlongAttributeIsNotTaken) {
  SysfsTree sysfs;
  sysfs.AddUsbDevice({"1-1", "1a2b", "00c0", "cdc_acm", std::string(5000, 'x'), "", {{"ttyACM0", 0}}});
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"DriverDesc"), u"<none>");
  EXPECT_EQ(StringAt(registry, ModemKey(u"0000"), u"AttachedTo"), u"ttyACM0");
}

TEST(SysfsRegistry, BadIdSettingsAreReportedAndTheBuildIdsUsed) {
  SysfsTree sysfs;
  testing::BuildDeskMachine(sysfs);
  ::setenv("ZR_USB_VENDOR_ID", "FTDI", 1);
  ::setenv("ZR_USB_PRODUCT_IDS", "6001;6010", 1);
  // No ids are passed in, so this registry takes them from the environment or, failing that, from
  // the build.
  SysfsRegistry registry(sysfs.root);
  const auto instances = ValueTexts(registry, ServiceEnumKey());
  // Copied now, because the next opening through the same registry may change the list.
  const auto problems = registry.Problems();
  ::setenv("ZR_USB_VENDOR_ID", "0403", 1);
  ::setenv("ZR_USB_PRODUCT_IDS", "6010", 1);
  // The same registry object is used after the variables have changed, so the settings must be
  // read again when a key is opened and not just at construction.
  const auto overridden = ValueTexts(registry, ServiceEnumKey());
  ::unsetenv("ZR_USB_VENDOR_ID");
  ::unsetenv("ZR_USB_PRODUCT_IDS");

  // The checks come after the variables are removed, so a failing ASSERT cannot leave them set for
  // later tests.
  EXPECT_EQ(instances, (std::vector<std::u16string>{Utf8ToUtf16(testing::kPhoneAdapterInstance), u"#", u"#"}));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("ZR_USB_VENDOR_ID='FTDI'"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("ZR_USB_PRODUCT_IDS='6001;6010'"), std::string::npos) << problems[1];
  EXPECT_EQ(overridden.size(), 4u);  // both ports of the dual-port chip
}

}  // namespace
}  // namespace zr::platform
