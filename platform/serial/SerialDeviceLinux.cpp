// POSIX termios backend of SerialDevice.
//
// Blocking calls (WaitEvent, Write) poll the device together with an eventfd
// of their own, so SetEventMask, CancelIo and Close can release them at once
// without the races of a shared wake descriptor. Close waits until every
// call in progress has left before the descriptor is closed, so no thread
// ever touches a reused descriptor number.

#include "SerialDevice.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/DebugOutput.h"
#include "platform/serial/Termios.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zr::platform {
namespace {

// Reads errno, so it has to run before any other system call can overwrite the failure being
// reported.
std::uint32_t LastError() { return ErrnoToWinError(errno); }

// How often a blocked call looks at lines that cannot be polled: the modem
// lines of a real port, and the abort flag of a write.
constexpr int kModemLinePollMs = 50;
constexpr int kAbortPollMs = 20;

// Owns the descriptor. Calls that use it take a Use first, which refuses a closed device, and then
// work on fd_ without holding mutex_, so a thread blocked in WaitEvent does not keep another from
// reading or writing. The mutex guards closed_, inUse_, waiters_ and settings_; the atomics are
// read outside it.
class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice(int fd, bool hasModemLines, std::uint32_t modemStatus, const LineSettings& settings)
      : fd_(fd), hasModemLines_(hasModemLines), lastModemStatus_(modemStatus), settings_(settings) {}
  // Close waits for calls already in progress, but a call begun later would touch a destroyed
  // object, so the owner must see that no thread starts one.
  ~PosixSerialDevice() override { Close(); }

  std::uint32_t GetSettings(LineSettings& settings) override;
  std::uint32_t SetSettings(const LineSettings& settings) override;
  std::uint32_t SetEventMask(std::uint32_t mask) override;
  std::uint32_t WaitEvent(std::uint32_t& events) override;
  std::uint32_t QueuedBytes(std::size_t& count) override;
  std::uint32_t Read(void* buffer, std::size_t size, std::size_t& read) override;
  std::uint32_t Write(const void* buffer, std::size_t size, std::size_t& written,
                      const std::function<bool()>& aborted) override;
  std::uint32_t Purge() override;
  void CancelIo() override;
  std::uint32_t GetModemStatus(std::uint32_t& status) override;
  std::uint32_t SetDtr(bool on) override;
  void Close() override;

 private:
  // Tells the waits apart so that a new event mask ends event waits and leaves a write in progress
  // alone.
  enum class WaitKind { Event, Write };

  // A blocking call in progress: its own wake descriptor and release flag.
  struct Waiter {
    WaitKind kind;
    int wakeFd;
    // Guarded by mutex_. It never goes back to false, because a waiter serves a single call.
    bool released = false;
  };

  // Keeps the descriptor open while a call uses it.
  class Use {
   public:
    explicit Use(PosixSerialDevice& d) : d_(d) {
      std::lock_guard lock(d_.mutex_);
      // The test and the count happen under one lock, so Close either sees this call in inUse_ or
      // has already made it fail.
      ok_ = !d_.closed_;
      if (ok_) ++d_.inUse_;
    }
    ~Use() {
      if (!ok_) return;
      std::lock_guard lock(d_.mutex_);
      // Notifies with the mutex still held: Close cannot return, and the object cannot be
      // destroyed, until this thread is done with idle_.
      if (--d_.inUse_ == 0) d_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    PosixSerialDevice& d_;
    bool ok_;
  };

  // Raises or drops one modem control line (TIOCM_DTR, TIOCM_RTS).
  [[nodiscard]] std::uint32_t DriveModemLine(int line, bool on);

  std::list<Waiter>::iterator AddWaiter(WaitKind kind, std::uint32_t& error);
  void RemoveWaiter(std::list<Waiter>::iterator it);

  // A waiter registered for one WaitEvent or Write call, so that Release can
  // wake it; removed again on every way out of the call.
  class ScopedWaiter {
   public:
    // The waiter must be declared after the call's Use. It is then destroyed first, and the list
    // is no longer touched once Close may go on.
    ScopedWaiter(PosixSerialDevice& d, WaitKind kind) : d_(d), it_(d.AddWaiter(kind, error_)) {}
    ~ScopedWaiter() {
      if (error_ == kErrorSuccess) d_.RemoveWaiter(it_);
    }
    ScopedWaiter(const ScopedWaiter&) = delete;
    ScopedWaiter& operator=(const ScopedWaiter&) = delete;
    std::uint32_t Error() const { return error_; }
    std::list<Waiter>::iterator Position() const { return it_; }

   private:
    PosixSerialDevice& d_;
    // Has to stay declared before it_: members are initialised in this order, and AddWaiter writes
    // the error while it_ is being set. The other way round, this initialiser would wipe out a
    // failure.
    std::uint32_t error_ = kErrorSuccess;
    // Valid only while error_ is kErrorSuccess; otherwise it is the end of the list and must not
    // be dereferenced.
    std::list<Waiter>::iterator it_;
  };
  bool Released(std::list<Waiter>::iterator it);
  void Release(bool eventWaitsOnly);

  // What a wait reports once the peer is gone: DSR dropping once, if asked
  // for, then the access-denied failure of a vanished port.
  std::uint32_t HungUpResult(std::uint32_t mask, std::uint32_t& events);
  std::uint32_t ModemLineEvents(std::uint32_t mask);
  bool PeerHungUp();
  void MarkHungUp() { hungUp_.store(true); }

  // Changes only in Close, after the last Use is gone, which is why the calls may read it without
  // the mutex.
  int fd_;
  const bool hasModemLines_;
  std::atomic<std::uint32_t> mask_{0};
  // Once set it stays set: a device that hung up is not used again, even if its peer returns, and
  // has to be opened anew.
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> dsrDropReported_{false};
  // The modem status that the next WaitEvent round compares with; it starts with the levels found
  // at opening.
  std::atomic<std::uint32_t> lastModemStatus_;

  std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;
  int inUse_ = 0;
  // A list, because each blocked call keeps an iterator to its own entry while other calls add and
  // remove theirs.
  std::list<Waiter> waiters_;
  LineSettings settings_;  // what the caller set, for the fields termios has no place for
};

std::list<PosixSerialDevice::Waiter>::iterator PosixSerialDevice::AddWaiter(WaitKind kind, std::uint32_t& error) {
  // Nonblocking, so that the write in Release cannot stall while it holds the mutex. The counter
  // is never read back, so once signalled the descriptor stays readable and a wake-up that comes
  // before poll is not lost.
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    error = LastError();
    return waiters_.end();
  }
  std::lock_guard lock(mutex_);
  error = kErrorSuccess;
  return waiters_.insert(waiters_.end(), Waiter{kind, wakeFd});
}

// Closing the descriptor and erasing the entry under one lock keeps Release from writing to a
// number that has been closed and perhaps given to another file.
void PosixSerialDevice::RemoveWaiter(std::list<Waiter>::iterator it) {
  std::lock_guard lock(mutex_);
  ::close(it->wakeFd);
  waiters_.erase(it);
}

bool PosixSerialDevice::Released(std::list<Waiter>::iterator it) {
  std::lock_guard lock(mutex_);
  // closed_ is tested too, because a call may take its Use before Close but register its waiter
  // after Close has gone through the list. Nobody sets that waiter's flag, and without this test
  // it could block while Close waits for it.
  return it->released || closed_;
}

// Marks and wakes the waiters registered at this moment; a call that starts afterwards is not
// affected. The flag is what the calls test, and the eventfd only gets them out of poll.
void PosixSerialDevice::Release(bool eventWaitsOnly) {
  std::lock_guard lock(mutex_);
  for (auto& w : waiters_) {
    if (eventWaitsOnly && w.kind != WaitKind::Event) continue;
    w.released = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(w.wakeFd, &one, sizeof one);
  }
}

std::uint32_t PosixSerialDevice::GetSettings(LineSettings& settings) {
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return LastError();
  std::lock_guard lock(mutex_);
  // Starts from the remembered settings, since DTR, RTS and the split of hardware flow control
  // cannot be read from termios. What termios does know then overwrites the copy.
  settings = settings_;
  settings.baudRate = SpeedToBaud(::cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: settings.byteSize = 5; break;
    case CS6: settings.byteSize = 6; break;
    case CS7: settings.byteSize = 7; break;
    default: settings.byteSize = 8; break;
  }
  settings.parity = (tio.c_cflag & PARENB) == 0 ? Parity::None : (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  settings.parityCheck = (tio.c_iflag & INPCK) != 0;
  settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  // CRTSCTS covers both directions. If the caller had set only ctsOutputFlow, the remembered pair
  // true/false is kept while the flag is on. If neither was remembered, the flag came from
  // elsewhere and both are reported as on.
  const bool hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
  if (!hardwareFlow)
    settings.ctsOutputFlow = settings.rtsHandshake = false;
  else if (!settings.ctsOutputFlow && !settings.rtsHandshake)
    settings.ctsOutputFlow = settings.rtsHandshake = true;
  settings.xonXoffOut = (tio.c_iflag & IXON) != 0;
  settings.xonXoffIn = (tio.c_iflag & IXOFF) != 0;
  return kErrorSuccess;
}

// Arguments are checked before the device is touched, so a bad rate, size or stop bit count
// changes nothing. The line flags are applied next, then the modem lines, and the settings are
// remembered last.
std::uint32_t PosixSerialDevice::SetSettings(const LineSettings& settings) {
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  speed_t code;
  if (!BaudToSpeed(settings.baudRate, code)) return kErrorInvalidParameter;
  if (settings.byteSize < 5 || settings.byteSize > 8) return kErrorInvalidParameter;
  if (settings.stopBits != 1 && settings.stopBits != 2) return kErrorInvalidParameter;

  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return LastError();
  MakeRaw(tio);
  ::cfsetispeed(&tio, code);
  ::cfsetospeed(&tio, code);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The range check above keeps the index within 0 to 3; 7 data bits give index 2, CS7.
  tio.c_cflag = (tio.c_cflag & ~CSIZE) | kSizes[settings.byteSize - 5];
  // Clears what this method controls before setting it again, so that options of an earlier call
  // do not linger.
  tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_iflag &= ~(INPCK | IXON | IXOFF);
  if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (settings.parityCheck) tio.c_iflag |= INPCK;
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  // termios has one switch for both directions of hardware flow control.
  if (settings.ctsOutputFlow || settings.rtsHandshake) tio.c_cflag |= CRTSCTS;
  if (settings.xonXoffOut) tio.c_iflag |= IXON;
  if (settings.xonXoffIn) tio.c_iflag |= IXOFF;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return LastError();

  if (hasModemLines_) {
    if (const std::uint32_t error = DriveModemLine(TIOCM_DTR, settings.dtrOn); error != kErrorSuccess) return error;
    // With the handshake on, the driver moves RTS itself, so a fixed level must not be forced on
    // it.
    if (!settings.rtsHandshake)
      if (const std::uint32_t error = DriveModemLine(TIOCM_RTS, settings.rtsOn); error != kErrorSuccess) return error;
  }
  std::lock_guard lock(mutex_);
  // Reached only when every step has succeeded; after a failure GetSettings still starts from the
  // previous values.
  settings_ = settings;
  return kErrorSuccess;
}

std::uint32_t PosixSerialDevice::SetEventMask(std::uint32_t mask) {
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  // Stored before the release, so a wait that registers too late to be released is sure to load
  // the new mask.
  mask_.store(mask);
  Release(/*eventWaitsOnly=*/true);
  return kErrorSuccess;
}

bool PosixSerialDevice::PeerHungUp() {
  if (hungUp_.load()) return true;
  // Asks for no events and does not wait: poll reports hang-up and error conditions whether or not
  // they were requested.
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) MarkHungUp();
  return hungUp_.load();
}

std::uint32_t PosixSerialDevice::HungUpResult(std::uint32_t mask, std::uint32_t& events) {
  // The exchange lets just one wait have the DSR event. With kEventDsr in the mask, the first wait
  // succeeds with that event and the next fails with kErrorAccessDenied; without it, the flag
  // stays untouched and the wait fails at once.
  if ((mask & kEventDsr) && !dsrDropReported_.exchange(true)) {
    events = kEventDsr;
    return kErrorSuccess;
  }
  return kErrorAccessDenied;
}

std::uint32_t PosixSerialDevice::ModemLineEvents(std::uint32_t mask) {
  if (!hasModemLines_) return 0;
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    // These codes mean the device is gone. Other failures count as no change, and the wait goes
    // on.
    if (errno == EIO || errno == ENXIO || errno == ENODEV) MarkHungUp();
    return 0;
  }
  const std::uint32_t status = ModemStatusOfLines(bits);
  // XOR leaves the bits that differ: 0x30 before and 0x10 now give 0x20, so DSR changed and CTS
  // did not. The exchange also uses up changes the mask does not ask for, so they are not reported
  // later.
  const std::uint32_t changed = status ^ lastModemStatus_.exchange(status);
  std::uint32_t events = 0;
  if ((changed & kModemDsrOn) && (mask & kEventDsr)) events |= kEventDsr;
  if ((changed & kModemCtsOn) && (mask & kEventCts)) events |= kEventCts;
  return events;
}

std::uint32_t PosixSerialDevice::WaitEvent(std::uint32_t& events) {
  events = 0;
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  const ScopedWaiter waiter(*this, WaitKind::Event);
  if (waiter.Error() != kErrorSuccess) return waiter.Error();
  const auto self = waiter.Position();

  bool idleReadiness = false;
  while (true) {
    // Loaded before the release test: if SetEventMask comes in between, the test sees the release,
    // and the wait does not go on with the old mask.
    const std::uint32_t mask = mask_.load();
    if (Released(self)) return kErrorSuccess;
    if (hungUp_.load()) return HungUpResult(mask, events);

    // Even with no events requested, poll still reports a hang-up on the device, so a wait for
    // modem lines alone notices it.
    pollfd fds[2] = {{fd_, static_cast<short>((mask & kEventRxChar) && !idleReadiness ? POLLIN : 0), 0},
                     {self->wakeFd, POLLIN, 0}};
    int timeout = -1;
    // Changes of the modem lines do not wake poll, so they are looked at every 50 ms. A wait for
    // input alone sleeps until something happens.
    if (hasModemLines_ && (mask & (kEventDsr | kEventCts))) timeout = kModemLinePollMs;
    if (idleReadiness) timeout = kModemLinePollMs;
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // The pause lasts for one poll; the next round asks for input again.
    idleReadiness = false;
    if (Released(self)) return kErrorSuccess;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      MarkHungUp();
      // Goes back to the top, where HungUpResult decides between a last DSR event and the failure.
      continue;
    }
    events |= ModemLineEvents(mask);
    if (hungUp_.load()) continue;
    if (fds[0].revents & POLLIN) {
      int queued = 0;
      if (::ioctl(fd_, FIONREAD, &queued) != 0) {
        MarkHungUp();
        continue;
      }
      if (queued > 0) events |= kEventRxChar;
      // Readable with nothing queued (another thread took it): do not poll
      // for input again at once, or the wait would spin.
      else
        idleReadiness = true;
    }
    if (events != 0) return kErrorSuccess;
  }
}

std::uint32_t PosixSerialDevice::QueuedBytes(std::size_t& count) {
  count = 0;
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  if (hungUp_.load()) return kErrorAccessDenied;
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) != 0) {
    // EIO is how a terminal whose other end has hung up answers, so it is remembered for the other
    // calls too.
    if (errno == EIO) {
      MarkHungUp();
      return kErrorAccessDenied;
    }
    return LastError();
  }
  count = static_cast<std::size_t>(queued < 0 ? 0 : queued);
  return kErrorSuccess;
}

std::uint32_t PosixSerialDevice::Read(void* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  // A read of 0 bytes would return 0 and could be mistaken below for a hang-up.
  if (size == 0) return kErrorSuccess;
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
      read = static_cast<std::size_t>(n);
      return kErrorSuccess;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing to read is a success with `read` at 0, as the descriptor is nonblocking.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kErrorSuccess;
    // A raw terminal without VMIN/VTIME reads 0 when it is merely empty; a
    // hung-up one reads 0 (or fails with EIO) for good.
    if (n == 0 && !PeerHungUp()) return kErrorSuccess;
    // Comes here after an empty read with the peer gone, or any read error not handled above; both
    // count as a vanished port.
    MarkHungUp();
    return kErrorAccessDenied;
  }
}

std::uint32_t PosixSerialDevice::Write(const void* buffer, std::size_t size, std::size_t& written,
                                       const std::function<bool()>& aborted) {
  // Counts up as parts are accepted, so after an abort or an error the caller can tell how much
  // the driver took.
  written = 0;
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  const ScopedWaiter waiter(*this, WaitKind::Write);
  if (waiter.Error() != kErrorSuccess) return waiter.Error();
  const auto self = waiter.Position();

  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (written < size) {
    // Tested before each attempt, so a cancelled write stops between two parts even when the
    // driver keeps accepting data.
    if (Released(self) || (aborted && aborted())) return kErrorOperationAborted;
    const ssize_t n = ::write(fd_, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {self->wakeFd, POLLIN, 0}};
      // The callback cannot wake poll, so it is asked again at least every 20 ms; without one,
      // only the device or the waiter's descriptor ends the sleep. After EINTR, revents is still 0
      // and the loop simply tries again.
      if (::poll(fds, 2, aborted ? kAbortPollMs : -1) < 0 && errno != EINTR) return LastError();
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        MarkHungUp();
        return kErrorAccessDenied;
      }
      continue;
    }
    if (n < 0 && errno == EIO) {
      MarkHungUp();
      return kErrorAccessDenied;
    }
    // A write that takes nothing and gives no error is made a failure, as trying again could loop
    // forever.
    return n < 0 ? LastError() : kErrorGenFailure;
  }
  return kErrorSuccess;
}

std::uint32_t PosixSerialDevice::Purge() {
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  if (::tcflush(fd_, TCIOFLUSH) != 0) return LastError();
  return kErrorSuccess;
}

// Needs no Use, because it touches only the waiters and not the device.
void PosixSerialDevice::CancelIo() { Release(/*eventWaitsOnly=*/false); }

std::uint32_t PosixSerialDevice::GetModemStatus(std::uint32_t& status) {
  status = 0;
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  // Leaves lastModemStatus_ alone, so asking for the status does not swallow a change that
  // WaitEvent has still to report.
  if (hasModemLines_) {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
      if (errno == EIO) MarkHungUp();
      return hungUp_.load() ? kErrorAccessDenied : LastError();
    }
    status = ModemStatusOfLines(bits);
    return kErrorSuccess;
  }
  // A pseudo-terminal has no modem lines: its "DSR" is the peer being there.
  if (!PeerHungUp()) status = kModemDsrOn | kModemCtsOn;
  return kErrorSuccess;
}

std::uint32_t PosixSerialDevice::SetDtr(bool on) {
  Use use(*this);
  if (!use) return kErrorInvalidHandle;
  {
    std::lock_guard lock(mutex_);
    // Remembered here because GetSettings has no other source for the DTR level.
    settings_.dtrOn = on;
  }
  if (!hasModemLines_) return kErrorSuccess;  // nothing to drive on a pseudo-terminal
  return DriveModemLine(TIOCM_DTR, on);
}

std::uint32_t PosixSerialDevice::DriveModemLine(int line, bool on) {
  // TIOCMBIS and TIOCMBIC change only the bits given, so moving DTR leaves RTS as it is.
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0) return LastError();
  return kErrorSuccess;
}

// Setting closed_ first turns new calls away, then the blocked ones are woken and waited for. It
// must not be called from a Write's abort callback: that write counts as in use, and Close would
// wait for it forever.
void PosixSerialDevice::Close() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  closed_ = true;
  // Does the work of Release in place, since Release would lock the mutex already held here.
  for (auto& w : waiters_) {
    w.released = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(w.wakeFd, &one, sizeof one);
  }
  // The wait gives up the mutex, which the leaving calls need to remove their waiters and lower
  // inUse_.
  idle_.wait(lock, [&] { return inUse_ == 0; });
  // A pseudo-terminal that outlives us (the simulator keeps it) must accept
  // the next opener, so drop the exclusive mode before closing.
  // Failing only when the device is already gone, which needs no undoing.
  (void)::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the advisory lock
  fd_ = -1;
}

std::mutex g_lowLatencyMutex;
LowLatencyRequest g_lowLatencyRequest;  // guarded by g_lowLatencyMutex; empty: RequestLowLatency

void AskForLowLatency(int fd, const std::string& path) {
  LowLatencyRequest request;
  {
    std::lock_guard lock(g_lowLatencyMutex);
    // Copied so that the request runs without the lock; one that calls SetLowLatencyRequest would
    // otherwise deadlock.
    request = g_lowLatencyRequest;
  }
  const std::uint32_t error = request ? request(fd) : RequestLowLatency(fd);
  if (error == kErrorSuccess) return;
  // Not a reason to give up the port: only the answers' latency suffers.
  OutputDebugString(u"[serial] " + Utf8ToUtf16(path) + u": the driver refused the low-latency flag (error " +
                    Utf8ToUtf16(std::to_string(error)) + u"); answers may wait for the adapter's latency timer\n");
}

std::unique_ptr<SerialDevice> OpenPosixDevice(const std::string& path, std::uint32_t& error) {
  if (path.empty()) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  // O_NONBLOCK keeps the opening from waiting for a carrier and lets Read return at once. O_NOCTTY
  // keeps the port from becoming the controlling terminal, and O_CLOEXEC keeps programs started
  // later from inheriting the descriptor and, with it, the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    return nullptr;
  }
  // An error passed as LastError() is worked out before the body runs, so the close cannot disturb
  // its errno.
  auto fail = [&](std::uint32_t code) -> std::unique_ptr<SerialDevice> {
    ::close(fd);
    error = code;
    return nullptr;
  };
  if (!::isatty(fd)) return fail(kErrorInvalidFunction);
  // TIOCEXCL keeps out other users but not root; the advisory lock keeps out
  // everyone who opens through this layer, root included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? kErrorAccessDenied : LastError());
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(LastError());

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(LastError());
  MakeRaw(tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(LastError());
  AskForLowLatency(fd, path);

  int bits = 0;
  // A driver that cannot answer this request is treated as having no modem lines, as with a
  // pseudo-terminal.
  const bool hasModemLines = ::ioctl(fd, TIOCMGET, &bits) == 0;
  // Becomes the starting point for change detection, so a line that is already on is not reported
  // as an event by the first wait.
  const std::uint32_t status = hasModemLines ? ModemStatusOfLines(bits) : 0;
  LineSettings settings;
  settings.baudRate = SpeedToBaud(::cfgetospeed(&tio));
  settings.dtrOn = !hasModemLines || (bits & TIOCM_DTR) != 0;
  settings.rtsOn = !hasModemLines || (bits & TIOCM_RTS) != 0;
  error = kErrorSuccess;
  // From here on the device owns the descriptor and closes it.
  return std::make_unique<PosixSerialDevice>(fd, hasModemLines, status, settings);
}

}  // namespace

std::uint32_t RequestLowLatency(int fd) {
  // The driver's whole record is read, one flag is added and the record is written back, so its
  // other settings stay as they were. If the flag is already set, nothing is written.
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return LastError();
  if (serial.flags & ASYNC_LOW_LATENCY) return kErrorSuccess;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) return LastError();
  return kErrorSuccess;
}

void SetLowLatencyRequest(LowLatencyRequest request) {
  std::lock_guard lock(g_lowLatencyMutex);
  g_lowLatencyRequest = std::move(request);
}

std::unique_ptr<SerialDevice> OpenSerialDevice(std::u16string_view devicePath, std::uint32_t& error) {
  return OpenPosixDevice(ResolveDevicePath(devicePath), error);
}

SerialOpener DefaultSerialOpener() { return &OpenSerialDevice; }

SerialOpener SerialOpenerIn(std::string folder) {
  // The opener keeps its own copy of the folder, so it may outlive the caller's string and does
  // not consult ZR_DEVICE_DIR.
  return [folder = std::move(folder)](std::u16string_view devicePath, std::uint32_t& error) {
    return OpenPosixDevice(ResolveDevicePath(devicePath, folder), error);
  };
}

}  // namespace zr::platform
