// The store behind the tickets of WM_DEVICECHANGE.

#include "platform/devicewatch/DeviceChangeTickets.h"
#include "platform/messages/MessageRecorder.h"

#include <gtest/gtest.h>

using namespace zr::platform;
using zr::msg::MessageLoop;
using zr::msg::MessageRecorder;

namespace {

DeviceChange Port(zr::msg::WPARAM event, std::u16string name) { return {event, DBT_DEVTYP_PORT, std::move(name)}; }

TEST(DeviceChangeTickets, PostsEachChangeWithItsEventAndATicketThatTakesItOnce) {
  MessageLoop loop;
  MessageRecorder window(loop);
  DeviceChangeTickets tickets;
  ASSERT_TRUE(tickets.Post(window.Handle(), Port(DBT_DEVICEARRIVAL, u"COM7")));
  ASSERT_TRUE(tickets.Post(window.Handle(), Port(DBT_DEVICEREMOVECOMPLETE, u"COM8")));
  // Post only queues a message; the recorder sees nothing until the loop is run here.
  loop.ProcessPending();
  const auto messages = window.MessagesOf(WM_DEVICECHANGE);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].wParam, DBT_DEVICEARRIVAL);
  EXPECT_EQ(messages[1].wParam, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_NE(messages[0].lParam, messages[1].lParam);

  // The changes are taken in the reverse of their posting order, so Take has to find each one by
  // its ticket and not by its place in a queue.
  const auto second = tickets.Take(messages[1].lParam);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, u"COM8");
  EXPECT_EQ(second->event, DBT_DEVICEREMOVECOMPLETE);
  const auto first = tickets.Take(messages[0].lParam);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, u"COM7");
  // Pending counts changes posted but not yet taken: two after the posts, one after the first
  // Take, none now.
  EXPECT_EQ(tickets.Pending(), 0u);
}

TEST(DeviceChangeTickets, WrongOrUsedTicketsGiveNothingAndLeaveOthersAlone) {
  MessageLoop loop;
  MessageRecorder window(loop);
  DeviceChangeTickets tickets;
  ASSERT_TRUE(tickets.Post(window.Handle(), Port(DBT_DEVICEARRIVAL, u"COM7")));
  ASSERT_TRUE(tickets.Post(window.Handle(), Port(DBT_DEVICEARRIVAL, u"COM9")));
  loop.ProcessPending();
  const auto messages = window.MessagesOf(WM_DEVICECHANGE);
  ASSERT_EQ(messages.size(), 2u);
  const zr::msg::LPARAM used = messages[0].lParam;
  ASSERT_TRUE(tickets.Take(used));

  // Tried in turn are a ticket already taken, zero, a negative value and a number 1000 past the
  // ticket still held.
  for (const zr::msg::LPARAM ticket : {used, zr::msg::LPARAM{0}, zr::msg::LPARAM{-1}, messages[1].lParam + 1000}) {
    SCOPED_TRACE(ticket);
    EXPECT_FALSE(tickets.Take(ticket));
  }
  // The remaining change must survive the four failed calls: a Take that finds nothing may not
  // remove anything.
  const auto other = tickets.Take(messages[1].lParam);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, u"COM9");
}

TEST(DeviceChangeTickets, APostToAWindowThatIsGoneKeepsNothing) {
  MessageLoop loop;
  zr::msg::HWND gone;
  {
    MessageRecorder window(loop);
    // The handle is copied out of the block, so it outlasts the window it names.
    gone = window.Handle();
  }
  DeviceChangeTickets tickets;
  EXPECT_FALSE(tickets.Post(gone, Port(DBT_DEVICEARRIVAL, u"COM7")));
  EXPECT_FALSE(tickets.Post(zr::msg::HWND{}, Port(DBT_DEVICEARRIVAL, u"COM7")));
  // A change whose post fails has no message to bring its ticket back, so keeping it would leave 2
  // here.
  EXPECT_EQ(tickets.Pending(), 0u);
}

TEST(DeviceChangeTickets, ChangesNeverTakenAreFreedWithTheStore) {
  MessageLoop loop;
  MessageRecorder window(loop);
  {
    DeviceChangeTickets tickets;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tickets.Post(window.Handle(), Port(DBT_DEVICEARRIVAL, u"COM7")));
    // Three equal changes count as three: each post gets its own entry, with no merging of
    // duplicates.
    EXPECT_EQ(tickets.Pending(), 3u);
  }
  // The messages still arrive; their tickets simply lead nowhere (the
  // sanitizers check that nothing leaked or dangles).
  loop.ProcessPending();
  EXPECT_EQ(window.MessagesOf(WM_DEVICECHANGE).size(), 3u);
}

}  // namespace
