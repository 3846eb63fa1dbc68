// The channel's log window: opened once, fed by the sender (commands as
// written) and the reader (lines without their CR LF) in the order the line
// saw them, and a whole download against the simulated editor phone.
#include "AtLogWindow.h"
#include "modemlink/ChannelSetup.h"
#include "tests/modemlink/ChannelFixture.h"
#include "tests/support/PortHolderChild.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <thread>

namespace zr::test {
namespace {

using zr::testing::DrainEvents;
using zr::testing::RunEventsUntil;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Runs Qt's events and the owner's messages until `done`.
template <typename Fixture>
bool Until(Fixture& f, const std::function<bool()>& done) {
  return RunEventsUntil([&] {
    f.loop.ProcessPending();
    return done();
  });
}

class AtLogChannel : public ChannelTest {
 public:
  using ChannelTest::loop;
};

TEST_F(AtLogChannel, CreatedTwiceGivesOneWindowThatOutlivesItsClosing) {
  EXPECT_EQ(link->IsShowAtLogDlg(), 0);
  link->CreateAtLogDlg();
  link->CreateAtLogDlg();
  DrainEvents();
  const auto windows = AtLogWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows.front()->isVisible());
  EXPECT_EQ(link->IsShowAtLogDlg(), 1);

  // The user closes it: the object stays, and so does the report.
  windows.front()->close();
  DrainEvents();
  EXPECT_FALSE(windows.front()->isVisible());
  EXPECT_EQ(link->IsShowAtLogDlg(), 1);
  link->CreateAtLogDlg();
  EXPECT_EQ(AtLogWindows().size(), 1u);

  link->CloseAtLogDlg();
  EXPECT_EQ(link->IsShowAtLogDlg(), 0);
  EXPECT_TRUE(AtLogWindows().empty());
}

TEST_F(AtLogChannel, OnlyTheApplicationThreadOpensTheWindow) {
  std::thread other([&] { link->CreateAtLogDlg(); });
  other.join();
  EXPECT_EQ(link->IsShowAtLogDlg(), 0);
  EXPECT_TRUE(AtLogWindows().empty());
}

TEST_F(AtLogChannel, CommandShowsWithItsCrAndReplyWithoutItsLineEnd) {
  Open();
  link->CreateAtLogDlg();
  line->SetResponder([](const std::string&) { return std::vector<std::string>{"\r\nZRMAX_MMI_1.2.4\r\n", "OK\r\n"}; });
  const std::u16string command = link->SendExecutionGgmr();
  ASSERT_EQ(command.back(), u'\r');
  ASSERT_TRUE(Until(*this, [] { return Entries(TheAtLogList()).size() >= 3; }));
  EXPECT_EQ(Entries(TheAtLogList()), (std::vector<std::u16string>{command, u"ZRMAX_MMI_1.2.4", u"OK"}));
}

TEST_F(AtLogChannel, ClosedWindowStopsTheLogButNotTheChannel) {
  Open();
  link->CreateAtLogDlg();
  link->CloseAtLogDlg();
  line->SetResponder([](const std::string&) { return std::vector<std::string>{"ZRMAX_MMI_1.2.4\r\n"}; });
  link->SendExecutionGgmr();
  EXPECT_TRUE(Until(*this, [&] { return link->GetGgmr() == u"ZRMAX_MMI_1.2.4"; }));
  EXPECT_TRUE(AtLogWindows().empty());
}

// The channel against the simulated phone over a pseudo-terminal: commands
// from the sender thread and lines from the reader thread in one list.
class AtLogDownload : public OwnerFixture {
 public:
  using OwnerFixture::loop;

 protected:
  void SetUp() override {
    phone = std::make_unique<sim::EditorPhone>(sim::EditorPhoneOptions{}, sim::AddressBook::Sample());
    transport = std::make_unique<sim::PtyTransport>(sim::TransportOptions{dir.path(), "COM5", 115200, 0}, phone.get());
    std::string error;
    ASSERT_TRUE(transport->Start(error)) << error;
    link = std::make_unique<CModemLink>(
        zr::modemlink::ChannelSetup(owner.Handle(), &clock, platform::SerialOpenerIn(dir.path())));
    ASSERT_EQ(link->OpenPort(u"\\\\.\\COM5"), 1);
  }
  void TearDown() override {
    link.reset();
    if (transport) transport->Stop();
  }

  zr::testing::TempDeviceDir dir;
  std::unique_ptr<sim::EditorPhone> phone;
  std::unique_ptr<sim::PtyTransport> transport;
  std::unique_ptr<CModemLink> link;
};

TEST_F(AtLogDownload, WholeAddressBookAndGroupListLoggedInOrder) {
  link->CreateAtLogDlg();
  const auto book = sim::AddressBook::Sample();
  std::vector<std::u16string> expected;
  const struct {
    std::int32_t kind;
    std::vector<std::string> lines;
  } lists[] = {{MMI_AB_DOWN, book.ContactListLines()}, {MMI_GP_DOWN, book.GroupListLines()}};
  for (const auto& list : lists) {
    // The next list is asked for once the last line of this one is shown.
    expected.push_back(link->SendExecutionMmi(list.kind, u""));
    for (const auto& l : list.lines) expected.push_back(Wide(l));
    ASSERT_TRUE(Until(*this, [&] { return Entries(TheAtLogList()).size() >= expected.size(); }));
  }
  DrainEvents();
  EXPECT_EQ(Entries(TheAtLogList()), expected);
}

// A port that another program holds: the AT log names that program.
TEST_F(AtLogDownload, PortHeldByAnotherProcessIsNamedInTheLog) {
  link.reset();
  const zr::testing::ScopedEnvironment devices("ZR_DEVICE_DIR", dir.path());
  const zr::testing::PortHolderChild holder(dir.path() + "/COM5", "zr-port-holder");
  ASSERT_TRUE(holder.Holding());
  CModemLink other(zr::modemlink::ChannelSetup(owner.Handle(), &clock, platform::SerialOpenerIn(dir.path())));
  other.CreateAtLogDlg();
  EXPECT_EQ(other.OpenPort(u"\\\\.\\COM5"), 0);
  EXPECT_EQ(other.GetLastOpenError(), platform::kErrorAccessDenied);
  ASSERT_TRUE(Until(*this, [&] { return Entries(TheAtLogList()).size() == 1; }));
  const std::u16string entry = Entries(TheAtLogList()).front();
  EXPECT_EQ(entry.rfind(Wide(dir.path() + "/COM5 is in use by "), 0), 0u);
  EXPECT_NE(entry.find(Wide("zr-port-holder (pid " + std::to_string(holder.Pid()) + ")")), std::u16string::npos);
}

}  // namespace
}  // namespace zr::test
