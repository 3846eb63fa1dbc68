// The channel against the simulated phone over a real pseudo-terminal: the
// library's threads, the serial layer and the phone's answers together.
#include "ChannelFixture.h"
#include "modemlink/ChannelSetup.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

namespace zr::test {
namespace {

using std::chrono::milliseconds;

class SimulatedPhone : public OwnerFixture {
 protected:
  void Start(sim::EditorPhoneOptions options = {}, std::size_t splitPieces = 0) {
    phone = std::make_unique<sim::EditorPhone>(std::move(options), sim::AddressBook::Sample());
    if (splitPieces) phone->SplitAnswers(splitPieces, milliseconds(5));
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

  // Pumps notifications until one of `kind` says the list ended.
  std::vector<std::u16string> Download(std::int32_t mmiKind, int kind, std::u16string_view end) {
    link->SendExecutionMmi(mmiKind, u"");
    std::vector<std::u16string> lines;
    std::size_t seen = 0;
    const bool done = Eventually([&] {
      const auto all = owner.MessagesOf(WM_AT_RESPONSE);
      for (; seen < all.size(); ++seen)
        if (static_cast<int>(all[seen].wParam) == kind) lines.push_back(link->GetAddrBookData());
      return !lines.empty() && lines.back() == end;
    });
    EXPECT_TRUE(done);
    return lines;
  }
  static std::vector<std::u16string> Wide(const std::vector<std::string>& lines) {
    std::vector<std::u16string> out;
    for (const auto& l : lines) out.emplace_back(l.begin(), l.end());
    return out;
  }

  zr::testing::TempDeviceDir dir;
  std::unique_ptr<sim::EditorPhone> phone;
  std::unique_ptr<sim::PtyTransport> transport;
  std::unique_ptr<CModemLink> link;
};

class Downloads : public SimulatedPhone, public ::testing::WithParamInterface<std::size_t> {};

// Whole lists arrive, also when every answer comes in small pieces.
TEST_P(Downloads, WholeAddressBookAndGroupList) {
  Start({}, GetParam());
  const auto book = sim::AddressBook::Sample();
  EXPECT_EQ(Download(MMI_AB_DOWN, EXECUTION_AT_MMI_AB_DOWN, u"end-c"), Wide(book.ContactListLines()));
  EXPECT_EQ(Download(MMI_GP_DOWN, EXECUTION_AT_MMI_GP_DOWN, u"end-g"), Wide(book.GroupListLines()));
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, Downloads, ::testing::Values(0u, 1u, 7u));

TEST_F(SimulatedPhone, VersionsAndNetworkOff) {
  sim::EditorPhoneOptions options;
  options.firmware = "ZRM_v1.3_JP_KQ build 7";
  Start(options);
  link->SendExecutionSysVer();
  ASSERT_TRUE(Eventually([&] { return !Responses().empty(); }));
  EXPECT_EQ(link->GetSYSVer(), u"ZRM_v1.3_JP_KQ build 7");
  link->SendSetNetworkOff();
  ASSERT_TRUE(Eventually([&] { return Responses().size() == 2; }));
  EXPECT_EQ(Responses().back(), Response(SET_NETWORK_OFF, RESULT_OK));
}

TEST_F(SimulatedPhone, UploadIsAcknowledgedAndStoredOneRecordRefused) {
  sim::EditorPhoneOptions options;
  options.nakRecord = 2;
  Start(options);
  const std::u16string records[] = {u"start-c,1", u"1,\"0041\",\"\",0,0312345678,,,,,,",
                                    u"1,\"0041\",\"\",0,0312345678,,,,,,", u"end-c,"};
  for (const auto& r : records) link->SendExecutionMmi(MMI_AB_UP, r);
  ASSERT_TRUE(Eventually([&] { return Responses().size() == 4; }));
  EXPECT_EQ(Responses(), (std::vector<Response>{{16, 1}, {16, 2}, {16, 1}, {16, 1}}));
  link.reset();
  transport->Stop();
  // The row keeps the group of the contact it replaced.
  EXPECT_EQ(phone->Book().contacts, std::vector<std::string>{"\"0041\",\"\",0,0312345678,,,,,,1"});
}

// The phone took a record but its answer came out as "ERROR": the editor
// sends the record again, and the phone keeps it once, in its own entry.
TEST_F(SimulatedPhone, ARecordSentAgainAfterAGarbledAnswerIsStoredOnce) {
  Start();
  const std::u16string records[] = {u"start-c,2", u"1,\"0041\",\"\",0,0312345678,,,,,,",
                                    u"1,\"0041\",\"\",0,0312345678,,,,,,", u"2,\"0042\",\"\",0,0312345678,,,,,,",
                                    u"end-c,"};
  for (std::size_t i = 0; i < std::size(records); ++i) {
    if (i == 1) phone->SetNextFault(sim::AnswerFault::kError);
    link->SendExecutionMmi(MMI_AB_UP, records[i]);
    ASSERT_TRUE(Eventually([&] { return Responses().size() == i + 1; }));
  }
  EXPECT_EQ(Responses(), (std::vector<Response>{{16, 1}, {16, 2}, {16, 1}, {16, 1}, {16, 1}}));
  link.reset();
  transport->Stop();
  ASSERT_EQ(phone->Book().contacts.size(), 2u);
  EXPECT_EQ(phone->Book().contacts[0].substr(0, 6), "\"0041\"");
  EXPECT_EQ(phone->Book().contacts[1].substr(0, 6), "\"0042\"");
}

TEST_F(SimulatedPhone, ResetMakesThePortVanishAndComeBack) {
  sim::EditorPhoneOptions options;
  options.resetDelay = milliseconds(300);
  Start(options);
  link->SendExecutionMmi(MMI_SYS_RESET, u"");
  ASSERT_TRUE(Eventually([&] { return !Responses().empty(); }));
  EXPECT_EQ(Responses().front(), Response(AT_RESPONSE_OTHER, 0));
  ASSERT_TRUE(Eventually([&] { return transport->Connections() == 2; }));
  link.reset();  // the old channel goes cleanly; a new one talks to the phone
  link = std::make_unique<CModemLink>(
      zr::modemlink::ChannelSetup(owner.Handle(), &clock, platform::SerialOpenerIn(dir.path())));
  ASSERT_TRUE(Eventually([&] { return link->OpenPort(u"\\\\.\\COM5") == 1; }));
  link->SendExecutionGgmr();
  ASSERT_TRUE(Eventually([&] { return link->GetGgmr() == u"ZRMAX_MMI_1.2.4"; }));
}

// A second channel on the phone's port, or one on a port that is not there,
// tells its caller why it could not open; the channel holding the port goes
// on working.
TEST_F(SimulatedPhone, FailedOpenTellsTheCallerWhy) {
  Start();
  const struct {
    std::u16string path;
    std::uint32_t error;
  } cases[] = {
      {u"\\\\.\\COM6", platform::kErrorFileNotFound},
      {u"\\\\.\\COM5", platform::kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    CModemLink other(zr::modemlink::ChannelSetup(owner.Handle(), &clock, platform::SerialOpenerIn(dir.path())));
    EXPECT_EQ(other.OpenPort(c.path), 0) << Narrow(c.path);
    EXPECT_EQ(other.GetLastOpenError(), c.error) << Narrow(c.path);
  }
  link->SendExecutionGgmr();
  EXPECT_TRUE(Eventually([&] { return link->GetGgmr() == u"ZRMAX_MMI_1.2.4"; }));
}

TEST_F(SimulatedPhone, UnansweredCommandTimesOut) {
  sim::EditorPhoneOptions options;
  options.noAnswer = "AT+SYSVer";
  Start(options);
  link->SendExecutionSysVer();
  ASSERT_TRUE(Eventually([&] { return clock.Active() > 0; }));
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(Eventually([&] { return !Responses().empty(); }));
  EXPECT_EQ(Responses(), (std::vector<Response>{{AT_RESPONSE_TIMEOUT, 0}}));
}

}  // namespace
}  // namespace zr::test
