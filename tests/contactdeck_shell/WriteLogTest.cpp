#include "contactdeck/base/Paths.h"
#include "contactdeck/base/WriteLog.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/ProgramFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zr::contactdeck {
namespace {

class DebugOutputCapture {
 public:
  DebugOutputCapture() {
    platform::SetDebugOutputSink([this](std::u16string_view line) { lines.emplace_back(line); });
  }
  ~DebugOutputCapture() { platform::SetDebugOutputSink({}); }
  std::vector<std::u16string> lines;
};

// The line's first 26 characters with every digit shown as '9'.
std::u16string PrefixShape(const std::u16string& line) {
  std::u16string shape = line.substr(0, 26);
  for (auto& c : shape)
    if (c >= u'0' && c <= u'9') c = u'9';
  return shape;
}

TEST(WriteLogTest, PrefixPadsEveryFieldToItsWidth) {
  EXPECT_EQ(FormatLogPrefix({2019, 3, 5, 14, 7, 9, 42}), u"[2019-03-05 14:07:09.042] ");
  EXPECT_EQ(FormatLogPrefix({2026, 12, 31, 0, 0, 0, 7}), u"[2026-12-31 00:00:00.007] ");
}

TEST(WriteLogTest, SendsPrefixAndMessageUnchangedInOneLine) {
  DebugOutputCapture capture;
  WriteLog(u"## OnTimer()");
  WriteLog(u"## res(): 0\n");
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_EQ(PrefixShape(capture.lines[0]), u"[9999-99-99 99:99:99.999] ");
  EXPECT_EQ(capture.lines[0].substr(26), u"## OnTimer()");
  // A message's own line feed is kept and none is added.
  EXPECT_EQ(capture.lines[1].substr(26), u"## res(): 0\n");
}

// With ZR_DEBUG_OUTPUT naming a file, each call shows as a line of its own,
// as a debugger would show it: a line break is added only where the message
// has none. The target is read once per process, so the writes run in a
// fresh child process that finds the file through its inherited environment.
TEST(WriteLogTest, TraceFileHasOneLinePerCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr char kHandoff[] = "ZR_WRITELOG_TEST_FILE";
  const char* inherited = std::getenv(kHandoff);
  const std::string path =
      inherited ? inherited : ::testing::TempDir() + "zr-trace-" + std::to_string(::getpid()) + ".log";
  ::setenv(kHandoff, path.c_str(), 1);
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        ::setenv("ZR_DEBUG_OUTPUT", path.c_str(), 1);
        WriteLog(u"## OnTimer()");
        WriteLog(u"## res(): 0\n");
        WriteLog(u"## two\nlines");
        WriteLog(u"");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kHandoff);

  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  for (auto& c : text)
    if (c >= '0' && c <= '9') c = '9';
  const std::string prefix = "[9999-99-99 99:99:99.999] ";
  EXPECT_EQ(text, prefix + "## OnTimer()\n" + prefix + "## res(): 9\n" + prefix + "## two\nlines\n" + prefix + "\n");
}

TEST(WriteLogTest, LocalTimeFieldsAreInRange) {
  const LogTime now = LocalLogTime();
  EXPECT_GE(now.year, 2000);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(ProgramFolderTest, NamesTheRunningExecutable) {
  const std::string exe = platform::ProgramFilePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(platform::ProgramFolderPath() + "/" + platform::ProgramBaseName(), exe);
  EXPECT_EQ(platform::ProgramBaseName(), "contactdeck_shell_test");
  EXPECT_EQ(GetSettingsFilePath(), platform::ProgramFolderPath() + "/contactdeck_shell_test.ini");
}

}  // namespace
}  // namespace zr::contactdeck
