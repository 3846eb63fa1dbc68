// Discovery against simulated phones: the simulator registers its ports in
// a .reg file and serves them on pseudo-terminals; discovery reads the file
// and talks to the ports through the real serial layer.

#include "platform/registry/RegFileRegistry.h"
#include "tests/support/TempDeviceDir.h"
#include "tests/upgrader_discovery/DiscoveryFakes.h"
#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"
#include "upgrader/device/HeadlessLegacyHost.h"
#include "upgrader/device/LegacyPhones.h"
#include "upgrader/device/PortDiscovery.h"

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

struct SimulatedPort {
  SimulatedPort(const std::string& dir, const std::string& file, const std::string& name, sim::RegisteredAs kind,
                std::unique_ptr<sim::PhoneBehaviour> behaviour)
      : phone(std::move(behaviour)),
        transport(sim::TransportOptions{dir, name, 0, 0}, phone.get()),
        publisher(file, sim::RegisteredPort{kind, name, "", "", 0x0403, 0x6001}) {}

  bool Start() {
    std::string error;
    return transport.Start(error) && publisher.Publish(error);
  }

  std::unique_ptr<sim::PhoneBehaviour> phone;
  sim::PtyTransport transport;
  sim::RegistryPublisher publisher;
};

TEST(DiscoveryWithSimulator, FindsTheAdapterPortAndTheLegacyPhone) {
  zr::testing::TempDeviceDir dir;
  const std::string file = dir.path() + "/machine.reg";
  SimulatedPort adapter(dir.path(), file, "COM7", sim::RegisteredAs::Adapter, std::make_unique<sim::AtCommandPhone>());
  SimulatedPort legacy(dir.path(), file, "ttyACM0", sim::RegisteredAs::Modem, sim::MakeLegacyPhone());
  ASSERT_TRUE(adapter.Start());
  ASSERT_TRUE(legacy.Start());

  platform::RegFileRegistry registry(file);
  testing::RecordingLog log;
  const auto ports = SearchPorts(registry, log);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].port_name, u"COM7");

  HeadlessLegacyHost host;
  LegacyPhones phones(registry, host, platform::SerialOpenerIn(dir.path()), msg::SystemClock());
  EXPECT_TRUE(phones.CountLegacyPhones());
  EXPECT_EQ(host.count, 1);
  EXPECT_EQ(host.portPath, u"\\\\.\\ttyACM0");
  EXPECT_EQ(host.connectionLost, 0);

  // Every port was left closed: each can be opened again at once.
  std::uint32_t error = 0;
  for (const char16_t* path : {u"\\\\.\\ttyACM0", u"\\\\.\\COM7"}) {
    auto device = platform::SerialOpenerIn(dir.path())(path, error);
    EXPECT_TRUE(device) << error;
  }
}

}  // namespace
}  // namespace zr::upgrader
