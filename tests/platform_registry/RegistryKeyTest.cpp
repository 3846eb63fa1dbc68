/*
 * Checks key handles on a hive parsed from a literal text, with no file involved. The tests open
 * keys by path through OpenKeyInHive, then enumerate and query them and compare the Windows error
 * codes, including those for a wrong type, an index past the end and a handle that is not open.
 */
#include "platform/registry/RegFileParser.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

namespace zr::platform {
namespace {

class RegistryKeyTest : public ::testing::Test {
 protected:
  // In the value, four backslashes in the source are two in the .reg text and one after parsing.
  // The fixture is built anew for each test, so a test may drop the hive without harming the
  // others.
  RegFileContent content = ParseRegFile(
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Enum]\n"
      "\"0\"=\"FTDIBUS\\\\VID_0403+PID_6001+A\\\\0000\"\n"
      "\"Count\"=dword:00000001\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Zeta]\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Alpha]\n");
};

TEST_F(RegistryKeyTest, EnumeratesInIndexOrderUntilNoMoreItems) {
  RegistryKey svc;
  // The path differs from the stored one in letter case; lookups ignore case.
  ASSERT_EQ(OpenKeyInHive(content.hive, u"system\\currentcontrolset\\services\\SVC", svc), kErrorSuccess);
  std::u16string name;
  ASSERT_EQ(svc.EnumKey(0, name), kErrorSuccess);
  EXPECT_EQ(name, u"Enum");
  ASSERT_EQ(svc.EnumKey(1, name), kErrorSuccess);
  EXPECT_EQ(name, u"Zeta");  // file order, not sorted
  ASSERT_EQ(svc.EnumKey(2, name), kErrorSuccess);
  EXPECT_EQ(svc.EnumKey(3, name), kErrorNoMoreItems);

  RegistryKey enumKey;
  ASSERT_EQ(svc.OpenSubKey(u"ENUM", enumKey), kErrorSuccess);
  // Starting at 9 shows that the 0 subkeys below were really written by QueryInfo.
  std::uint32_t subkeys = 9, values = 9;
  ASSERT_EQ(enumKey.QueryInfo(subkeys, values), kErrorSuccess);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 2u);
  RegValue v;
  ASSERT_EQ(enumKey.EnumValue(0, v), kErrorSuccess);
  EXPECT_EQ(v.text, u"FTDIBUS\\VID_0403+PID_6001+A\\0000");
  // The two values have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(enumKey.EnumValue(2, v), kErrorNoMoreItems);
}

TEST_F(RegistryKeyTest, QueriesCheckPresenceAndType) {
  RegistryKey key;
  ASSERT_EQ(OpenKeyInHive(content.hive, u"SYSTEM\\CurrentControlSet\\Services\\Svc\\Enum", key), kErrorSuccess);
  std::u16string text;
  std::uint32_t number = 0;
  EXPECT_EQ(key.QueryDword(u"count", number), kErrorSuccess);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(key.QueryString(u"Count", text), kErrorUnsupportedType);
  EXPECT_EQ(key.QueryDword(u"0", number), kErrorUnsupportedType);
  EXPECT_EQ(key.QueryString(u"Missing", text), kErrorFileNotFound);
  // key still holds Enum here. A failed opening must also leave it closed, which is why the calls
  // below report an invalid handle.
  EXPECT_EQ(OpenKeyInHive(content.hive, u"SYSTEM\\Nope", key), kErrorFileNotFound);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.QueryString(u"0", text), kErrorInvalidHandle);
  EXPECT_EQ(key.EnumKey(0, text), kErrorInvalidHandle);
}

TEST_F(RegistryKeyTest, KeyOutlivesTheRegistryThatOpenedIt) {
  RegistryKey key;
  {
    auto hive = content.hive;
    ASSERT_EQ(OpenKeyInHive(hive, u"SYSTEM\\CurrentControlSet\\Services\\Svc\\Enum", key), kErrorSuccess);
    // With the fixture's reference gone and the local copy ending with the scope, the key's own
    // share has to keep the data alive.
    content.hive.reset();
  }
  RegValue v;
  EXPECT_EQ(key.EnumValue(1, v), kErrorSuccess);
  EXPECT_EQ(v.name, u"Count");
}

}  // namespace
}  // namespace zr::platform
