// The editor's phone search over the live sysfs view: only the phone's
// adapter is a candidate, whatever other USB serial devices are attached.
#include "contactdeck/transfer/PhoneConnection.h"

#include "platform/registry/SysfsRegistry.h"
#include "tests/support/DeskMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace zr::contactdeck {
namespace {

using testing::SysfsTree;

// The adapter id settings for one test.
class IdSettings {
 public:
  IdSettings(const char* vendor, const char* products) {
    Set("ZR_USB_VENDOR_ID", vendor);
    Set("ZR_USB_PRODUCT_IDS", products);
  }
  ~IdSettings() {
    ::unsetenv("ZR_USB_VENDOR_ID");
    ::unsetenv("ZR_USB_PRODUCT_IDS");
  }
  IdSettings(const IdSettings&) = delete;
  IdSettings& operator=(const IdSettings&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
};

struct DeskCase {
  const char* what;
  bool portDevices;
  const char* vendor;  // the settings; null: not set
  const char* products;
  std::int32_t count;
  std::u16string port;
};

class DeskMachineSearch : public ::testing::TestWithParam<DeskCase> {};

TEST_P(DeskMachineSearch, FindsExactlyThePhonesAdapter) {
  const DeskCase& c = GetParam();
  SysfsTree sysfs;
  testing::BuildDeskMachine(sysfs, c.portDevices);
  // An adapter in the field: an FTDI chip with its own vendor id, bound to
  // ftdi_sio by hand.
  sysfs.AddUsbDevice({"3-1", "1d50", "6018", "ftdi_sio", "ZR-MAX cable", "FLD1", {{"ttyUSB10", 0}}});
  IdSettings settings(c.vendor, c.products);
  platform::SysfsRegistry registry(sysfs.root);
  CEditorContext context;
  CDataExchange exchange{context};
  CPhoneConnection connection(registry, exchange);
  std::u16string port;
  std::int32_t count = -1;
  connection.FindPhonePort(port, count);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeskMachineSearch,
                         ::testing::Values(DeskCase{"build_ids", false, nullptr, nullptr, 1, u"ttyUSB0"},
                                           DeskCase{"build_ids_port_devices", true, nullptr, nullptr, 1, u"ttyUSB0"},
                                           DeskCase{"dual_port_chip_by_setting", false, nullptr, "6010", 2, u""},
                                           DeskCase{"field_adapter_by_setting", false, "1d50", "6018", 1, u"ttyUSB10"},
                                           DeskCase{"bad_settings_keep_the_build_ids", false, "1d5", "6018;6010", 1,
                                                    u"ttyUSB0"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace zr::contactdeck
