// CCom on an in-memory line: failures the simulator cannot produce, time-outs
// in virtual time, and hostile input.

#include "ComTestSupport.h"
#include "FakeSerialLine.h"
#include "tests/support/Eventually.h"
#include "upgrader/device/Com.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace zr::upgrader;
using namespace zr::msg;
using namespace zr::platform;
using namespace std::chrono_literals;
using zr::testing::Eventually;
using zr::testing::FakeSerialLine;
using zr::testing::Frame;
using zr::testing::OnWire;

namespace {

// Exercises CCom against a fake serial line, with the test thread playing the owner window and
// holding the clock. Bytes fed to the line pass through CCom's reader into its ring, where
// ReadLine and ReadFrame take them; open results, line changes and failures come back as messages
// that owner_ records once loop_ is pumped. Pauses and time-outs run on clock_, which moves when a
// test advances it, so a call that waits on that clock has to run on another thread. The last test
// needs no line and checks the cable warning's message box.
class ComOnFakeLine : public ::testing::Test {
 protected:
  void SetUp() override {
    com_.Reset();
    com_.SetOwnerWindow(owner_.Handle());
  }
  // Runs before the members are destroyed, so a close or write thread that a test left blocked can
  // end even when an assertion stopped the test early.
  void TearDown() override {
    line_->BlockClose(false);
    line_->BlockWrites(false);
  }

  // Virtual time stands still here, so a condition that depends on a pause of CCom's running out
  // is not met by this; use PumpAdvancing for those.
  bool Pump(const std::function<bool()>& done) {
    return Eventually([&] {
      loop_.ProcessPending();
      return done();
    });
  }
  // Pumps while moving virtual time on, for waits that end on the clock.
  bool PumpAdvancing(const std::function<bool()>& done, Duration step = 10ms) {
    // The condition is checked before each advance, so the clock stops moving as soon as it holds.
    // A larger step gets through long waits in fewer rounds but overshoots the end by more.
    return Eventually([&] {
      loop_.ProcessPending();
      if (done()) return true;
      clock_.Advance(step);
      return false;
    });
  }

  // CCom::Open returns true even when the device cannot be opened; the outcome arrives later as
  // WM_PORT_OPEN_CONTROL, with 0 or the error code. Old notes are cleared first, or the wait would
  // end on the result of an earlier open. A failed ASSERT leaves only this helper, not the calling
  // test.
  void Open(std::u16string_view port = u"COM3", std::u16string_view parity = u"NONE", int stopBits = 1) {
    owner_.Clear();
    ASSERT_TRUE(com_.Open(port, 115200, 8, parity, stopBits));
    ASSERT_TRUE(Pump([&] { return !owner_.Notes(WM_PORT_OPEN_CONTROL).empty(); }));
  }
  void OpenOk() {
    Open();
    ASSERT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{0});
  }

  // The line delivers `bytes`; returns once they are in the ring.
  void Receive(const std::string& bytes) {
    // Worked out before Feed, since the reader may take the bytes at once. With 6 bytes unread and
    // 5 more fed, it waits for 11; the cap at kMaxUnread lets a feed larger than the ring finish
    // waiting.
    const int expected = std::min(com_.UnreadCount() + static_cast<int>(bytes.size()), CCom::kMaxUnread);
    line_->Feed(bytes);
    ASSERT_TRUE(PumpAdvancing([&] { return com_.UnreadCount() >= expected; }));
  }

  // Returns what ReadFrame returns: a size, or zero or less when no frame was taken. `out` is
  // written for a positive size only, so otherwise it keeps its old content.
  int TakeFrame(std::string* out = nullptr) {
    const int n = com_.ReadFrame(reinterpret_cast<unsigned char*>(buffer_.data()));
    if (out && n > 0) out->assign(buffer_.data(), static_cast<std::size_t>(n));
    return n;
  }

  // Declaration order matters: the line, the loop and CCom are built on the clock, and the owner
  // window on the loop. Destruction runs the other way round, so the clock goes last.
  ManualClock clock_;
  std::shared_ptr<FakeSerialLine> line_ = std::make_shared<FakeSerialLine>(clock_);
  MessageLoop loop_{clock_};
  CCom com_{line_->Opener(), clock_};
  zr::testing::OwnerWindow owner_{loop_};
  // As large as the whole ring, because one take may return up to kRingSize bytes.
  std::vector<char> buffer_ = std::vector<char>(CCom::kRingSize);
};

TEST_F(ComOnFakeLine, PortNamesGetTheDevicePrefixUnlessTheyBeginWithABackslash) {
  const struct { std::u16string port, path; } cases[] = {{u"COM12", u"\\\\.\\COM12"}, {u"\\\\.\\COM3", u"\\\\.\\COM3"}};
  for (const auto& c : cases) {
    Open(c.port);
    EXPECT_EQ(line_->OpenedPaths().back(), c.path);
    ASSERT_TRUE(com_.Close());
  }
}

TEST_F(ComOnFakeLine, OpenConfiguresTheLineAsTheEngineNeedsIt) {
  const struct {
    std::u16string parity;
    int stopBits;
    Parity expectedParity;
    bool parityCheck;
    std::uint8_t expectedStopBits;
  } cases[] = {
      {u"NONE", 1, Parity::None, false, 1},
      {u"EVEN", 2, Parity::Even, true, 2},
      {u"ODD", 1, Parity::Odd, true, 1},
      {u"MARK", 7, Parity::Odd, true, 1},  // unknown values leave what the driver had
  };
  // The order of the cases counts: settings survive a close, so MARK with 7 stop bits finds the
  // odd parity and single stop bit that the ODD case left.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parity.begin(), c.parity.end()));
    Open(u"COM3", c.parity, c.stopBits);
    const LineSettings s = line_->Settings();
    EXPECT_EQ(s.baudRate, 115200u);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, c.expectedParity);
    EXPECT_EQ(s.parityCheck, c.parityCheck);
    EXPECT_EQ(s.stopBits, c.expectedStopBits);
    EXPECT_TRUE(s.ctsOutputFlow && s.rtsHandshake && s.dtrOn);
    EXPECT_FALSE(s.xonXoffIn || s.xonXoffOut);
    ASSERT_TRUE(com_.Close());
  }
}

TEST_F(ComOnFakeLine, FailedOpenIsReportedAndLogged) {
  for (std::uint32_t error : {kErrorFileNotFound, kErrorAccessDenied}) {
    line_->openError = error;
    owner_.Clear();
    const std::size_t logs = owner_.Logs().size();
    ASSERT_TRUE(com_.Open(u"COM3", 115200, 8, u"NONE", 1));
    // The note and the log line are separate messages, so both must be in before either is
    // compared.
    ASSERT_TRUE(Pump([&] { return owner_.Logs().size() > logs && !owner_.Notes(WM_PORT_OPEN_CONTROL).empty(); }));
    EXPECT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{static_cast<LPARAM>(error)});
    const std::u16string code = error == kErrorFileNotFound ? u"2" : u"5";
    EXPECT_EQ(owner_.Logs().back(), u"COM3 Port open fail - CreateFile fail GetLastError[" + code + u"]\n");
    EXPECT_EQ(owner_.LogColours().back(), 0xFF);
    EXPECT_FALSE(com_.IsOpen());
  }
}

TEST_F(ComOnFakeLine, RefusedSettingsLeaveThePortOpenForTheOwnerToClose) {
  line_->RefuseSettings(1, kErrorInvalidParameter);
  // Uses Open rather than OpenOk, which would demand a result of 0; here the note carries 87, the
  // value of kErrorInvalidParameter.
  Open();
  ASSERT_TRUE(Pump([&] { return !owner_.Logs().empty(); }));
  EXPECT_EQ(owner_.Notes(WM_PORT_OPEN_CONTROL), std::vector<LPARAM>{87});
  EXPECT_EQ(owner_.Logs(),
            std::vector<std::u16string>{u"COM3 Serial setup Fail - SetCommState fail GetLastError[87] "});
  EXPECT_TRUE(com_.IsOpen());
  EXPECT_TRUE(com_.Close());
  EXPECT_FALSE(com_.IsOpen());
}

TEST_F(ComOnFakeLine, BaudChangeRefusedOnceSucceedsAfterTheRetryDelay) {
  OpenOk();
  line_->RefuseSettings(1);
  // Opening the port has already set the line up, so those calls are counted out; the refused
  // attempt is then times[first] and the retry times[first + 1].
  const auto first = line_->SetSettingsTimes().size();
  // The call sleeps on the virtual clock between its attempts, and only this thread advances it.
  // Called directly, it would never return.
  auto result = std::async(std::launch::async, [&] { return com_.PortModifyBaudrate(460800); });
  ASSERT_TRUE(PumpAdvancing([&] { return result.wait_for(0s) == std::future_status::ready; }, 50ms));
  EXPECT_TRUE(result.get());
  const auto times = line_->SetSettingsTimes();
  ASSERT_EQ(times.size(), first + 2);
  EXPECT_GE(times[first + 1] - times[first], CCom::kBaudRetryDelay);
  EXPECT_EQ(line_->Settings().baudRate, 460800u);
  EXPECT_TRUE(owner_.Logs().empty());
  EXPECT_TRUE(com_.IsOpen());
}

TEST_F(ComOnFakeLine, BaudChangeRefusedTwiceClosesThePort) {
  OpenOk();
  // Both the first attempt and the retry are refused, which uses up the attempts.
  line_->RefuseSettings(2, kErrorGenFailure);
  auto result = std::async(std::launch::async, [&] { return com_.PortModifyBaudrate(460800); });
  ASSERT_TRUE(PumpAdvancing([&] { return result.wait_for(0s) == std::future_status::ready; }, 50ms));
  EXPECT_FALSE(result.get());
  EXPECT_FALSE(com_.IsOpen());
  EXPECT_EQ(owner_.Logs(),
            std::vector<std::u16string>{u"[460800] PortModifyBaudrate fail - SetCommState fail GetLastError[31] "});
}

TEST_F(ComOnFakeLine, CloseOfAResponsiveDeviceNeedsNoTime) {
  OpenOk();
  // A mode other than 0 and seven unread bytes give Close something to reset.
  com_.SetReceiveMode(1);
  Receive("partial");
  auto closed = std::async(std::launch::async, [&] { return com_.Close(); });
  ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);  // no virtual time passed
  EXPECT_TRUE(closed.get());
  EXPECT_FALSE(com_.IsOpen());
  EXPECT_EQ(com_.UnreadCount(), 0);
  EXPECT_EQ(com_.ReceiveMode(), 0);
  // The reader has ended and let go of the device without any pause passing.
  EXPECT_TRUE(Eventually([&] { return line_->LiveHandles() == 0; }));
}

TEST_F(ComOnFakeLine, CloseReturnsAfterTwoSecondsWhenTheDeviceBlocks) {
  OpenOk();
  Receive("data");
  line_->BlockClose(true);
  const TimePoint start = clock_.Now();
  auto closed = std::async(std::launch::async, [&] { return com_.Close(); });
  ASSERT_TRUE(PumpAdvancing([&] { return closed.wait_for(0s) == std::future_status::ready; }, 100ms));
  EXPECT_TRUE(closed.get());
  EXPECT_GE(clock_.Now() - start, CCom::kCloseWait);
  EXPECT_FALSE(com_.IsOpen());
  EXPECT_EQ(com_.UnreadCount(), 0);

  // The abandoned close thread must not reset the port once it is reused.
  OpenOk();
  Receive("after");
  line_->BlockClose(false);
  // One handle left means the late close has finished with the old device and spared the new one.
  // Only then do the next checks prove anything: a reset by the old thread would show as 0 unread
  // bytes and a closed port.
  EXPECT_TRUE(Eventually([&] { return line_->LiveHandles() == 1; }));  // the old handle is gone
  EXPECT_EQ(com_.UnreadCount(), 5);
  EXPECT_TRUE(com_.IsOpen());
}

TEST_F(ComOnFakeLine, FailingWaitIsReportedOncePerPause) {
  OpenOk();
  line_->FailWaits(kErrorAccessDenied);
  ASSERT_TRUE(Pump([&] { return owner_.Notes(COM_WAIT_FAIL).size() == 1; }));
  // A real sleep, giving a reader that ignored its pause the chance to post a second note.
  std::this_thread::sleep_for(20ms);  // without time passing the reader stays in its pause
  loop_.ProcessPending();
  EXPECT_EQ(owner_.Notes(COM_WAIT_FAIL).size(), 1u);
  clock_.Advance(CCom::kReaderPause);
  ASSERT_TRUE(Pump([&] { return owner_.Notes(COM_WAIT_FAIL).size() == 2; }));
  EXPECT_EQ(owner_.Notes(COM_WAIT_FAIL), (std::vector<LPARAM>{5, 5}));
}

TEST_F(ComOnFakeLine, DsrChangesAreReportedWithTheDsrBit) {
  OpenOk();
  line_->SetDsr(false);
  // Each change is awaited before the next, since a quick drop and rise could pass unnoticed.
  ASSERT_TRUE(PumpAdvancing([&] { return owner_.Notes(COM_DSR_CHANGE).size() == 1; }));
  line_->SetDsr(true);
  ASSERT_TRUE(PumpAdvancing([&] { return owner_.Notes(COM_DSR_CHANGE).size() == 2; }));
  EXPECT_EQ(owner_.Notes(COM_DSR_CHANGE), (std::vector<LPARAM>{0, 0x20}));
}

TEST_F(ComOnFakeLine, SuspendedReaderTakesAndPostsNothingMore) {
  OpenOk();
  Receive("before");
  com_.SuspendReader();
  EXPECT_TRUE(Eventually([&] { return line_->Waits() >= 1; }));
  line_->Feed("after");
  line_->SetDsr(false);
  // Five full pauses give the reader every opportunity to pick up the new bytes; the count must
  // stay at the 6 of "before", with the single COM_RX_DATA they caused.
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(CCom::kReaderPause);
    std::this_thread::sleep_for(5ms);
    loop_.ProcessPending();
  }
  EXPECT_EQ(com_.UnreadCount(), 6);
  EXPECT_TRUE(owner_.Notes(COM_DSR_CHANGE).empty());
  EXPECT_EQ(owner_.Notes(COM_RX_DATA).size(), 1u);
}

TEST_F(ComOnFakeLine, WriteCompletesOrGivesUpOnTheAbortEvent) {
  OpenOk();
  std::uint32_t written = 0;
  ASSERT_NE(com_.Write("AT\r", 3, &written), 0);
  // The write thread stores its count through the pointer given to Write, so `written` may be read
  // only after this wait and must live until then.
  ASSERT_TRUE(com_.WaitWriteThread(Event::kInfinite));
  EXPECT_EQ(com_.WriteThreadResult(), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(line_->Written(), "AT\r");

  line_->BlockWrites(true);
  // A marker that a 9-byte write could not produce, so a stored count would be noticed.
  written = 77;
  ASSERT_NE(com_.Write("AT+UPAPP\r", 9, &written), 0);
  com_.WriteAbortEvent().Set();
  ASSERT_TRUE(com_.WaitWriteThread(Event::kInfinite));
  EXPECT_EQ(com_.WriteThreadResult(), 0);
  EXPECT_EQ(written, 77u);  // an aborted write stores no count
}

TEST_F(ComOnFakeLine, ResetRestoresTheLineTerminatorAndReceiveMode) {
  OpenOk();
  com_.SetLineTerminator('>');
  com_.SetReceiveMode(1);
  Receive("AT>");
  ASSERT_EQ(com_.ReadLine(buffer_.data()), 3);
  EXPECT_STREQ(buffer_.data(), "AT>");
  com_.Reset();
  EXPECT_EQ(com_.ReceiveMode(), 0);
  EXPECT_FALSE(com_.IsOpen());
  OpenOk();
  // If '>' still ended a line, this read would stop after "A>" and return 2 instead of 4.
  Receive("A>B\n");
  ASSERT_EQ(com_.ReadLine(buffer_.data()), 4);
  EXPECT_STREQ(buffer_.data(), "A>B\n");
}

// A header whose length the ring could never hold, or a damaged header (its
// CRC does not match) announcing more than has arrived, is not waited for.
TEST_F(ComOnFakeLine, BadFrameHeadersDoNotHoldUpLaterFrames) {
  const struct {
    const char* what;
    std::uint32_t length;
  } cases[] = {{"absurd length", 0xFFFFFFF0u}, {"damaged header", 5000}};
  const std::string good = Frame(10, 'g');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenOk();
    std::string bogus = OnWire(Frame(0));
    // Overwrites four bytes with the length, lowest byte first: 5000 is 0x1388 and goes in as 88
    // 13 00 00. The CRC is left as it was.
    for (int i = 0; i < 4; ++i) bogus[static_cast<std::size_t>(7 + i)] = static_cast<char>(c.length >> (8 * i));
    Receive(bogus + OnWire(good));
    std::string got;
    EXPECT_EQ(TakeFrame(&got), static_cast<int>(good.size()));
    EXPECT_EQ(got, good);
    ASSERT_TRUE(com_.Close());
  }
}

TEST_F(ComOnFakeLine, CompleteFrameWithADamagedHeaderIsStillHandedOut) {
  OpenOk();
  std::string damaged = Frame(4);
  damaged[2] = 'x';  // the CRC no longer matches; the engine reports it
  Receive(OnWire(damaged));
  std::string got;
  EXPECT_EQ(TakeFrame(&got), static_cast<int>(damaged.size()));
  EXPECT_EQ(got, damaged);
}

TEST_F(ComOnFakeLine, FrameOverflowEmptiesTheRing) {
  OpenOk();
  // The unread bytes exceed the threshold by the size of the frame in front. That frame is
  // complete, yet it is dropped with the rest.
  Receive(OnWire(Frame(8)) + std::string(static_cast<std::size_t>(CCom::kOverflowThreshold), 'g'));
  EXPECT_EQ(TakeFrame(), -1);
  EXPECT_EQ(com_.UnreadCount(), 0);
}

TEST_F(ComOnFakeLine, RingNeverTakesMoreThanItCanHold) {
  OpenOk();
  Receive(std::string(static_cast<std::size_t>(CCom::kRingSize) + 5000, 'x'));
  EXPECT_EQ(com_.UnreadCount(), CCom::kMaxUnread);
  EXPECT_EQ(com_.ReadLine(buffer_.data()), -1);
  EXPECT_EQ(com_.UnreadCount(), 0);
}

// Random bytes, partial frames and absurd lengths: takes stay inside the
// ring and the destination, and a good frame sent afterwards still arrives.
TEST_F(ComOnFakeLine, HostileInputNeverBreaksLaterFrames) {
  OpenOk();
  // A fixed seed repeats the same noise on each run, so the round named in a failure can be
  // reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string noise(random() % 3000, '\0');
    for (auto& c : noise) c = static_cast<char>(random() % 4 == 0 ? 0x96 : random() % 256);
    if (round % 3 == 0) noise += OnWire(Frame(random() % 500)).substr(0, random() % 40);  // cut-off frame
    // Odd rounds use mode 1 and take frames, even rounds use mode 0 and take lines; the choice of
    // call below must match.
    com_.SetReceiveMode(static_cast<int>(round % 2));
    Receive(noise);
    for (int i = 0; i < 50 && com_.UnreadCount() > 0; ++i) {
      const int n = round % 2 ? TakeFrame() : com_.ReadLine(buffer_.data());
      ASSERT_LE(n, CCom::kRingSize);
      if (n <= 0) break;
    }
    // Whatever the noise left behind (at worst a cut-off frame of up to 519
    // bytes waiting for its body), a frame repeated a few times gets out.
    const std::string good = Frame(32, 'k');
    bool delivered = false;
    // A waiting cut-off frame swallows good ones as its body. Each copy brings at least 32 bytes,
    // so 17 copies (544 bytes) cover the 519, well within 30 attempts. What comes out first may be
    // such a mixture, hence the comparison with `good`.
    for (int attempt = 0; attempt < 30 && !delivered; ++attempt) {
      Receive(OnWire(good));
      std::string got;
      for (int n = TakeFrame(&got); n > 0 && !delivered; n = TakeFrame(&got)) delivered = got == good;
    }
    EXPECT_TRUE(delivered);
    while (TakeFrame() > 0) {
    }
    // Closing empties the ring and sets the receive mode back to 0, so no round inherits the noise
    // of the one before.
    ASSERT_TRUE(com_.Close());
    OpenOk();
  }
}

TEST(CableLostWarning, ShowsTheWarningOnItsOwnThread) {
  // The box thread outlives this test: it owns what it touches.
  auto shown = std::make_shared<std::promise<std::pair<std::u16string, std::u16string>>>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  SetMessageBoxFunction([shown, released](const std::u16string& text, const std::u16string& caption) {
    shown->set_value({text, caption});
    released.wait();  // the box stays up; the caller must not wait for it
  });
  ShowCableLostWarning();
  auto result = shown->get_future();
  // The box is still waiting for `release` at this point, so getting here shows that the caller
  // was not held up; on the caller's thread the box would have blocked the test for good.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const auto [text, caption] = result.get();
  EXPECT_EQ(text, u"Cable connection lost!\n Turn off and on modem and Retry again");
  EXPECT_EQ(caption, u"Warning");
  release->set_value();
  // Takes the function out again, as a second call would set a promise that already has its value.
  SetMessageBoxFunction({});
}

}  // namespace
