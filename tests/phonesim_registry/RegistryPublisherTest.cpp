// The simulator's registry file, read back the way the upgrader reads it.

#include "tools/phonesim/RegistryPublisher.h"

#include "platform/registry/DeviceKeys.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/TempDeviceDir.h"
#include "tests/upgrader_discovery/DiscoveryFakes.h"
#include "upgrader/device/PortDiscovery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zr::sim {
namespace {

// Every helper opens the registry file anew, so the checks see what the publishers wrote to disk
// and not state held in memory. Several publishers can work on that one file.
class RegistryPublisherTest : public ::testing::Test {
 protected:
  RegistryPublisher Publisher(const std::string& port, RegisteredAs kind = RegisteredAs::Adapter) {
    RegisteredPort p;
    p.kind = kind;
    p.portName = port;
    return RegistryPublisher(file, p);
  }
  // Runs the upgrader's own port search and returns the names in the order it finds them. Each
  // call also checks that the file was read without problems.
  std::vector<std::u16string> Candidates() {
    platform::RegFileRegistry registry(file);
    testing::RecordingLog log;
    std::vector<std::u16string> names;
    for (const auto& p : upgrader::SearchPorts(registry, log)) names.push_back(p.port_name);
    EXPECT_TRUE(registry.Problems().empty());
    return names;
  }
  std::vector<std::u16string> ModemPorts() {
    platform::RegFileRegistry registry(file);
    std::vector<std::u16string> ports;
    // Goes through the slots in order and passes over those without a key or an AttachedTo value,
    // so the result is in slot order and gaps do not show.
    for (unsigned i = 0; i < kModemSlots; ++i) {
      platform::RegistryKey key;
      std::u16string port;
      if (registry.OpenKey(std::u16string(platform::kModemClassKey) + u"\\" + platform::ClassDeviceKeyName(i), key) ==
              platform::kErrorSuccess &&
          key.QueryString(u"AttachedTo", port) == platform::kErrorSuccess)
        ports.push_back(port);
    }
    return ports;
  }
  // Returns 0 both when the key is missing and when it has no Count, so the two cases cannot be
  // told apart here.
  std::size_t InstanceCount() {
    platform::RegFileRegistry registry(file);
    platform::RegistryKey key;
    std::uint32_t count = 0;
    if (registry.OpenKey(std::u16string(platform::kAdapterServiceKey) + u"\\Enum", key) != platform::kErrorSuccess ||
        key.QueryDword(u"Count", count) != platform::kErrorSuccess)
      return 0;
    return count;
  }

  zr::testing::TempDeviceDir dir;
  // Built from dir, which must therefore stay declared before it.
  std::string file = dir.path() + "/machine.reg";
  std::string error;
};

TEST_F(RegistryPublisherTest, SeveralPhonesShareOneFile) {
  auto com7 = Publisher("COM7");
  auto com3 = Publisher("COM3");
  auto legacy = Publisher("ttyACM0", RegisteredAs::Modem);
  ASSERT_TRUE(com7.Publish(error)) << error;
  ASSERT_TRUE(com3.Publish(error)) << error;
  ASSERT_TRUE(legacy.Publish(error)) << error;
  // The order is that of publishing, not of the names, and the modem's port is absent because the
  // search lists adapters only.
  EXPECT_EQ(Candidates(), (std::vector<std::u16string>{u"COM7", u"COM3"}));
  EXPECT_EQ(ModemPorts(), std::vector<std::u16string>{u"ttyACM0"});
}

TEST_F(RegistryPublisherTest, VanishedAdapterKeepsItsInstanceButIsNoCandidate) {
  auto com7 = Publisher("COM7");
  ASSERT_TRUE(com7.Publish(error));
  // Withdraw stands for unplugging: the port is no longer found, but its instance stays counted,
  // and publishing again must reuse it. Forget removes the instance as well.
  ASSERT_TRUE(com7.Withdraw(error));
  EXPECT_TRUE(Candidates().empty());
  EXPECT_EQ(InstanceCount(), 1u);
  ASSERT_TRUE(com7.Publish(error));  // plugged in again: the same instance
  EXPECT_EQ(Candidates(), std::vector<std::u16string>{u"COM7"});
  EXPECT_EQ(InstanceCount(), 1u);

  ASSERT_TRUE(com7.Forget(error));
  EXPECT_TRUE(Candidates().empty());
  EXPECT_EQ(InstanceCount(), 0u);
}

TEST_F(RegistryPublisherTest, ModemKeepsItsSlotAndForgettingFreesIt) {
  auto a = Publisher("ttyACM0", RegisteredAs::Modem);
  auto b = Publisher("ttyACM1", RegisteredAs::Modem);
  ASSERT_TRUE(a.Publish(error));
  ASSERT_TRUE(b.Publish(error));
  // Publishing twice must find the slot the port already has. A second slot for it would show as
  // ttyACM0 appearing again in the list.
  ASSERT_TRUE(a.Publish(error));
  EXPECT_EQ(ModemPorts(), (std::vector<std::u16string>{u"ttyACM0", u"ttyACM1"}));
  ASSERT_TRUE(a.Forget(error));
  EXPECT_EQ(ModemPorts(), std::vector<std::u16string>{u"ttyACM1"});
}

TEST_F(RegistryPublisherTest, AllModemSlotsTaken) {
  // Each publisher is a temporary that is gone after its line, yet its slot stays taken: entries
  // live in the file until they are forgotten.
  for (unsigned i = 0; i < kModemSlots; ++i)
    ASSERT_TRUE(Publisher("m" + std::to_string(i), RegisteredAs::Modem).Publish(error));
  EXPECT_FALSE(Publisher("one-too-many", RegisteredAs::Modem).Publish(error));
  EXPECT_NE(error.find("modem slots"), std::string::npos);
}

TEST_F(RegistryPublisherTest, ForeignFileIsLeftAlone) {
  // The stream is a temporary, so the text is flushed and the file closed before the publisher
  // opens it.
  std::ofstream(file) << "my notes, not a registry\n";
  EXPECT_FALSE(Publisher("COM7").Publish(error));
  EXPECT_NE(error.find("not a registry file"), std::string::npos);
  // Refusing is not enough; the content must be the same to the last character.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "my notes, not a registry\n");
}

TEST_F(RegistryPublisherTest, KeepsWhatOthersWroteInTheFile) {
  std::ofstream(file) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"kept\"=\"yes\"\n";
  // Forgetting a port that was never published still succeeds, and the key from another program
  // has to survive it.
  ASSERT_TRUE(Publisher("COM7").Forget(error));
  platform::RegFileRegistry registry(file);
  platform::RegistryKey key;
  std::u16string text;
  ASSERT_EQ(registry.OpenKey(u"SOFTWARE\\Other", key), platform::kErrorSuccess);
  EXPECT_EQ(key.QueryString(u"kept", text), platform::kErrorSuccess);
}

}  // namespace
}  // namespace zr::sim
