// CCom over a real pseudo-terminal served by the phone simulator.

#include "ComTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/PortHolderChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/PtyTransport.h"
#include "upgrader/device/Com.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace zr::upgrader;
using namespace zr::msg;
using zr::testing::Eventually;
using zr::testing::Frame;
using zr::testing::OnWire;

namespace {

class RecordingPhone : public zr::sim::PhoneBehaviour {
 public:
  void OnReceived(zr::sim::PortIo&, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    received_ += bytes;
  }
  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  mutable std::mutex mutex_;
  std::string received_;
};

class ComOverPty : public ::testing::Test {
 protected:
  // The transport starts first so that COM7 exists when com_ opens it. Open returning true is not
  // yet an open port: the outcome comes as a WM_PORT_OPEN_CONTROL note, 0 here and 5 in the
  // refusal tests, so a test body begins only once that note is in.
  void SetUp() override {
    transport_ = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), "COM7", 0, 0}, &phone_);
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
    com_.Reset();
    com_.SetOwnerWindow(owner_.Handle());
    ASSERT_TRUE(com_.Open(u"COM7", 115200, 8, u"NONE", 1));
    ASSERT_TRUE(Pump([&] { return !owner_.Notes(WM_PORT_OPEN_CONTROL).empty(); }));
    ASSERT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{0});
  }
  // Also runs after the test that has already closed com_ and after the hang-up, so Close has to
  // return true in both cases. The port is closed before the transport behind it stops.
  void TearDown() override {
    EXPECT_TRUE(com_.Close());
    transport_->Stop();
  }

  // Runs the pending window messages before every look at done; without that, notes for owner_
  // would stay queued and a condition on them would only time out.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return Eventually(
        [&] {
          loop_.ProcessPending();
          return done();
        },
        limit);
  }

  // The phone sends `bytes`; returns once all of them are in the ring.
  void Receive(const std::string& bytes) {
    // Counts from what is already unread, so leftovers are not mistaken for new bytes: with "+STA"
    // waiting, sending "RT\r" waits for 4 + 3 = 7. Nothing may read the ring in the meantime.
    const std::size_t expected = static_cast<std::size_t>(com_.UnreadCount()) + bytes.size();
    transport_->Send(bytes);
    // A pseudo-terminal passes a few kilobytes per reader pause: allow for
    // ring-sized transfers on a loaded machine.
    ASSERT_TRUE(
        Pump([&] { return static_cast<std::size_t>(com_.UnreadCount()) >= expected; }, std::chrono::seconds(60)))
        << com_.UnreadCount() << " of " << expected;
  }

  // ReadLine / ReadFrame as a string; a result of 0 or -1 gives "<0>" or "<-1>".
  std::string Line() {
    const int n = com_.ReadLine(buffer_.data());
    if (n <= 0) return "<" + std::to_string(n) + ">";
    EXPECT_EQ(buffer_[static_cast<std::size_t>(n)], '\0');
    return std::string(buffer_.data(), static_cast<std::size_t>(n));
  }
  std::string TakeFrame() {
    const int n = com_.ReadFrame(reinterpret_cast<unsigned char*>(buffer_.data()));
    if (n <= 0) return "<" + std::to_string(n) + ">";
    return std::string(buffer_.data(), static_cast<std::size_t>(n));
  }

  // Declaration order matters: com_ takes its path from dir_ and owner_ its loop from loop_, and
  // destruction in reverse lets phone_ outlive the transport that points to it.
  zr::testing::TempDeviceDir dir_;
  RecordingPhone phone_;
  std::unique_ptr<zr::sim::PtyTransport> transport_;
  MessageLoop loop_;
  CCom com_{zr::platform::SerialOpenerIn(dir_.path())};
  zr::testing::OwnerWindow owner_{loop_};
  // Parentheses make kRingSize a length; in braces it would be taken as an element.
  std::vector<char> buffer_ = std::vector<char>(CCom::kRingSize);
};

// A CR ends a line and is handed out as CR LF; the LF behind it then ends an empty line of its
// own. So "OK\r\n" gives two results, "OK\r\n" and "\n".
TEST_F(ComOverPty, LinesComeOutAsTheEngineExpectsThem) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"OK then the lone line feed", "OK\r\n", {"OK\r\n", "\n"}},
      {"blank lines between", "+CGMR: 1.0\r\n\r\nOK\r\n", {"+CGMR: 1.0\r\n", "\n", "\r\n", "\n", "OK\r\n", "\n"}},
      {"NUL bytes are left out", std::string("A\0B\r", 4), {"AB\r\n"}},
      {"line feed alone ends a line", "+START\n", {"+START\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(c.input);
    for (const auto& line : c.lines) EXPECT_EQ(Line(), line);
    // 0 rather than -1 means no unfinished text is left over for the next case, which shares the
    // ring.
    EXPECT_EQ(Line(), "<0>");
  }
}

TEST_F(ComOverPty, UnfinishedTextWaitsForItsLineEnd) {
  Receive("+STA");
  // -1 leaves the text in the ring, so the later read gets the line from its first byte.
  EXPECT_EQ(Line(), "<-1>");
  EXPECT_EQ(com_.UnreadCount(), 4);
  Receive("RT\r");
  EXPECT_EQ(Line(), "+START\r\n");
}

TEST_F(ComOverPty, FrameSplitAcrossReadsComesOutWhole) {
  const std::string frame = Frame(40);
  // 60 bytes: the extra sync byte, 18 of header, 40 of body and ETX. The first 30 therefore hold
  // the header and 11 body bytes, the last 30 the other 29 and ETX.
  const std::string wire = OnWire(frame);
  Receive(wire.substr(0, 10));  // header incomplete
  EXPECT_EQ(TakeFrame(), "<0>");
  Receive(wire.substr(10, 20));  // header complete, body missing
  EXPECT_EQ(TakeFrame(), "<0>");
  EXPECT_EQ(TakeFrame(), "<0>");  // the resync keeps the frame start
  Receive(wire.substr(30));
  EXPECT_EQ(TakeFrame(), frame);
  EXPECT_EQ(TakeFrame(), "<0>");
}

TEST_F(ComOverPty, GarbageBeforeAFrameIsDropped) {
  const std::string first = Frame(3, '1'), second = Frame(70, '2');
  // The garbage ends in 0x96, so three of them stand in a row before 0x82; the search must not
  // lose the real start to the false one.
  Receive("garbage\x96\x11\x96" + OnWire(first) + "\x01\x02" + OnWire(second));
  EXPECT_EQ(TakeFrame(), first);
  EXPECT_EQ(TakeFrame(), second);
  EXPECT_EQ(com_.UnreadCount(), 0);
}

TEST_F(ComOverPty, TakesWrapAroundTheEndOfTheRing) {
  // Move the read index close to the end of the ring with one long line.
  const int lead = CCom::kRingSize - 30;
  Receive(std::string(static_cast<std::size_t>(lead - 1), 'x') + "\r");
  EXPECT_EQ(Line().size(), static_cast<std::size_t>(lead + 1));  // CR LF at the end
  const std::string frame = Frame(64);
  // 1 + 18 + 64 + 1 = 84 bytes on the wire against about 30 left before the end of the ring, so
  // the frame has to be put together from both sides.
  Receive(OnWire(frame));
  EXPECT_EQ(TakeFrame(), frame);
  Receive(std::string(40, 'y') + "\r");
  EXPECT_EQ(Line(), std::string(40, 'y') + "\r\n");
}

TEST_F(ComOverPty, OverflowEmptiesTheRing) {
  // No line end in it, as in the unfinished text above, but at this many bytes the read that gives
  // -1 also discards them.
  Receive(std::string(static_cast<std::size_t>(CCom::kOverflowThreshold), 'x'));
  EXPECT_EQ(Line(), "<-1>");
  EXPECT_EQ(com_.UnreadCount(), 0);
  Receive("OK\r");
  EXPECT_EQ(Line(), "OK\r\n");
}

TEST_F(ComOverPty, WriteReachesThePhone) {
  std::uint32_t written = 0;
  ASSERT_NE(com_.Write("AT\r", 3, &written), 0);
  // written is filled in by the write thread, so it is looked at only after this wait.
  ASSERT_TRUE(com_.WaitWriteThread(std::chrono::seconds(10)));
  EXPECT_EQ(com_.WriteThreadResult(), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(Eventually([&] { return phone_.Received() == "AT\r"; }));
}

TEST_F(ComOverPty, BaudChangeReachesTheLine) {
  EXPECT_EQ(transport_->HostBaud(), 115200u);
  EXPECT_TRUE(com_.PortModifyBaudrate(460800));
  EXPECT_EQ(transport_->HostBaud(), 460800u);
}

TEST_F(ComOverPty, SecondPortObjectIsRefusedWithAccessDenied) {
  CCom other{zr::platform::SerialOpenerIn(dir_.path())};
  other.SetOwnerWindow(owner_.Handle());
  // owner_ still holds the 0 from SetUp, which would spoil the comparison with {5}.
  owner_.Clear();
  ASSERT_TRUE(other.Open(u"\\\\.\\COM7", 115200, 8, u"NONE", 1));  // the refusal arrives as a notification
  ASSERT_TRUE(Pump([&] { return !owner_.Logs().empty(); }));
  EXPECT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{5});
  EXPECT_EQ(owner_.Logs(),
            std::vector<std::u16string>{u"\\\\.\\COM7 Port open fail - CreateFile fail GetLastError[5]\n"});
}

// A port that another program holds: the log names that program, so the
// user looks for it instead of at the cable, and the front end hears it.
TEST_F(ComOverPty, PortHeldByAnotherProcessIsLoggedWithTheHolder) {
  ASSERT_TRUE(com_.Close());
  const zr::testing::ScopedEnvironment devices("ZR_DEVICE_DIR", dir_.path());
  const zr::testing::PortHolderChild holder(dir_.path() + "/COM7", "zr-port-holder");
  ASSERT_TRUE(holder.Holding());
  std::vector<std::string> told;
  std::mutex toldMutex;
  zr::upgrader::SetPortProblemSink([&](const std::string& problem) {
    std::lock_guard lock(toldMutex);
    told.push_back(problem);
  });
  CCom other{zr::platform::DefaultSerialOpener()};
  other.SetOwnerWindow(owner_.Handle());
  owner_.Clear();
  ASSERT_TRUE(other.Open(u"COM7", 115200, 8, u"NONE", 1));
  ASSERT_TRUE(Pump([&] { return owner_.Logs().size() >= 2; }));
  zr::upgrader::SetPortProblemSink({});
  EXPECT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{5});
  const std::string holderText = "zr-port-holder (pid " + std::to_string(holder.Pid()) + ")";
  ASSERT_EQ(owner_.Logs().size(), 2u);
  EXPECT_EQ(owner_.Logs()[0], u"COM7 Port open fail - CreateFile fail GetLastError[5]\n");
  const std::string problem = zr::platform::Utf16ToUtf8(owner_.Logs()[1]);
  EXPECT_EQ(problem.rfind(dir_.path() + "/COM7 is in use by ", 0), 0u) << problem;
  EXPECT_NE(problem.find(holderText), std::string::npos) << problem;
  std::lock_guard lock(toldMutex);
  ASSERT_EQ(told.size(), 1u);
  // The sink gets the same text as the log, without the line feed.
  EXPECT_EQ(told[0] + "\n", problem);
}

TEST_F(ComOverPty, HangUpGivesDsrOffThenFailedWaits) {
  transport_->HangUp(zr::sim::PortIo::kStayAway);
  // Failed waits keep coming after the hang-up, so their number is open and two are enough; the
  // DSR change must be told once.
  ASSERT_TRUE(Pump([&] { return owner_.Notes(COM_WAIT_FAIL).size() >= 2; }));
  EXPECT_EQ(owner_.Notes(COM_DSR_CHANGE), std::vector<LPARAM>{0});
  for (LPARAM error : owner_.Notes(COM_WAIT_FAIL)) EXPECT_EQ(error, 5);
}

}  // namespace
