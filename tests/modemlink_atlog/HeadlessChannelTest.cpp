// A program that never opens the log window needs no display: with no
// display named at all, the channel loads and runs, and asking for the
// window creates nothing and starts no Qt application.
#include "tests/modemlink/ChannelFixture.h"

#include <QCoreApplication>

#include <cstdlib>

namespace zr::test {
namespace {

class HeadlessChannel : public ChannelTest {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  }
};

TEST_F(HeadlessChannel, RunsAndRefusesTheWindowCleanly) {
  Open();
  link->CreateAtLogDlg();
  EXPECT_EQ(link->IsShowAtLogDlg(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);

  line->SetResponder([](const std::string&) { return std::vector<std::string>{"ZRMAX_MMI_1.2.4\r\n"}; });
  link->SendExecutionGgmr();
  EXPECT_TRUE(Eventually([&] { return link->GetGgmr() == u"ZRMAX_MMI_1.2.4"; }));
  link->CloseAtLogDlg();
  EXPECT_EQ(link->IsShowAtLogDlg(), 0);
}

}  // namespace
}  // namespace zr::test
