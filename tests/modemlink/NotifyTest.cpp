// The listener interface: a channel built with an IModemLinkNotify reports
// the same pairs a window gets, but only on the thread that calls
// DispatchNotifications, and wakes that thread through OnAtResponseQueued.
#include "ChannelFixture.h"
#include "modemlink/ChannelSetup.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <atomic>
#include <mutex>

namespace zr::test {
namespace {

using std::chrono::milliseconds;

// Records what it is told and on which thread.
class RecordingListener final : public IModemLinkNotify {
 public:
  void OnAtResponse(std::int32_t kind, std::int32_t result) override {
    std::lock_guard lock(mutex_);
    responses_.emplace_back(kind, result);
    responseThreads_.push_back(std::this_thread::get_id());
    if (onResponse) onResponse(kind, result);
  }
  void OnAtResponseQueued() override {
    std::lock_guard lock(mutex_);
    queuedThreads_.push_back(std::this_thread::get_id());
  }

  std::vector<Response> Responses() const {
    std::lock_guard lock(mutex_);
    return responses_;
  }
  std::vector<std::thread::id> ResponseThreads() const {
    std::lock_guard lock(mutex_);
    return responseThreads_;
  }
  std::vector<std::thread::id> QueuedThreads() const {
    std::lock_guard lock(mutex_);
    return queuedThreads_;
  }

  // Runs inside OnAtResponse, as a program's handler would.
  std::function<void(std::int32_t, std::int32_t)> onResponse;

 private:
  mutable std::mutex mutex_;
  std::vector<Response> responses_;
  std::vector<std::thread::id> responseThreads_;
  std::vector<std::thread::id> queuedThreads_;
};

class ListenerChannel : public OwnerFixture {
 protected:
  ListenerChannel()
      : link(std::make_unique<CModemLink>(zr::modemlink::ChannelSetup(
            &listener, &clock, [this](std::u16string_view, std::uint32_t&) { return line->OpenDevice(line); }))) {}
  ~ListenerChannel() override { link.reset(); }

  // Judges received lines as the reader thread would, after `command` was
  // written (the port stays closed, so nothing reaches a line).
  static void Feed(CModemLink& channel, const std::u16string& command, const std::string& bytes) {
    channel.SendDataToModem(command);
    channel.CollectRcvData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()));
  }

  RecordingListener listener;
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  std::unique_ptr<CModemLink> link;
};

// What the phone says after each command, and the pairs it must give.
struct Exchange {
  std::u16string command;
  std::string received;
};

const std::vector<Exchange> kExchanges = {
    {u"AT+SYSVer\r", "\r\nOK+SYSVer:ZRM_v1.2.4\r\n"},
    {u"AT+SYSVer\r", "ERROR\r\n"},
    {u"AT+GGMR\r", "+GGMR: 2.0\r\nOK\r\n"},
    {u"AT+MMI=\"CONTACT_LIST_DOWN\"\r\"\r", "start-c,1\r\n\"0041\",\"\",0,1,,,,,,0\r\nend-c\r\n"},
    {u"AT+MMI=\"C_UP,start-c,1\r\"\r", "ACK\r\nNAK\r\n"},
    {u"AT+PWR=0\r", "+CGEV: ME DETACH\r\nOK\r\n"},
    {u"AT+COPS=0\r", "OK\r\n"},
};

// A listener learns exactly what an owner window learns, in the same order,
// and nothing before the program asks for it.
TEST_F(ListenerChannel, ListenerGetsTheWindowsPairsOnlyWhenDispatched) {
  CModemLink windowed(zr::modemlink::ChannelSetup(owner.Handle(), &clock));
  windowed.SetNetworkFeedbackFlag(1);  // lets the replies to "AT+PWR=0" through
  link->SetNetworkFeedbackFlag(1);
  for (const Exchange& e : kExchanges) {
    Feed(windowed, e.command, e.received);
    Feed(*link, e.command, e.received);
  }
  const auto expected = Responses();
  ASSERT_EQ(expected.size(), 11u);
  EXPECT_TRUE(listener.Responses().empty());
  EXPECT_EQ(listener.QueuedThreads().size(), expected.size());

  EXPECT_EQ(link->DispatchNotifications(0), expected.size());
  EXPECT_EQ(listener.Responses(), expected);
  EXPECT_EQ(link->DispatchNotifications(0), 0u);
  EXPECT_EQ(windowed.DispatchNotifications(0), 0u);
}

// The sender's time-out is reported like any reply.
TEST_F(ListenerChannel, UnansweredCommandTimesOutToTheListener) {
  ASSERT_EQ(link->OpenPort(u"\\\\.\\COM7"), 1);
  link->SendExecutionSysVer();
  ASSERT_TRUE(Eventually([&] { return clock.Active() == 1; }));
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(Eventually([&] { return !listener.QueuedThreads().empty(); }));
  EXPECT_EQ(link->DispatchNotifications(0), 1u);
  EXPECT_EQ(listener.Responses(), (std::vector<Response>{{AT_RESPONSE_TIMEOUT, 0}}));
}

// The queue wakes the program from the channel's thread; the pairs arrive
// on the thread that dispatches them, with the stored reply ready to read.
TEST_F(ListenerChannel, DispatchRunsOnTheCallersThreadAndWaitsForANotification) {
  std::u16string version;
  listener.onResponse = [&](std::int32_t kind, std::int32_t result) {
    if (kind == EXECUTION_AT_SYSVER && result == RESULT_SYSVER) version = link->GetSYSVer();
  };
  line->SetResponder([](const std::string& written) {
    return written == "AT+SYSVer\r" ? std::vector<std::string>{"\r\nOK+SYSVer:ZRM_v1.2.4\r\n"}
                                    : std::vector<std::string>{};
  });
  ASSERT_EQ(link->OpenPort(u"\\\\.\\COM7"), 1);

  std::atomic<std::uint32_t> handed{0};
  std::thread::id dispatcher;
  std::thread program([&] {
    dispatcher = std::this_thread::get_id();
    // Virtual time stands still: only the reply can end this wait.
    handed = link->DispatchNotifications(60000);
  });
  ASSERT_TRUE(Eventually([&] { return clock.Active() == 1; }));
  link->SendExecutionSysVer();
  program.join();

  EXPECT_EQ(handed.load(), 1u);
  EXPECT_EQ(listener.Responses(), (std::vector<Response>{{EXECUTION_AT_SYSVER, RESULT_SYSVER}}));
  EXPECT_EQ(listener.ResponseThreads(), std::vector<std::thread::id>{dispatcher});
  EXPECT_EQ(version, u"ZRM_v1.2.4");
  const auto queued = listener.QueuedThreads();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0], dispatcher);
  EXPECT_NE(queued[0], std::this_thread::get_id());
}

// With nothing to report the wait ends at its time-out, and a channel
// without a listener neither waits nor fails.
TEST_F(ListenerChannel, DispatchWithoutNotificationsEndsAtItsTimeOut) {
  std::atomic<bool> done{false};
  std::thread program([&] {
    EXPECT_EQ(link->DispatchNotifications(500), 0u);
    done = true;
  });
  ASSERT_TRUE(Eventually([&] { return clock.Active() == 1; }));
  clock.Advance(milliseconds(499));
  EXPECT_FALSE(done.load());
  clock.Advance(milliseconds(1));
  program.join();
  EXPECT_TRUE(done.load());

  CModemLink silent(zr::modemlink::ChannelSetup(static_cast<IModemLinkNotify*>(nullptr), &clock, {}));
  Feed(silent, u"AT+SYSVer\r", "OK+SYSVer:x\r\n");
  EXPECT_EQ(silent.DispatchNotifications(60000), 0u);
  EXPECT_EQ(silent.GetSYSVer(), u"x");
}

// The phone as an outside program meets it: the version and a full address
// book, through the listener alone.
TEST(ListenerOnSimulatedPhone, VersionAndFullAddressBook) {
  zr::testing::TempDeviceDir dir;
  sim::AddressBook book = sim::AddressBook::Sample();
  while (book.contacts.size() < sim::AddressBook::kMaxContacts) book.contacts.push_back(book.contacts.back());
  sim::EditorPhoneOptions options;
  options.firmware = "ZRM_v1.2.4_JP_KQ 2024";
  sim::EditorPhone phone(options, book);
  sim::PtyTransport transport(sim::TransportOptions{dir.path(), "COM5", 115200, 0}, &phone);
  std::string error;
  ASSERT_TRUE(transport.Start(error)) << error;

  RecordingListener listener;
  CModemLink link(zr::modemlink::ChannelSetup(&listener, nullptr, platform::SerialOpenerIn(dir.path())));
  std::u16string version;
  std::vector<std::u16string> lines;
  listener.onResponse = [&](std::int32_t kind, std::int32_t result) {
    if (kind == EXECUTION_AT_SYSVER && result == RESULT_SYSVER) version = link.GetSYSVer();
    if (kind == EXECUTION_AT_MMI_AB_DOWN && result == RESULT_AB_DATA) lines.push_back(link.GetAddrBookData());
  };
  ASSERT_EQ(link.OpenPort(u"\\\\.\\COM5"), 1);
  link.SendExecutionSysVer();
  link.SendExecutionMmi(MMI_AB_DOWN, u"");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((lines.empty() || lines.back() != u"end-c") && std::chrono::steady_clock::now() < until)
    link.DispatchNotifications(100);
  link.ClosePort();
  transport.Stop();

  EXPECT_EQ(version, u"ZRM_v1.2.4_JP_KQ 2024");
  ASSERT_EQ(lines.size(), sim::AddressBook::kMaxContacts + 2);
  EXPECT_EQ(lines.front(), u"start-c,255");
  EXPECT_EQ(lines.back(), u"end-c");
}

}  // namespace
}  // namespace zr::test
