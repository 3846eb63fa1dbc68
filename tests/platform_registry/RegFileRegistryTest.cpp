/*
 * Drives a registry that is backed by a .reg text file on disk. The fixture tests write a file
 * into a private temporary folder, open keys through one registry object and look at the values,
 * at Problems() and at ParseCount(). Between openings the file is rewritten, replaced or removed,
 * because an opening has to reflect the file as it is at that moment while avoiding needless
 * parsing. MapFile and MappedPort cut this down to one port name going in and one coming out. The
 * last test selects the file through ZR_REGISTRY instead.
 */
#include "platform/registry/RegFileRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace zr::platform {
namespace {

class RegFileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-reg-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and dir takes the finished name.
    dir = ::mkdtemp(pattern.data());
    file = (dir / "machine.reg").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary that closes at the end of the statement, so the whole text is in the
  // file before the next opening. An existing file is truncated and rewritten in place.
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
  // The problem from the failed opening above is gone: a good opening leaves an empty list.
  EXPECT_TRUE(registry.Problems().empty());

  // Rewritten while the first key is held: the held key keeps its snapshot.
  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"b\"=\"COM6\"\n");
  RegistryKey fresh;
  ASSERT_EQ(registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", fresh), kErrorSuccess);
  std::u16string text;
  EXPECT_EQ(key.QueryString(u"a", text), kErrorSuccess);
  // The rewrite renamed the value from a to b. The held key still finds a and the fresh one does
  // not, so the two work on separate contents.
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
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // message starts with the file name and line number.
  EXPECT_EQ(registry.Problems()[0].rfind(file + ": line 3:", 0), 0u) << registry.Problems()[0];
}

TEST_F(RegFileRegistryTest, OversizedFileIsRefused) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "REGEDIT4\n";
    // Writing one byte at offset limit + 1 gives a file of limit + 2 bytes without writing the
    // gap. The inner scope closes the stream before the registry looks at the file.
    out.seekp(static_cast<std::streamoff>(kMaxRegFileBytes) + 1);
    out << "x";
  }
  RegFileRegistry registry(file);
  RegistryKey key;
  EXPECT_EQ(registry.OpenKey(u"HARDWARE", key), kErrorFileNotFound);
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_NE(registry.Problems()[0].find("too large"), std::string::npos);
}

std::string MapFile(const char* port) {
  return std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"a\"=\"") + port + "\"\n";
}

// Opens the key anew on each call, so each call makes the registry look at the file again. The
// texts in parentheses tell a missing key from a missing value.
std::u16string MappedPort(RegFileRegistry& registry) {
  RegistryKey key;
  std::u16string port;
  if (registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key) != kErrorSuccess) return u"(no key)";
  if (key.QueryString(u"a", port) != kErrorSuccess) return u"(no value)";
  return port;
}

TEST_F(RegFileRegistryTest, UnchangedFileIsParsedOnce) {
  WriteFile(MapFile("COM5"));
  // A file that has settled is known by its identity and times alone.
  RegFileRegistry settled(file, std::chrono::nanoseconds(0));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(MappedPort(settled), u"COM5");
  EXPECT_EQ(settled.ParseCount(), 1u);

  // A file changed a moment ago is compared by its bytes; rewriting the
  // same bytes does not make it parse again.
  RegFileRegistry fresh(file);
  EXPECT_EQ(MappedPort(fresh), u"COM5");
  WriteFile(MapFile("COM5"));
  EXPECT_EQ(MappedPort(fresh), u"COM5");
  EXPECT_EQ(fresh.ParseCount(), 1u);
}

TEST_F(RegFileRegistryTest, RewritesWithinOneTimeStampAreSeen) {
  RegFileRegistry registry(file);
  // In place, same size, modification time put back: only the bytes differ.
  WriteFile(MapFile("COM5"));
  // Taken before the rewrite, so that both times can be put back afterwards to the nanosecond.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(MappedPort(registry), u"COM5");
  WriteFile(MapFile("COM6"));
  // utimensat expects the access time first and the modification time second.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(MappedPort(registry), u"COM6");

  // Replaced atomically twice in a row, as the simulator does: the second
  // new file may even get the first one's inode number back.
  for (const char* port : {"COM7", "COM8", "COM7"}) {
    const std::string temp = file + ".tmp";
    std::ofstream(temp, std::ios::binary) << MapFile(port);
    // The temporary file is already closed here, so the rename puts a complete file in place of
    // the old one.
    ASSERT_EQ(std::rename(temp.c_str(), file.c_str()), 0);
    // The names are four plain ASCII characters, so the range port to port + 4 widens to UTF-16
    // one character at a time.
    EXPECT_EQ(MappedPort(registry), std::u16string(port, port + 4));
  }
  // One parse for each change of content: COM5, COM6, COM7, COM8 and COM7 again. The last one
  // counts although that text was parsed before.
  EXPECT_EQ(registry.ParseCount(), 5u);
}

TEST_F(RegFileRegistryTest, FileThatVanishesIsNoLongerServed) {
  WriteFile(MapFile("COM5"));
  RegFileRegistry registry(file, std::chrono::nanoseconds(0));
  EXPECT_EQ(MappedPort(registry), u"COM5");
  std::filesystem::remove(file);
  EXPECT_EQ(MappedPort(registry), u"(no key)");
  ASSERT_EQ(registry.Problems().size(), 1u);
  EXPECT_NE(registry.Problems()[0].find("cannot read registry file"), std::string::npos);
  // The same bytes as before the removal: the file must be served again and the problem cleared.
  WriteFile(MapFile("COM5"));
  EXPECT_EQ(MappedPort(registry), u"COM5");
  EXPECT_TRUE(registry.Problems().empty());
}

TEST(LocalMachineRegistry, ChoosesTheFileWhenZrRegistryIsSet) {
  ::setenv("ZR_REGISTRY", "/nonexistent/zr-test.reg", 1);
  auto registry = OpenLocalMachineRegistry();
  RegistryKey key;
  EXPECT_EQ(registry->OpenKey(u"HARDWARE", key), kErrorFileNotFound);
  ASSERT_FALSE(registry->Problems().empty());
  // The file does not exist, so finding its path in the problem text proves that the variable
  // chose it.
  EXPECT_NE(registry->Problems()[0].find("/nonexistent/zr-test.reg"), std::string::npos);
  ::unsetenv("ZR_REGISTRY");
}

}  // namespace
}  // namespace zr::platform
