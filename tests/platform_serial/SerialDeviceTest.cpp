// The termios backend over real pseudo-terminals served by the simulator.

#include "platform/codepage/CodePage.h"
#include "platform/os/DebugOutput.h"
#include "platform/serial/SerialDevice.h"
#include "platform/serial/SerialSeams.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/PtyTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zr::platform;
using zr::testing::Eventually;
using namespace std::chrono_literals;

namespace {

// Puts a simulated phone behind COM7 in a temporary device folder, at 115200 baud. It answers AT
// with OK, so a test can check a full round trip through the device under test.
class SimulatedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    phone_.On("AT",
              [](zr::sim::AtCommandPhone& p, zr::sim::PortIo& io, const std::string&) { p.Answer(io, "\r\nOK\r\n"); });
    transport_ =
        std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), "COM7", 115200, 0}, &phone_);
    std::string error;
    ASSERT_TRUE(transport_->Start(error)) << error;
  }

  // Takes a bare name or a full device path, because DevicePathOfPort adds the prefix where it is
  // lacking. The result is null on failure, with the reason in error.
  std::unique_ptr<SerialDevice> Open(std::u16string_view port, std::uint32_t& error) {
    return SerialOpenerIn(dir_.path())(DevicePathOfPort(port), error);
  }
  // Records a failed opening but still returns, so callers have to check for null before they use
  // the device.
  std::unique_ptr<SerialDevice> OpenCom7() {
    std::uint32_t error = 0;
    auto device = Open(u"COM7", error);
    EXPECT_EQ(error, kErrorSuccess);
    return device;
  }

  // Reads until `expected` bytes have arrived (or gives up after a while).
  static std::string ReadAtLeast(SerialDevice& device, std::size_t expected) {
    std::string got;
    device.SetEventMask(kEventRxChar);
    // Returning true ends the repetition, either because enough has arrived or because a call
    // failed. In the second case the text stays short and the caller's comparison reports it.
    Eventually([&] {
      std::uint32_t events = 0;
      std::size_t queued = 0;
      if (device.QueuedBytes(queued) != kErrorSuccess) return true;
      // Waits only when nothing is queued: bytes that arrived before the wait might not raise
      // another event. A wait that fails or ends without events leads to another round.
      if (queued == 0 && (device.WaitEvent(events) != kErrorSuccess || events == 0)) return false;
      char buffer[256];
      std::size_t n = 0;
      if (device.Read(buffer, sizeof buffer, n) != kErrorSuccess) return true;
      got.append(buffer, n);
      return got.size() >= expected;
    });
    return got;
  }

  static std::uint32_t WriteAll(SerialDevice& device, std::string_view text) {
    std::size_t written = 0;
    const std::uint32_t error = device.Write(text.data(), text.size(), written);
    // A successful write must have taken the whole text. After a failure the count is compared
    // with itself, so a partial write is not judged here.
    EXPECT_EQ(written, error == kErrorSuccess ? text.size() : written);
    return error;
  }

  zr::testing::TempDeviceDir dir_;
  zr::sim::AtCommandPhone phone_;
  // Declared last and so destroyed first, while the phone it points to and the folder holding its
  // link still exist.
  std::unique_ptr<zr::sim::PtyTransport> transport_;
};

// Both openings come from the same process, so the refusal has to work between two handles of one
// process and not just between programs. The full device path must hit the same lock as the bare
// name.
TEST_F(SimulatedPort, SecondOpenerIsRefusedWithAccessDenied) {
  auto first = OpenCom7();
  ASSERT_TRUE(first);
  std::uint32_t error = 0;
  EXPECT_EQ(Open(u"COM7", error), nullptr);
  EXPECT_EQ(error, kErrorAccessDenied);  // root too: the advisory lock holds
  EXPECT_EQ(Open(u"\\\\.\\COM7", error), nullptr);
  EXPECT_EQ(error, kErrorAccessDenied);

  first->Close();
  EXPECT_TRUE(OpenCom7()) << "closing must give the port back";
}

// Every opening asks the driver for low latency; a driver that refuses
// (here: a pseudo-terminal, which has no serial flags) keeps the port open
// and the refusal shows in the debug trace.
TEST_F(SimulatedPort, EveryOpeningAsksForLowLatencyAndARefusalIsTracedNotFatal) {
  std::vector<std::u16string> trace;
  std::mutex traceMutex;
  // The sink may be called from another thread, hence the mutex. It refers to locals of this test
  // and must be removed before they go away.
  SetDebugOutputSink([&](std::u16string_view line) {
    std::lock_guard lock(traceMutex);
    trace.emplace_back(line);
  });
  struct Case {
    const char* name;
    std::uint32_t answer;  // what the request reports; ~0: the real request
    bool traced;
  };
  for (const Case c : {Case{"granted", kErrorSuccess, false}, Case{"refused", kErrorInvalidFunction, true},
                       Case{"real request on a pseudo-terminal", ~0u, true}}) {
    std::vector<int> requests;
    // Counts the requests and answers as the case says; the third case passes the descriptor on to
    // the real request.
    SetLowLatencyRequest([&](int fd) {
      requests.push_back(fd);
      return c.answer == ~0u ? RequestLowLatency(fd) : c.answer;
    });
    {
      std::lock_guard lock(traceMutex);
      trace.clear();
    }
    auto device = OpenCom7();
    ASSERT_TRUE(device) << c.name;
    // One opening makes exactly one request, whatever the answer.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_GE(requests[0], 0) << c.name;
    EXPECT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess) << c.name << ": the port works after the request";
    EXPECT_NE(ReadAtLeast(*device, 6).find("OK"), std::string::npos) << c.name;
    device->Close();
    // Taken after Close, so that a line traced by closing the device does not meet a mutex this
    // thread already holds.
    std::lock_guard lock(traceMutex);
    const bool traced = std::any_of(trace.begin(), trace.end(), [](const std::u16string& line) {
      return line.find(u"refused the low-latency flag") != std::u16string::npos &&
             line.find(u"COM7") != std::u16string::npos;
    });
    EXPECT_EQ(traced, c.traced) << c.name;
  }
  // Both hooks refer to variables of this test, so they are replaced before it ends.
  SetLowLatencyRequest({});
  SetDebugOutputSink({});
}

// The first name has no device, the second keeps its single backslash and is no device path, and
// the third would leave the folder. Callers see the same code for all three.
TEST_F(SimulatedPort, MissingOrMalformedPortsAreNotFound) {
  for (std::u16string_view port : {u"COM8", u"\\COM7", u"\\\\.\\..\\COM7"}) {
    std::uint32_t error = 0;
    EXPECT_EQ(Open(port, error), nullptr);
    EXPECT_EQ(error, kErrorFileNotFound);
  }
}

TEST_F(SimulatedPort, TheHostsLineSpeedReachesThePhone) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  // 460800 differs from the speed the simulator starts with, and going back to 115200 shows that a
  // second change gets through as well.
  for (std::uint32_t rate : {460800u, 115200u}) {
    LineSettings settings;
    // The current settings are read first, so the fields not touched below keep their values.
    ASSERT_EQ(device->GetSettings(settings), kErrorSuccess);
    settings.baudRate = rate;
    settings.ctsOutputFlow = settings.rtsHandshake = true;
    ASSERT_EQ(device->SetSettings(settings), kErrorSuccess);
    EXPECT_EQ(transport_->HostBaud(), rate);
    LineSettings back;
    ASSERT_EQ(device->GetSettings(back), kErrorSuccess);
    EXPECT_EQ(back.baudRate, rate);
    EXPECT_TRUE(back.ctsOutputFlow && back.rtsHandshake);
  }
}

TEST_F(SimulatedPort, ImpossibleSettingsAreInvalidParameters) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  const std::function<void(LineSettings&)> changes[] = {
      [](LineSettings& s) { s.baudRate = 12345; },
      [](LineSettings& s) { s.stopBits = 3; },
      [](LineSettings& s) { s.byteSize = 9; },
  };
  // Each round starts from default settings and spoils a single field, so the refusal can be put
  // down to that field.
  for (const auto& change : changes) {
    LineSettings settings;
    change(settings);
    EXPECT_EQ(device->SetSettings(settings), kErrorInvalidParameter);
  }
}

TEST_F(SimulatedPort, ConversationAtThePhonesSpeed) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->SetSettings(LineSettings{}), kErrorSuccess);  // 115200
  char byte;
  // Starts at 1, so the 0 expected below must have been written by Read.
  std::size_t n = 1;
  EXPECT_EQ(device->Read(&byte, 1, n), kErrorSuccess);  // an empty line is not a hang-up
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess);
  // The answer is six bytes: CR, LF, O, K, CR, LF.
  EXPECT_EQ(ReadAtLeast(*device, 6), "\r\nOK\r\n");
  EXPECT_EQ(phone_.ReceivedLines(), std::vector<std::string>{"AT"});
}

// The phone listens at 115200 while the host sends at 460800, so the three bytes of AT and CR are
// counted as ignored and no line is recorded.
TEST_F(SimulatedPort, BytesAtAnotherSpeedNeverReachThePhone) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  LineSettings fast;
  fast.baudRate = 460800;
  ASSERT_EQ(device->SetSettings(fast), kErrorSuccess);
  ASSERT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess);
  // Also keeps the order right: if the phone's speed changed while these bytes were still on their
  // way, they could be taken as a valid command.
  EXPECT_TRUE(Eventually([&] { return transport_->IgnoredBytes() == 3; }));
  EXPECT_TRUE(phone_.ReceivedLines().empty());

  transport_->SetPhoneBaud(460800);
  ASSERT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess);
  EXPECT_EQ(ReadAtLeast(*device, 6), "\r\nOK\r\n");
}

TEST_F(SimulatedPort, BlockedWaitIsReleased) {
  const struct {
    const char* what;
    std::function<void(SerialDevice&)> release;
  } cases[] = {
      {"mask change", [](SerialDevice& d) { d.SetEventMask(kEventRxChar); }},
      {"CancelIo", [](SerialDevice& d) { d.CancelIo(); }},
      {"Close", [](SerialDevice& d) { d.Close(); }},
  };
  // Each round opens COM7 again, which works because the previous device is destroyed at the end
  // of its round and gives the port back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = OpenCom7();
    ASSERT_TRUE(device);
    device->SetEventMask(kEventRxChar);
    std::atomic<bool> done{false};
    // A value that is not a valid outcome here, so the 0 checked below must come from the released
    // wait.
    std::uint32_t events = 0xFF;
    std::thread waiter([&] {
      device->WaitEvent(events);
      done = true;
    });
    // The release only reaches a wait in progress: repeat until it has.
    EXPECT_TRUE(Eventually([&] {
      c.release(*device);
      return done.load();
    }));
    // events is an ordinary variable written by the waiter, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(events, 0u);
  }
}

// A hang-up is reported in two steps: one successful wait that delivers the DSR change, then
// failures. A caller thus learns of the lost line as an event before its calls begin to fail.
TEST_F(SimulatedPort, HangUpDropsDsrThenTheWaitFailsWithAccessDenied) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  std::uint32_t status = 0;
  ASSERT_EQ(device->GetModemStatus(status), kErrorSuccess);
  EXPECT_EQ(status & kModemDsrOn, kModemDsrOn);

  device->SetEventMask(kEventRxChar | kEventDsr);
  transport_->HangUp(zr::sim::PortIo::kStayAway);
  std::uint32_t events = 0;
  ASSERT_EQ(device->WaitEvent(events), kErrorSuccess);
  // The mask also asks for received characters, but the hang-up must not be mistaken for data.
  EXPECT_EQ(events, kEventDsr);
  ASSERT_EQ(device->GetModemStatus(status), kErrorSuccess);
  EXPECT_EQ(status & kModemDsrOn, 0u);
  // Repeated to show that the error lasts and that the DSR event is not delivered a second time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device->WaitEvent(events), kErrorAccessDenied);
  std::size_t written = 0;
  EXPECT_EQ(device->Write("AT\r", 3, written), kErrorAccessDenied);

  // The link is removed some time after the hang-up, so opening at once could still find it.
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(transport_->LinkPath()); }));
  std::uint32_t error = 0;
  EXPECT_EQ(Open(u"COM7", error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
}

// The line goes away for 50 ms and returns as a new terminal behind the same link.
TEST_F(SimulatedPort, PortComesBackUnderTheSameName) {
  auto old = OpenCom7();
  ASSERT_TRUE(old);
  transport_->HangUp(50ms);
  // The count includes the first connection, so 2 means the line has come back once.
  ASSERT_TRUE(Eventually([&] { return transport_->Connections() == 2 && transport_->Present(); }));
  auto device = OpenCom7();  // the old handle still open does not block the new line
  ASSERT_TRUE(device);
  ASSERT_EQ(device->SetSettings(LineSettings{}), kErrorSuccess);
  ASSERT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess);
  EXPECT_EQ(ReadAtLeast(*device, 6), "\r\nOK\r\n");
}

TEST_F(SimulatedPort, ClosedDeviceRefusesEveryCall) {
  auto device = OpenCom7();
  ASSERT_TRUE(device);
  device->Close();
  // Closing a second time is allowed and changes nothing.
  device->Close();
  LineSettings settings;
  std::uint32_t events = 0, status = 0;
  std::size_t n = 0;
  char byte = 0;
  EXPECT_EQ(device->GetSettings(settings), kErrorInvalidHandle);
  EXPECT_EQ(device->WaitEvent(events), kErrorInvalidHandle);
  EXPECT_EQ(device->Read(&byte, 1, n), kErrorInvalidHandle);
  EXPECT_EQ(device->Write(&byte, 1, n), kErrorInvalidHandle);
  EXPECT_EQ(device->GetModemStatus(status), kErrorInvalidHandle);
}

// A node that refuses its user for a while after it appears, as a new USB
// port does until udev has given it its group and ACL (root, who runs these
// tests, is never refused, so the refusal is stood in).
class NotReadyNode : public SimulatedPort {
 protected:
  void TearDown() override { SetNodeOpen({}); }

  // Refuses every opening until `refusing` after the node's last change
  // (its appearance, or the change of owner, mode or ACL that udev makes).
  void RefuseFor(std::chrono::milliseconds refusing) {
    SetNodeOpen([this, refusing](const std::string& path, int flags) {
      ++attempts_;
      struct stat node {};
      if (::stat(path.c_str(), &node) == 0) {
        const auto changed =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(node.st_ctim.tv_sec) + std::chrono::nanoseconds(node.st_ctim.tv_nsec)));
        if (std::chrono::system_clock::now() < changed + refusing) {
          errno = EACCES;
          return -1;
        }
      }
      return ::open(path.c_str(), flags);
    });
  }
  // Refuses every opening, whatever the node's age.
  void RefuseAlways() {
    SetNodeOpen([this](const std::string&, int) {
      ++attempts_;
      errno = EACCES;
      return -1;
    });
  }

  std::atomic<int> attempts_{0};
};

// A new node that refuses for 0.3 s is waited for: the opening succeeds
// once the node lets its user in, instead of failing with access denied
// and costing the caller its retry.
TEST_F(NotReadyNode, ANewNodeIsWaitedForUntilItLetsItsUserIn) {
  RefuseFor(300ms);
  std::uint32_t error = 0;
  auto device = Open(u"COM7", error);
  ASSERT_TRUE(device) << "error " << error;
  EXPECT_EQ(error, kErrorSuccess);
  EXPECT_GT(attempts_.load(), 1);
  ASSERT_EQ(WriteAll(*device, "AT\r"), kErrorSuccess);
  EXPECT_NE(ReadAtLeast(*device, 6).find("OK"), std::string::npos);
}

// A refusal that lasts is reported: from a new node after the bounded wait,
// from a node older than a second at once.
TEST_F(NotReadyNode, ALastingRefusalIsReportedAsAccessDenied) {
  RefuseAlways();
  ASSERT_EQ(::symlink("/usr", (dir_.path() + "/COM9").c_str()), 0);  // a node that appeared long ago
  const struct {
    std::u16string_view port;
    bool onlyOneAttempt;
  } cases[] = {{u"COM7", false}, {u"COM9", true}};
  for (const auto& c : cases) {
    attempts_ = 0;
    std::uint32_t error = 0;
    EXPECT_EQ(Open(c.port, error), nullptr);
    EXPECT_EQ(error, kErrorAccessDenied);
    if (c.onlyOneAttempt) {
      EXPECT_EQ(attempts_.load(), 1) << "an old node is not waited for";
    }
  }
}

// A driver with modem lines, stood in over the pseudo-terminal (which has
// none): the test sets the lines, and the driver counts each change as a
// USB serial driver does. Reading the lines (TIOCMGET, a request to the
// device on a USB adapter) is counted, and can be made to block as one does
// that waits behind an unplug.
class FakeModemLines {
 public:
  explicit FakeModemLines(bool counts) : counts_(counts) {}

  ModemLineCalls Calls() {
    return {[this](int, int& bits) { return ReadLines(bits); },
            [this](int, ModemLineChanges& changes) { return ReadChanges(changes); }};
  }
  void Set(int bits) {
    std::lock_guard lock(mutex_);
    if ((bits ^ bits_) & TIOCM_CTS) ++changes_.cts;
    if ((bits ^ bits_) & TIOCM_DSR) ++changes_.dsr;
    bits_ = bits;
  }
  void BlockReads(bool blocked) {
    std::lock_guard lock(mutex_);
    blocked_ = blocked;
    unblocked_.notify_all();
  }
  int Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  int ReadLines(int& bits) {
    std::unique_lock lock(mutex_);
    ++reads_;
    unblocked_.wait(lock, [&] { return !blocked_; });
    bits = bits_;
    return 0;
  }
  int ReadChanges(ModemLineChanges& changes) {
    if (!counts_) {
      errno = ENOTTY;
      return -1;
    }
    std::lock_guard lock(mutex_);
    changes = changes_;
    return 0;
  }

  const bool counts_;
  std::mutex mutex_;
  std::condition_variable unblocked_;
  int bits_ = TIOCM_CTS | TIOCM_DSR;
  ModemLineChanges changes_;
  int reads_ = 0;
  bool blocked_ = false;
};

class ModemLinePort : public SimulatedPort {
 protected:
  void TearDown() override { SetModemLineCalls({}); }

  std::unique_ptr<SerialDevice> OpenWith(FakeModemLines& lines) {
    SetModemLineCalls(lines.Calls());
    auto device = OpenCom7();
    if (device) (void)device->SetEventMask(kEventRxChar | kEventTxEmpty | kEventCts | kEventDsr);
    return device;
  }

  // Waits for the next events other than the transmitter running empty.
  static std::uint32_t NextEvents(SerialDevice& device) {
    for (;;) {
      std::uint32_t events = 0;
      if (device.WaitEvent(events) != kErrorSuccess) return 0;
      if (events & ~kEventTxEmpty) return events;
    }
  }

  // One AT exchange, taken as the upgrader's reader takes it: wait, drain.
  static std::string Exchange(SerialDevice& device) {
    EXPECT_EQ(WriteAll(device, "AT\r"), kErrorSuccess);
    std::string got;
    while (got.find("OK\r\n") == std::string::npos) {
      if (!(NextEvents(device) & kEventRxChar)) break;
      char buffer[64];
      std::size_t n = 0;
      if (device.Read(buffer, sizeof buffer, n) != kErrorSuccess) break;
      got.append(buffer, n);
    }
    return got;
  }
};

// The lines are read when the driver has counted a change, not after every
// wait: received data alone never costs a request to the device, and the
// status a caller asks for after the event is the one the wait read.
TEST_F(ModemLinePort, TheLinesAreReadOnlyWhenTheDriverCountedAChange) {
  FakeModemLines lines(/*counts=*/true);
  auto device = OpenWith(lines);
  ASSERT_TRUE(device);
  const int readsAtOpen = lines.Reads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(*device), "\r\nOK\r\n");
  EXPECT_EQ(lines.Reads(), readsAtOpen);

  lines.Set(TIOCM_CTS);  // DSR drops
  EXPECT_EQ(NextEvents(*device), kEventDsr);
  std::uint32_t status = 0;
  ASSERT_EQ(device->GetModemStatus(status), kErrorSuccess);
  EXPECT_EQ(status, kModemCtsOn);
  EXPECT_EQ(lines.Reads(), readsAtOpen + 1);
}

// A read of the lines that hangs (a USB request waiting behind an unplug)
// does not hold up the data that arrives meanwhile.
TEST_F(ModemLinePort, ABlockedLineReadDoesNotHoldUpReceivedData) {
  FakeModemLines lines(/*counts=*/true);
  auto device = OpenWith(lines);
  ASSERT_TRUE(device);
  lines.BlockReads(true);
  std::atomic<bool> done{false};
  std::string got;
  std::thread reader([&] {
    got = Exchange(*device);
    done = true;
  });
  EXPECT_TRUE(Eventually([&] { return done.load(); }));
  lines.BlockReads(false);  // lets a stuck reader end, whatever happened
  reader.join();
  EXPECT_EQ(got, "\r\nOK\r\n");
}

// A driver that keeps no counts is still watched: its lines are read while
// a wait wants them (at most once per poll interval).
TEST_F(ModemLinePort, ADriverWithoutCountsIsStillWatched) {
  FakeModemLines lines(/*counts=*/false);
  auto device = OpenWith(lines);
  ASSERT_TRUE(device);
  EXPECT_EQ(Exchange(*device), "\r\nOK\r\n");
  lines.Set(TIOCM_DSR);  // CTS drops
  EXPECT_EQ(NextEvents(*device), kEventCts);
  std::uint32_t status = 0;
  ASSERT_EQ(device->GetModemStatus(status), kErrorSuccess);
  EXPECT_EQ(status, kModemDsrOn);
}

// A terminal whose other side never reads: writes block once it is full.
class DeafTerminal : public ::testing::Test {
 protected:
  // The terminal must be granted and unlocked before its other side can be opened. The link COM3
  // then lets the ordinary opener find it by port name.
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    ASSERT_EQ(::symlink(::ptsname(master_), (dir_.path() + "/COM3").c_str()), 0);
    std::uint32_t error = 0;
    device_ = SerialOpenerIn(dir_.path())(u"\\\\.\\COM3", error);
    ASSERT_TRUE(device_);
  }
  void TearDown() override {
    // The device goes first, so it is not closed on a terminal whose master has already
    // disappeared.
    device_.reset();
    ::close(master_);
  }

  zr::testing::TempDeviceDir dir_;
  int master_ = -1;
  std::unique_ptr<SerialDevice> device_;
};

TEST_F(DeafTerminal, BlockedWriteEndsOnAbortOrCancel) {
  const struct {
    const char* what;
    bool useAbortFlag;
  } cases[] = {{"abort flag", true}, {"CancelIo", false}};
  // 4 MiB is far more than a terminal buffers, so the write is bound to block with nobody reading.
  const std::vector<char> big(4 * 1024 * 1024, 'x');
  // Both rounds share one device: after an aborted write it must still accept another, which then
  // blocks on the terminal that is still full.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> abort{false}, done{false};
    std::uint32_t result = 0;
    std::size_t written = 0;
    std::thread writer([&] {
      // The last argument is a question that Write has to ask again while it is blocked. In the
      // abort case nothing else wakes it.
      result = device_->Write(big.data(), big.size(), written, [&] { return abort.load(); });
      done = true;
    });
    EXPECT_TRUE(Eventually([&] {
      // Repeated until the writer is done, because CancelIo may come before the write has begun to
      // block. Setting the flag again does no harm.
      if (c.useAbortFlag)
        abort = true;
      else
        device_->CancelIo();
      return done.load();
    }));
    writer.join();
    EXPECT_EQ(result, kErrorOperationAborted);
    // An aborted write reports how much was taken before it stopped, which must be less than the
    // whole.
    EXPECT_LT(written, big.size());
  }
}

}  // namespace
