#include "platform/registry/SysfsRegistry.h"

#include "platform/registry/DeviceKeys.h"
#include "tests/platform_registry/FakeSysfs.h"

#include <gtest/gtest.h>

namespace zr::platform {
namespace {

using testing::FakeSysfs;

std::vector<std::u16string> ValueTexts(IRegistry& registry, std::u16string_view path) {
  std::vector<std::u16string> texts;
  RegistryKey key;
  if (registry.OpenKey(path, key) != kErrorSuccess) return texts;
  RegValue v;
  for (std::uint32_t i = 0; key.EnumValue(i, v) == kErrorSuccess; ++i) texts.push_back(v.type == kRegSz ? v.text : u"#");
  return texts;
}

std::u16string StringAt(IRegistry& registry, std::u16string_view path, std::u16string_view name) {
  RegistryKey key;
  std::u16string text;
  if (registry.OpenKey(path, key) != kErrorSuccess || key.QueryString(name, text) != kErrorSuccess) return u"<none>";
  return text;
}

class SysfsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs.AddVirtualTty("tty0");
    sysfs.AddVirtualTty("ptmx");
    sysfs.AddPlatformTty("ttyS0", 4);
    sysfs.AddPlatformTty("ttyS1", 0);  // a slot without a UART
    sysfs.AddPlatformTty("ttyS10", 4);
    sysfs.AddPlatformTty("ttyS2", 4);
    sysfs.AddUsbTty("ttyUSB1", "ftdi_sio", {"1-2", "0403", "6001", "ZR-MAX", "FT2B", 0});
    sysfs.AddUsbTty("ttyUSB0", "ftdi_sio", {"1-1", "0403", "6015", "", "", 1});
    sysfs.AddUsbTty("ttyACM0", "cdc_acm", {"1-3", "1a2b", "00c0", "Astrova ZR USB Modem", "", 0});
  }

  FakeSysfs sysfs;
};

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

TEST_F(SysfsRegistryTest, AdapterPortsAppearUnderTheServiceAndTheEnumTree) {
  SysfsRegistry registry(sysfs.root);
  const std::u16string enumKey = std::u16string(kAdapterServiceKey) + u"\\Enum";
  const std::u16string first = u"FTDIBUS\\VID_0403+PID_6015+1_1B\\0000";  // no serial: the USB name, interface 1
  const std::u16string second = u"FTDIBUS\\VID_0403+PID_6001+FT2BA\\0000";
  EXPECT_EQ(ValueTexts(registry, enumKey), (std::vector<std::u16string>{first, second, u"#", u"#"}));
  RegistryKey key;
  std::uint32_t number = 0;
  ASSERT_EQ(registry.OpenKey(enumKey, key), kErrorSuccess);
  EXPECT_EQ(key.QueryDword(u"Count", number), kErrorSuccess);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(key.QueryDword(u"NextInstance", number), kErrorSuccess);
  EXPECT_EQ(number, 2u);

  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + first + u"\\Device Parameters", u"PortName"),
            u"ttyUSB0");
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + second + u"\\Device Parameters", u"PortName"),
            u"ttyUSB1");
  EXPECT_EQ(StringAt(registry, std::u16string(kEnumKeyPrefix) + second, u"DeviceDesc"), u"ZR-MAX");
}

TEST_F(SysfsRegistryTest, UsbModemsAppearInTheModemClass) {
  SysfsRegistry registry(sysfs.root);
  const std::u16string modem = std::u16string(kModemClassKey) + u"\\0000";
  EXPECT_EQ(StringAt(registry, modem, u"DriverDesc"), u"Astrova ZR USB Modem");
  EXPECT_EQ(StringAt(registry, modem, u"AttachedTo"), u"ttyACM0");
  RegistryKey key;
  EXPECT_EQ(registry.OpenKey(std::u16string(kModemClassKey) + u"\\0001", key), kErrorFileNotFound);
}

TEST_F(SysfsRegistryTest, UnpluggedDeviceVanishesFromEveryKey) {
  sysfs.UnplugUsbDevice("1-2");  // class link left dangling, as while the kernel tears it down
  SysfsRegistry registry(sysfs.root);
  const auto map = ValueTexts(registry, kSerialCommKey);
  EXPECT_EQ(std::count(map.begin(), map.end(), u"ttyUSB1"), 0);
  EXPECT_EQ(ValueTexts(registry, std::u16string(kAdapterServiceKey) + u"\\Enum").size(), 3u);  // one path, two counters
}

TEST_F(SysfsRegistryTest, DeviceWithoutIdsIsInTheMapOnly) {
  std::filesystem::remove(sysfs.root / "devices" / "pci0000:00" / "usb1" / "1-2" / "idProduct");
  std::filesystem::remove(sysfs.root / "devices" / "pci0000:00" / "usb1" / "1-3" / "product");
  SysfsRegistry registry(sysfs.root);
  const auto map = ValueTexts(registry, kSerialCommKey);
  EXPECT_EQ(std::count(map.begin(), map.end(), u"ttyUSB1"), 1);
  EXPECT_EQ(ValueTexts(registry, std::u16string(kAdapterServiceKey) + u"\\Enum").size(), 3u);
  EXPECT_EQ(StringAt(registry, std::u16string(kModemClassKey) + u"\\0000", u"DriverDesc"), u"<none>");
}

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

TEST(SysfsRegistry, OddTtyNamesAreNotListed) {
  FakeSysfs sysfs;
  sysfs.AddPlatformTty("ttyS0", 4);
  sysfs.AddPlatformTty(std::string(80, 'x'), 4);
  sysfs.AddPlatformTty("..hidden", 4);
  SysfsRegistry registry(sysfs.root);
  EXPECT_EQ(ValueTexts(registry, kSerialCommKey), std::vector<std::u16string>{u"ttyS0"});
}

}  // namespace
}  // namespace zr::platform
