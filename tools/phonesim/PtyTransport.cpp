/*
 * Plays a phone's serial port on a pseudo-terminal. One thread, in Run, reads the host's bytes,
 * calls the PhoneBehaviour and the timed tasks, and writes the answers; Send, HangUp and After
 * only record a request under mutex_ and wake that thread through an eventfd. Host bytes reach the
 * behaviour directly or, on a paced line, by way of input_; phone bytes pass through output_ and,
 * with a USB adapter, adapterHeld_ and adapterOut_. mutex_ is released before a behaviour or task
 * runs, so that it can call back into the transport.
 */
#include "tools/phonesim/PtyTransport.h"

#include "platform/serial/Termios.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace zr::sim {
namespace {

// The pseudo-terminal's speed code for a phone speed (115200 when termios
// has no code for it).
speed_t SpeedOf(std::uint32_t baud) {
  speed_t speed = B115200;
  return platform::BaudToSpeed(baud, speed) ? speed : B115200;
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// How long `bytes` take on a line at `bitsPerSecond`, 10 bits a byte.
std::chrono::microseconds LineTime(std::size_t bytes, std::uint32_t bitsPerSecond) {
  // Multiplies before dividing to keep the microseconds: 100 bytes at 115200 give 8680. The rate
  // must not be 0, which callers check first.
  return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1'000'000 / bitsPerSecond);
}

// Largest piece written in one go while pacing: about 10 ms of line time.
std::size_t PacedChunk(std::uint32_t bitsPerSecond) { return std::max<std::size_t>(1, bitsPerSecond / 10 / 100); }

}  // namespace

PtyTransport::PtyTransport(TransportOptions options, PhoneBehaviour* behaviour)
    : options_(std::move(options)), phoneBaud_(options_.phoneBaud), behaviour_(behaviour) {}

// A std::thread still joinable at its destruction would end the program, so Stop joins it first.
PtyTransport::~PtyTransport() { Stop(); }

std::string PtyTransport::LinkPath() const { return options_.deviceDir + "/" + options_.portName; }

bool PtyTransport::Start(std::string& error) {
  // A second Start on a running transport changes nothing and succeeds.
  if (thread_.joinable()) return true;
  // The name becomes a file name in deviceDir; a slash would put the link in another folder.
  if (options_.portName.empty() || options_.portName.find('/') != std::string::npos) {
    error = "bad port name '" + options_.portName + "'";
    return false;
  }
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    error = SystemError("eventfd");
    return false;
  }
  // Opened before the thread exists, so the link is in place when Start returns true.
  if (!OpenTerminal(error)) {
    ::close(wake_);
    wake_ = -1;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Must not be called from a behaviour or a task: they run on the thread that is joined here.
void PtyTransport::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Without this the thread could stay asleep in ppoll and the join would wait with it.
  Wake();
  thread_.join();
  CloseTerminal();
  ::close(wake_);
  wake_ = -1;
  std::lock_guard lock(mutex_);
  tasks_.clear();
  output_.clear();
  onLine_ = 0;
  input_.clear();
  adapterHeld_.clear();
  adapterOut_.clear();
}

// The pointer is borrowed and never deleted here. Null is allowed and drops what is received; a
// new behaviour gets no OnConnected until the port next comes back.
void PtyTransport::SetBehaviour(PhoneBehaviour* behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

bool PtyTransport::OpenTerminal(std::string& error) {
  // Non-blocking, because ReceiveFromHost reads until nothing is left and would otherwise hang the
  // loop.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    error = SystemError("posix_openpt");
    return false;
  }
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    error = SystemError("pseudo-terminal setup");
    ::close(master);
    return false;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    error = SystemError("opening the terminal");
    ::close(master);
    return false;
  }
  termios tio{};
  const std::uint32_t initial = phoneBaud_.load() != 0 ? phoneBaud_.load() : 115200;
  if (::tcgetattr(slave, &tio) == 0) {
    platform::MakeRaw(tio);
    ::cfsetispeed(&tio, SpeedOf(initial));
    ::cfsetospeed(&tio, SpeedOf(initial));
  }
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) {
    error = SystemError("setting up the terminal");
    ::close(slave);
    ::close(master);
    return false;
  }

  // Replace the link atomically, so an opener never sees a half-made one.
  const std::string link = LinkPath();
  // In the same folder as the link, so that rename stays within one file system. A leftover of the
  // same name is removed first, since symlink does not overwrite.
  const std::string temp = options_.deviceDir + "/." + options_.portName + ".new" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(name, temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
    error = SystemError(("linking " + link).c_str());
    ::unlink(temp.c_str());
    ::close(slave);
    ::close(master);
    return false;
  }
  // The members are set only after every step has succeeded; a failed open leaves the port marked
  // as gone.
  slave_ = slave;
  master_.store(master);
  present_.store(true);
  ++connections_;
  return true;
}

void PtyTransport::CloseTerminal() {
  // Nothing to do when a hang-up has already closed the port, as when Stop follows one.
  if (master_.load() < 0) return;
  present_.store(false);
  {
    std::lock_guard lock(mutex_);
    input_.clear();  // bytes still on the line are lost with it
    adapterHeld_.clear();
    adapterOut_.clear();
    holding_ = false;  // and a new terminal starts without a hold
  }
  ::unlink(LinkPath().c_str());
  // Closing the master hangs up every opener of the slave.
  ::close(master_.exchange(-1));
  ::close(slave_);
  slave_ = -1;
}

// The result can be ignored: a write fails for a full counter, and then the descriptor is readable
// anyway.
void PtyTransport::Wake() {
  const std::uint64_t one = 1;
  if (wake_ >= 0) [[maybe_unused]]
    auto n = ::write(wake_, &one, sizeof one);
}

void PtyTransport::Send(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    output_.append(bytes);
    // Pacing counts from this moment, not from when the thread gets to the bytes.
    lastSent_ = SteadyClock::now();
  }
  Wake();
}

// Only notes the request; Run closes the port once output_ and the adapter are empty. A second
// call before that replaces the delay.
void PtyTransport::HangUp(Millis comeBackAfter) {
  {
    std::lock_guard lock(mutex_);
    hangUpRequested_ = true;
    comeBackAfter_ = comeBackAfter;
  }
  Wake();
}

// Leaves the terminal's settings alone. The new speed is compared with the host's when the next
// bytes are read, not when they were written.
void PtyTransport::SetPhoneBaud(std::uint32_t baud) { phoneBaud_.store(baud); }

std::uint32_t PtyTransport::HostBaud() const {
  const int master = master_.load();
  termios tio{};
  if (master < 0 || ::tcgetattr(master, &tio) != 0) return 0;
  return platform::SpeedToBaud(::cfgetospeed(&tio));
}

void PtyTransport::After(Millis delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // The multimap sorts by due time and keeps tasks with the same time in the order they were
    // added.
    tasks_.emplace(SteadyClock::now() + delay, std::move(task));
  }
  Wake();
}

std::optional<timespec> PtyTransport::PollTimeout(SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  SteadyClock::time_point due = SteadyClock::time_point::max();
  if (!tasks_.empty()) due = tasks_.begin()->first;
  // With a piece on the line, sleep until it has crossed; otherwise do not sleep, so that
  // FlushOutput can start on the queue.
  if (!output_.empty()) due = std::min(due, onLine_ > 0 ? onLineUntil_ : now);
  if (!adapterHeld_.empty()) due = std::min(due, adapterHeldSince_ + options_.usbLatency);
  if (!input_.empty()) due = std::min(due, input_.front().first);
  if (comeBackPending_) due = std::min(due, comeBackAt_);
  if (holding_) due = std::min(due, holdUntil_);
  if (due == SteadyClock::time_point::max()) return std::nullopt;
  // To the microsecond: a paced line whose bytes were due up to a
  // millisecond late would add that to every exchange.
  const auto wait = std::clamp<std::chrono::microseconds>(std::chrono::ceil<std::chrono::microseconds>(due - now),
                                                          std::chrono::microseconds(0), std::chrono::minutes(1));
  // Splits the wait for timespec, whose nanoseconds must stay below one second: 1,500,250
  // microseconds become 1 s and 500,250,000 ns. Waits are cut to one minute, after which the loop
  // simply works out the next one.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
}

// Copies the pointer under the lock so that the caller can use it unlocked; a callback that calls
// Send would deadlock on mutex_ otherwise.
PhoneBehaviour* PtyTransport::Behaviour() {
  std::lock_guard lock(mutex_);
  return behaviour_;
}

void PtyTransport::Run() {
  if (PhoneBehaviour* behaviour = Behaviour()) behaviour->OnConnected(*this);
  while (true) {
    const int master = master_.load();
    pollfd fds[2] = {{wake_, POLLIN, 0}, {master, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // Wait for room only while there is something to send and it is due.
      if (master >= 0 && !output_.empty() && (PaceRate() == 0 || (onLine_ > 0 && onLineUntil_ <= SteadyClock::now())) &&
          options_.usbLatency.count() == 0)
        fds[1].events |= POLLOUT;
      // Bytes still here were refused by a full terminal, so wait for room.
      if (master >= 0 && !adapterOut_.empty()) fds[1].events |= POLLOUT;
    }
    const std::optional<timespec> timeout = PollTimeout(SteadyClock::now());
    // While the port is gone only the eventfd is polled, and timers and the come-back still run.
    const int n = ::ppoll(fds, master >= 0 ? 2 : 1, timeout ? &*timeout : nullptr, nullptr);
    if (n < 0 && errno != EINTR) return;
    // Reading resets the counter; left alone, it would make every later ppoll return at once.
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
    }
    // Tasks are checked against this earlier time, so one added during this round waits for the
    // next, and a task that keeps re-adding itself cannot shut out the polling.
    const auto now = SteadyClock::now();
    if (master >= 0 && (fds[1].revents & POLLIN)) ReceiveFromHost();
    // Input comes before output, and output before the adapter, so that an unpaced answer can
    // leave in the round that caused it.
    DeliverDueInput(SteadyClock::now());
    FlushOutput(now);
    FlushAdapter(SteadyClock::now());
    RunDueTasks(now);
    ReleaseDueHold(SteadyClock::now());

    bool hangUp = false, comeBack = false;
    Millis after{0};
    {
      std::lock_guard lock(mutex_);
      if (hangUpRequested_ && output_.empty() && AdapterEmpty()) {
        hangUpRequested_ = false;
        hangUp = true;
        after = comeBackAfter_;
      }
      if (comeBackPending_ && comeBackAt_ <= now) {
        comeBackPending_ = false;
        comeBack = true;
      }
    }
    if (hangUp) {
      // Outside the lock, because CloseTerminal takes mutex_ itself.
      CloseTerminal();
      std::lock_guard lock(mutex_);
      // A negative delay (kStayAway) schedules no return. The delay counts from the closing, not
      // from the HangUp call.
      if (after >= Millis(0)) {
        comeBackPending_ = true;
        comeBackAt_ = SteadyClock::now() + after;
      }
    }
    if (comeBack) {
      std::string error;
      // A failed reopening is not repeated: the port stays gone until another HangUp asks for a
      // come-back.
      if (!OpenTerminal(error)) {
        std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
        continue;
      }
      if (PhoneBehaviour* behaviour = Behaviour()) behaviour->OnConnected(*this);
    }
  }
}

void PtyTransport::ReceiveFromHost() {
  std::vector<char> buffer(4096);
  while (true) {
    const ssize_t n = ::read(master_.load(), buffer.data(), buffer.size());
    if (n <= 0) return;
    // The host's bytes reach the phone only at the phone's speed.
    const std::uint32_t phone = phoneBaud_.load();
    if (phone != 0 && HostBaud() != phone) {
      ignored_ += static_cast<std::size_t>(n);
      continue;
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (const std::uint32_t rate = PaceRate(); rate != 0) {
      const auto now = SteadyClock::now();
      std::lock_guard lock(mutex_);
      // Blocks queue behind each other on the line. At 115200, 100 bytes read at T arrive at T +
      // 8680 microseconds; 100 more read at T + 2000 arrive at T + 17360.
      inputFree_ = std::max(inputFree_, now) + LineTime(static_cast<std::size_t>(n), rate);
      input_.emplace_back(inputFree_, std::string(bytes));
      continue;
    }
    if (PhoneBehaviour* behaviour = Behaviour()) behaviour->OnReceived(*this, bytes);
  }
}

void PtyTransport::DeliverDueInput(SteadyClock::time_point now) {
  while (true) {
    std::string bytes;
    PhoneBehaviour* behaviour;
    {
      std::lock_guard lock(mutex_);
      if (stop_ || input_.empty() || input_.front().first > now) return;
      bytes = std::move(input_.front().second);
      input_.pop_front();
      // Read directly, since Behaviour() would lock mutex_ a second time.
      behaviour = behaviour_;
    }
    if (behaviour) behaviour->OnReceived(*this, bytes);
  }
}

// With paceAtHostSpeed the rate is 0, meaning unpaced, while the port is gone.
std::uint32_t PtyTransport::PaceRate() const {
  return options_.paceAtHostSpeed ? HostBaud() : options_.paceBitsPerSecond;
}

void PtyTransport::FlushOutput(SteadyClock::time_point now) {
  const int master = master_.load();
  std::lock_guard lock(mutex_);
  if (master < 0) {
    output_.clear();  // nobody to hear it while the port is gone
    onLine_ = 0;
    return;
  }
  while (!output_.empty()) {
    std::size_t size = output_.size();
    const std::uint32_t rate = PaceRate();
    if (rate != 0) {
      // A piece goes onto the line when the one before it has crossed (or
      // when the phone sent it, if later) and reaches the host when its
      // last byte has: however late this thread is, the line keeps time.
      if (onLine_ == 0) {
        // At 115200 a piece is 115 bytes and takes 9982 microseconds. On an idle line, 300 bytes
        // sent at T go out as 115 at T + 9982, 115 at T + 19964 and 70 at T + 26040.
        onLine_ = std::min(size, PacedChunk(rate));
        onLineUntil_ = std::max(onLineUntil_, lastSent_) + LineTime(onLine_, rate);
      }
      if (onLineUntil_ > now) return;
      size = onLine_;
    }
    ssize_t n = 0;
    if (options_.usbLatency.count() > 0) {
      // Into the adapter, which decides when the host sees it.
      if (adapterHeld_.empty()) adapterHeldSince_ = now;
      adapterHeld_.append(output_, 0, size);
      n = static_cast<ssize_t>(size);
    } else {
      n = ::write(master, output_.data(), size);
      if (n <= 0) return;  // full: POLLOUT brings us back
    }
    output_.erase(0, static_cast<std::size_t>(n));
    // After a short write the rest of the piece stays counted with its time already past, so it
    // follows without being charged line time again.
    if (rate != 0) onLine_ -= std::min(onLine_, static_cast<std::size_t>(n));
  }
}

void PtyTransport::FlushAdapter(SteadyClock::time_point now) {
  const int master = master_.load();
  std::lock_guard lock(mutex_);
  if (options_.usbLatency.count() == 0) return;
  // For example, 130 held bytes pass on two packets of 62, and the last 6 wait for more bytes or
  // the timer.
  while (adapterHeld_.size() >= kUsbPacketPayload) {
    adapterOut_.append(adapterHeld_, 0, kUsbPacketPayload);
    adapterHeld_.erase(0, kUsbPacketPayload);
    adapterHeldSince_ = now;  // the timer starts again with each packet sent
  }
  if (!adapterHeld_.empty() && adapterHeldSince_ + options_.usbLatency <= now) {
    adapterOut_ += adapterHeld_;
    adapterHeld_.clear();
  }
  if (master < 0) {
    adapterOut_.clear();
    return;
  }
  while (!adapterOut_.empty()) {
    const ssize_t n = ::write(master, adapterOut_.data(), adapterOut_.size());
    if (n <= 0) return;  // full: POLLOUT brings us back
    adapterOut_.erase(0, static_cast<std::size_t>(n));
  }
}

void PtyTransport::RunDueTasks(SteadyClock::time_point now) {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (stop_ || tasks_.empty() || tasks_.begin()->first > now) return;
      task = std::move(tasks_.begin()->second);
      // Removed before it runs, so the task can add others and is not run twice.
      tasks_.erase(tasks_.begin());
    }
    task();
  }
}

void PtyTransport::HoldInput(Millis busy) {
  {
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    // Holds add up: 1000 ms asked for at T and 500 ms more at T + 200 end at T + 1500. After a
    // finished hold, counting starts from now.
    holdUntil_ = std::max(holding_ ? holdUntil_ : now, now) + busy;
    holding_ = true;
    // The slave side's output is what the host writes: stopped, its
    // writes wait for room that does not come until it is started again.
    if (slave_ >= 0) ::tcflow(slave_, TCOOFF);
  }
  // The loop must work out its sleep again, or it could miss the end of the hold.
  Wake();
}

void PtyTransport::ReleaseDueHold(SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  // Compared with the latest holdUntil_, so an extended hold is not released at its first end.
  if (!holding_ || holdUntil_ > now) return;
  holding_ = false;
  if (slave_ >= 0) ::tcflow(slave_, TCOON);
}

}  // namespace zr::sim
