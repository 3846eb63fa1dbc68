#include "platform/registry/RegFileRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zr::platform {
namespace {

class RegFileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-reg-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    file = (dir / "machine.reg").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void WriteFile(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

  std::filesystem::path dir;
  std::string file;
};

TEST_F(RegFileRegistryTest, SeesTheFileAsItIsWhenAKeyIsOpened) {
  RegFileRegistry registry(file);
  RegistryKey key;
  EXPECT_EQ(registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key), kErrorFileNotFound);
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_NE(registry.Problems()[0].find("cannot read registry file"), std::string::npos);

  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"a\"=\"COM5\"\n");
  ASSERT_EQ(registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key), kErrorSuccess);
  EXPECT_TRUE(registry.Problems().empty());

  // Rewritten while the first key is held: the held key keeps its snapshot.
  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"b\"=\"COM6\"\n");
  RegistryKey fresh;
  ASSERT_EQ(registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", fresh), kErrorSuccess);
  std::u16string text;
  EXPECT_EQ(key.QueryString(u"a", text), kErrorSuccess);
  EXPECT_EQ(fresh.QueryString(u"a", text), kErrorFileNotFound);
  EXPECT_EQ(fresh.QueryString(u"b", text), kErrorSuccess);
  EXPECT_EQ(text, u"COM6");
}

TEST_F(RegFileRegistryTest, BrokenFileGivesProblemsWithTheFileName) {
  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\n");
  RegFileRegistry registry(file);
  RegistryKey key;
  EXPECT_EQ(registry.OpenKey(u"A", key), kErrorSuccess);
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_EQ(registry.Problems()[0].rfind(file + ": line 3:", 0), 0u) << registry.Problems()[0];
}

TEST_F(RegFileRegistryTest, OversizedFileIsRefused) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "REGEDIT4\n";
    out.seekp(static_cast<std::streamoff>(kMaxRegFileBytes) + 1);
    out << "x";
  }
  RegFileRegistry registry(file);
  RegistryKey key;
  EXPECT_EQ(registry.OpenKey(u"HARDWARE", key), kErrorFileNotFound);
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_NE(registry.Problems()[0].find("too large"), std::string::npos);
}

TEST(LocalMachineRegistry, ChoosesTheFileWhenZrRegistryIsSet) {
  ::setenv("ZR_REGISTRY", "/nonexistent/zr-test.reg", 1);
  auto registry = OpenLocalMachineRegistry();
  RegistryKey key;
  EXPECT_EQ(registry->OpenKey(u"HARDWARE", key), kErrorFileNotFound);
  ASSERT_FALSE(registry->Problems().empty());
  EXPECT_NE(registry->Problems()[0].find("/nonexistent/zr-test.reg"), std::string::npos);
  ::unsetenv("ZR_REGISTRY");
}

}  // namespace
}  // namespace zr::platform
