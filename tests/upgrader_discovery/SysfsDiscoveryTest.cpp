// Discovery over the live sysfs view of machines laid out as the kernel
// lays them out.
#include "platform/registry/SysfsRegistry.h"
#include "tests/support/DeskMachine.h"
#include "tests/upgrader_discovery/DiscoveryFakes.h"
#include "upgrader/device/HeadlessLegacyHost.h"
#include "upgrader/device/LegacyPhones.h"
#include "upgrader/device/PortDiscovery.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

using testing::FakePhone;
using testing::FakePorts;
using testing::RecordingLog;
using testing::SteppingClock;
using testing::SysfsTree;

// Lays out fake sysfs trees, reads them through a SysfsRegistry and checks which ports discovery
// reports. The SearchPorts tests compare the port names, in order, through Names; the legacy test
// has CountLegacyPhones probe fake ports under a stepping clock. DeskMachineDiscovery builds its
// tree in SetUp, before a test body creates the registry on sysfs.root.
std::vector<std::u16string> Names(const std::vector<port_info_s>& ports) {
  std::vector<std::u16string> names;
  for (const auto& p : ports) names.push_back(p.port_name);
  return names;
}

TEST(SysfsDiscovery, FindsTheAdapterOfALiveSysfsTree) {
  SysfsTree sysfs;
  sysfs.AddUart({"ttyS0", testing::UartLayout::Pnp, 4});
  sysfs.AddUsbDevice({"1-4", "0403", "6001", "ftdi_sio", "ZR-MAX", "FTX1", {{"ttyUSB3", 0}}});
  sysfs.AddUsbDevice({"1-1", "067b", "2303", "pl2303", "", "", {{"ttyUSB0", 0}}});
  sysfs.AddUsbDevice({"1-2", "1a2b", "00c0", "cdc_acm", "Astrova ZR USB Modem", "", {{"ttyACM0", 0}}});
  platform::SysfsRegistry registry(sysfs.root);
  RecordingLog log;
  // The pl2303 adapter and the cdc_acm modem are in the tree too, so a single name shows that they
  // are left out.
  EXPECT_EQ(Names(SearchPorts(registry, log)), std::vector<std::u16string>{u"ttyUSB3"});
  // Vendor 0403, product 6001 and serial FTX1 of the device above give this path, with an A added
  // after the serial.
  EXPECT_TRUE(log.Contains(u"ADD FTDIPortPathInfo list - FTDIBUS\\VID_0403+PID_6001+FTX1A\\0000\n"));
}

class DeskMachineDiscovery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { testing::BuildDeskMachine(sysfs, GetParam()); }
  // As a member, the tree outlives the registry that each test body creates on its root.
  SysfsTree sysfs;
};

TEST_P(DeskMachineDiscovery, OnlyThePhoneAdapterIsACandidatePort) {
  platform::SysfsRegistry registry(sysfs.root);
  RecordingLog log;
  EXPECT_EQ(Names(SearchPorts(registry, log)), std::vector<std::u16string>{u"ttyUSB0"});
  EXPECT_TRUE(log.Contains(u"found in Registry, FTDI 1 port\n"));
}

TEST_P(DeskMachineDiscovery, LegacyPhoneWithTwoAcmInterfacesCountsOnce) {
  platform::SysfsRegistry registry(sysfs.root);
  HeadlessLegacyHost host;
  FakePorts ports;
  ports.Add(u"\\\\.\\ttyACM0", FakePhone{"", "", false});  // the GPS receiver: not probed, its name differs
  ports.Add(u"\\\\.\\ttyACM1");
  ports.Add(u"\\\\.\\ttyACM2");
  SteppingClock clock;
  LegacyPhones phones(registry, host, ports.Opener(), clock);
  EXPECT_TRUE(phones.CountLegacyPhones());
  EXPECT_EQ(host.count, 1);
  EXPECT_EQ(host.portPath, u"\\\\.\\ttyACM1");
  EXPECT_EQ(host.pendingMessage, 0u);
  // ttyACM2 is a second interface of the phone already found on ttyACM1, so one opening is enough.
  ASSERT_EQ(ports.opened.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(UartLayouts, DeskMachineDiscovery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PortDevices" : "Classic"; });

}  // namespace
}  // namespace zr::upgrader
