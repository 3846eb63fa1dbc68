#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/WriteLog.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/ProgramFolder.h"

#include <gtest/gtest.h>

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
