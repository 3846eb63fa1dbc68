#include "upgrader/device/Com.h"

#include "upgrader/device/ComMessages.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zr::upgrader {

using platform::SerialDevice;

namespace {

std::u16string Number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

struct CCom::ReaderControl {
  // Set once; checked under State::appendMutex before every append and
  // notification, so a stopped reader is never caught half-way.
  std::atomic<bool> stop{false};
  std::mutex pauseMutex;
  std::condition_variable pauseWake;
};

struct CCom::WriteJob {
  explicit WriteJob(msg::Clock& clock) : done(msg::Event::Reset::Manual, false, clock) {}
  msg::Event done;
  std::atomic<int> result{0};
};

struct CCom::CloseJob {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // Close stopped waiting; the thread must not reset
};

// Everything the port's threads touch. Threads hold a reference, so a close
// thread abandoned on a blocking device never outlives what it uses.
struct CCom::State {
  State(platform::SerialOpener o, msg::Clock& c)
      : opener(std::move(o)), clock(c), ring(new unsigned char[kRingSize]()), writeAbort(msg::Event::Reset::Manual,
                                                                                          false, c) {}

  const platform::SerialOpener opener;
  msg::Clock& clock;
  const std::unique_ptr<unsigned char[]> ring;

  std::atomic<int> unread{0};
  int writeIndex = 0;          // reader side, under appendMutex
  int readIndex = 0;           // owner side
  int pendingFrameLength = 0;  // owner side
  std::atomic<int> receiveMode{0};
  std::atomic<char> lineTerminator{10};
  msg::Event writeAbort;

  // Appends, notifications, stopping a reader and emptying the ring.
  std::mutex appendMutex;

  mutable std::mutex mutex;  // guards the fields below
  std::shared_ptr<SerialDevice> device;
  msg::HWND owner;
  std::shared_ptr<ReaderControl> reader;
  std::shared_ptr<WriteJob> lastWrite;
  std::u16string portName;
  std::uint32_t baudRate = 0;
  std::uint8_t byteSize = 8;
  std::u16string parity;
  int stopBits = 1;

  // Reader and write threads still running (the destructor waits for them).
  std::mutex threadsMutex;
  std::condition_variable threadsDone;
  int liveThreads = 0;

  std::shared_ptr<SerialDevice> Device() const {
    std::lock_guard lock(mutex);
    return device;
  }
  msg::HWND Owner() const {
    std::lock_guard lock(mutex);
    return owner;
  }

  void Log(const std::u16string& text) {
    std::u16string line = text;
    msg::SendMessage(Owner(), WM_USER_LOG_INFO, reinterpret_cast<msg::WPARAM>(&line), kLogColourRed);
  }

  // Posts a notification unless the reader has been stopped.
  void Notify(const ReaderControl& reader, msg::WPARAM code, msg::LPARAM value) {
    std::lock_guard lock(appendMutex);
    if (!reader.stop.load()) msg::PostMessage(Owner(), WM_COM_NOTIFY, code, value);
  }

  void Stop(ReaderControl& reader) {
    {
      std::lock_guard lock(appendMutex);
      reader.stop.store(true);
    }
    std::lock_guard lock(reader.pauseMutex);
    reader.pauseWake.notify_all();
  }

  // Copies received bytes behind the unread ones. Bytes that would overwrite
  // unread data are dropped: the ring is full, and the next take reports the
  // overflow.
  int Append(const ReaderControl& reader, const unsigned char* bytes, int count) {
    std::lock_guard lock(appendMutex);
    if (reader.stop.load()) return 0;
    count = std::min(count, kMaxUnread - unread.load(std::memory_order_acquire));
    if (count <= 0) return 0;
    const int first = std::min(count, kRingSize - writeIndex);
    std::memcpy(ring.get() + writeIndex, bytes, static_cast<std::size_t>(first));
    std::memcpy(ring.get(), bytes + first, static_cast<std::size_t>(count - first));
    writeIndex = (writeIndex + count) % kRingSize;
    ring[writeIndex] = 0;
    unread.fetch_add(count, std::memory_order_release);
    return count;
  }

  void EmptyRing() {
    std::lock_guard lock(appendMutex);
    unread.store(0);
    readIndex = 0;
    writeIndex = 0;
  }

  unsigned char At(int offset) const { return ring[static_cast<std::size_t>((readIndex + offset) % kRingSize)]; }

  void Consume(int count) {
    readIndex = (readIndex + count) % kRingSize;
    unread.fetch_sub(count, std::memory_order_acq_rel);
  }

  void CopyOut(unsigned char* destination, int count) const {
    const int first = std::min(count, kRingSize - readIndex);
    std::memcpy(destination, ring.get() + readIndex, static_cast<std::size_t>(first));
    std::memcpy(destination + first, ring.get(), static_cast<std::size_t>(count - first));
  }

  // Runs `body` on a detached thread counted in liveThreads.
  bool StartThread(const std::shared_ptr<State>& self, std::function<void()> body) {
    {
      std::lock_guard lock(threadsMutex);
      ++liveThreads;
    }
    try {
      std::thread([self, body = std::move(body)] {
        body();
        std::lock_guard lock(self->threadsMutex);
        if (--self->liveThreads == 0) self->threadsDone.notify_all();
      }).detach();
      return true;
    } catch (const std::system_error&) {
      std::lock_guard lock(threadsMutex);
      --liveThreads;
      return false;
    }
  }

  void ResetLocked();
};

CCom::CCom(platform::SerialOpener opener, msg::Clock& clock)
    : state_(std::make_shared<State>(std::move(opener), clock)) {
  Reset();
}

CCom::~CCom() {
  SuspendReader();
  state_->writeAbort.Set();
  if (auto device = state_->Device()) device->CancelIo();
  std::unique_lock lock(state_->threadsMutex);
  state_->threadsDone.wait(lock, [&] { return state_->liveThreads == 0; });
  lock.unlock();
  Reset();  // closes a port still open
}

void CCom::State::ResetLocked() {
  unread.store(0);
  writeIndex = 0;
  readIndex = 0;
  pendingFrameLength = 0;
  receiveMode.store(0);
  lineTerminator.store(10);
}

void CCom::Reset() {
  std::shared_ptr<SerialDevice> device;
  std::shared_ptr<ReaderControl> reader;
  {
    std::lock_guard lock(state_->mutex);
    device = std::move(state_->device);
    state_->device.reset();
    reader = state_->reader;
  }
  // A port still open would stay locked against every later opener: close
  // it rather than forget it.
  if (device) {
    if (reader) state_->Stop(*reader);
    device->CancelIo();
    device->Close();
  }
  std::lock_guard lock(state_->appendMutex);
  state_->ResetLocked();
}

void CCom::SetOwnerWindow(const msg::HWND& owner) {
  std::lock_guard lock(state_->mutex);
  state_->owner = owner;
}

bool CCom::Open(std::u16string_view portName, std::uint32_t baudRate, std::uint8_t byteSize,
                std::u16string_view parity, int stopBits) {
  auto reader = std::make_shared<ReaderControl>();
  std::shared_ptr<ReaderControl> previous;
  {
    std::lock_guard lock(state_->mutex);
    state_->portName = portName;
    state_->baudRate = baudRate;
    state_->byteSize = byteSize;
    state_->parity = parity;
    state_->stopBits = stopBits;
    previous = std::exchange(state_->reader, reader);
  }
  if (previous) state_->Stop(*previous);
  const auto state = state_;
  return state_->StartThread(state_, [state, reader] { ReaderMain(state, reader); });
}

void CCom::ReaderMain(const std::shared_ptr<State>& state, const std::shared_ptr<ReaderControl>& reader) {
  std::u16string portName, parity;
  std::uint32_t baudRate;
  std::uint8_t byteSize;
  int stopBits;
  {
    std::lock_guard lock(state->mutex);
    portName = state->portName;
    parity = state->parity;
    baudRate = state->baudRate;
    byteSize = state->byteSize;
    stopBits = state->stopBits;
  }

  std::uint32_t error = platform::kErrorSuccess;
  std::shared_ptr<SerialDevice> device(state->opener(platform::DevicePathOfPort(portName), error));
  if (!device) {
    if (error == platform::kErrorSuccess) error = platform::kErrorGenFailure;
    state->Notify(*reader, WM_PORT_OPEN_CONTROL, static_cast<msg::LPARAM>(error));
    if (!reader->stop.load())
      state->Log(portName + u" Port open fail - CreateFile fail GetLastError[" + Number(error) + u"]\n");
    return;
  }
  std::shared_ptr<SerialDevice> forgotten;
  {
    std::lock_guard lock(state->mutex);
    if (!reader->stop.load()) forgotten = std::exchange(state->device, device);
  }
  if (reader->stop.load()) {
    // Closed or superseded while opening: the port is not ours to keep.
    {
      std::lock_guard lock(state->mutex);
      if (state->device == device) state->device.reset();
    }
    device->Close();
    return;
  }
  if (forgotten) {
    // Opened again without a close: the earlier port must not stay locked.
    forgotten->CancelIo();
    forgotten->Close();
  }

  device->SetEventMask(platform::kEventRxChar);
  device->Purge();

  platform::LineSettings settings;
  device->GetSettings(settings);
  settings.baudRate = baudRate;
  settings.byteSize = byteSize;
  if (parity == u"NONE") {
    settings.parity = platform::Parity::None;
    settings.parityCheck = false;
  } else if (parity == u"EVEN" || parity == u"ODD") {
    settings.parity = parity == u"EVEN" ? platform::Parity::Even : platform::Parity::Odd;
    settings.parityCheck = true;
  }
  if (stopBits == 1 || stopBits == 2) settings.stopBits = static_cast<std::uint8_t>(stopBits);
  settings.ctsOutputFlow = true;
  settings.rtsHandshake = true;
  settings.dtrOn = true;
  settings.xonXoffIn = settings.xonXoffOut = false;
  error = device->SetSettings(settings);
  if (error != platform::kErrorSuccess) {
    state->Notify(*reader, WM_PORT_OPEN_CONTROL, static_cast<msg::LPARAM>(error));
    if (!reader->stop.load())
      state->Log(portName + u" Serial setup Fail - SetCommState fail GetLastError[" + Number(error) + u"] ");
    return;
  }
  device->SetDtr(true);
  state->Notify(*reader, WM_PORT_OPEN_CONTROL, 0);

  error = device->SetEventMask(platform::kEventRxChar | platform::kEventTxEmpty | platform::kEventCts |
                               platform::kEventDsr);
  if (error != platform::kErrorSuccess) {
    if (!reader->stop.load())
      state->Log(u"[CCom] Failed to SetCommMask for thread GetLastError[" + Number(error) + u"]");
    return;
  }

  std::vector<unsigned char> chunk(kMaxChunk);
  auto chunkRead = [&]() -> int {
    std::size_t queued = 0;
    if (device->QueuedBytes(queued) != platform::kErrorSuccess) return 0;
    const std::size_t want = std::min<std::size_t>(queued, kMaxChunk);
    if (want == 0) return 0;
    std::size_t got = 0;
    if (device->Read(chunk.data(), want, got) != platform::kErrorSuccess || got == 0) return 0;
    state->Append(*reader, chunk.data(), static_cast<int>(got));
    return static_cast<int>(got);
  };

  while (!reader->stop.load()) {
    std::uint32_t events = 0;
    error = device->WaitEvent(events);
    if (reader->stop.load()) break;
    if (error != platform::kErrorSuccess) {
      state->Notify(*reader, COM_WAIT_FAIL, static_cast<msg::LPARAM>(error));
    } else {
      std::uint32_t status = 0;
      if ((events & platform::kEventDsr) && device->GetModemStatus(status) == platform::kErrorSuccess)
        state->Notify(*reader, COM_DSR_CHANGE, static_cast<msg::LPARAM>(status & platform::kModemDsrOn));
      if (events & platform::kEventRxChar) {
        while (!reader->stop.load() && chunkRead() > 0) {
        }
        state->Notify(*reader, COM_RX_DATA, 0);
      }
    }
    // The pause bounds the notification rate; a stop ends it at once.
    std::unique_lock lock(reader->pauseMutex);
    state->clock.WaitFor(reader->pauseWake, lock, kReaderPause, [&] { return reader->stop.load(); });
  }
}

bool CCom::Close() {
  auto job = std::make_shared<CloseJob>();
  std::shared_ptr<SerialDevice> device;
  std::shared_ptr<ReaderControl> reader;
  {
    std::lock_guard lock(state_->mutex);
    device = std::move(state_->device);
    state_->device.reset();
    reader = state_->reader;
  }
  // The reader of this port is done once the port goes: stopping it here
  // means the reset below never races with an append.
  if (reader) state_->Stop(*reader);

  const auto state = state_;
  try {
    std::thread([state, job, device] {
      if (device) {
        device->CancelIo();
        device->Close();  // may block on a wedged driver
      }
      std::lock_guard lock(job->mutex);
      if (job->abandoned) return;
      {
        std::lock_guard appendLock(state->appendMutex);
        state->ResetLocked();
      }
      job->done = true;
      job->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // The port stays with us; the owner may try again.
    std::lock_guard lock(state_->mutex);
    if (!state_->device) state_->device = device;
    return false;
  }

  std::unique_lock lock(job->mutex);
  if (!state_->clock.WaitFor(job->finished, lock, kCloseWait, [&] { return job->done; })) {
    job->abandoned = true;  // the thread keeps only the device it closes
    lock.unlock();
    std::lock_guard appendLock(state_->appendMutex);
    state_->ResetLocked();
  }
  return true;
}

int CCom::Write(const void* buffer, int length, std::uint32_t* written) {
  auto job = std::make_shared<WriteJob>(state_->clock);
  {
    std::lock_guard lock(state_->mutex);
    state_->lastWrite = job;
  }
  state_->writeAbort.ResetEvent();
  const auto state = state_;
  const auto device = state_->Device();
  const bool started = state_->StartThread(state_, [state, job, device, buffer, length, written] {
    int result = 0;
    if (device && length >= 0) {
      std::size_t count = 0;
      const std::uint32_t error = device->Write(buffer, static_cast<std::size_t>(length), count,
                                                [&state] { return state->writeAbort.IsSet(); });
      if (error != platform::kErrorOperationAborted && written != nullptr)
        *written = static_cast<std::uint32_t>(count);
      result = (error == platform::kErrorSuccess && count == static_cast<std::size_t>(length)) ? 1 : 0;
    }
    job->result.store(result);
    job->done.Set();
  });
  if (!started) {
    job->done.Set();
    return 0;
  }
  return 1;
}

bool CCom::WaitWriteThread(msg::Duration timeout) {
  std::shared_ptr<WriteJob> job;
  {
    std::lock_guard lock(state_->mutex);
    job = state_->lastWrite;
  }
  return !job || job->done.Wait(timeout);
}

int CCom::WriteThreadResult() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastWrite ? state_->lastWrite->result.load() : 0;
}

msg::Event& CCom::WriteAbortEvent() { return state_->writeAbort; }

bool CCom::PortModifyBaudrate(std::uint32_t baudRate) {
  auto trySet = [&]() -> std::uint32_t {
    const auto device = state_->Device();
    if (!device) return platform::kErrorInvalidHandle;
    platform::LineSettings settings;
    if (const std::uint32_t error = device->GetSettings(settings); error != platform::kErrorSuccess) return error;
    settings.baudRate = baudRate;
    return device->SetSettings(settings);
  };
  if (trySet() == platform::kErrorSuccess) return true;
  state_->clock.SleepFor(kBaudRetryDelay);
  const std::uint32_t error = trySet();
  if (error == platform::kErrorSuccess) return true;
  Close();
  state_->Log(u"[" + Number(baudRate) + u"] PortModifyBaudrate fail - SetCommState fail GetLastError[" +
              Number(error) + u"] ");
  return false;
}

int CCom::ReadLine(char* destination) {
  State& s = *state_;
  const int unread = s.unread.load(std::memory_order_acquire);
  if (unread < 1) return 0;

  const unsigned char terminator = static_cast<unsigned char>(s.lineTerminator.load());
  int stop = -1;
  for (int k = 0; k < unread; ++k) {
    const unsigned char b = s.At(k);
    if (b == 13 || b == terminator) {
      stop = k;
      break;
    }
  }
  int result = -1;
  if (stop >= 0) {
    // stop < unread <= kMaxUnread, so the line, its end and the NUL fit
    // into kRingSize bytes.
    int out = 0;
    for (int k = 0; k < stop; ++k) {
      const unsigned char b = s.At(k);
      if (b != 0 && b != 10 && b != 13) destination[out++] = static_cast<char>(b);
    }
    if (s.At(stop) == 13) {
      destination[out++] = 13;
      destination[out++] = 10;
    } else {
      destination[out++] = static_cast<char>(terminator);
    }
    destination[out] = 0;
    s.Consume(stop + 1);
    result = out;
  }
  if (s.unread.load(std::memory_order_acquire) >= kOverflowThreshold) {
    s.EmptyRing();
    return -1;
  }
  return result;
}

namespace {

// The header of a received frame: SYN STX cmd rc seg(2) Body(4) R_Body(4)
// and the CRC-32 of the 13 bytes from STX on.
constexpr int kReceivedHeaderSize = 18;

}  // namespace

bool CCom::HeaderCrcMatches(const State& s) {
  unsigned char header[kReceivedHeaderSize];
  s.CopyOut(header, kReceivedHeaderSize);
  const std::uint32_t stored = static_cast<std::uint32_t>(header[14]) | static_cast<std::uint32_t>(header[15]) << 8 |
                               static_cast<std::uint32_t>(header[16]) << 16 |
                               static_cast<std::uint32_t>(header[17]) << 24;
  return stored == static_cast<std::uint32_t>(::crc32(0L, header + 1, 13));
}

int CCom::ReadFrame(unsigned char* destination) {
  State& s = *state_;
  while (true) {
    // Synchronise on 0x96 0x96 0x82; the frame handed out starts at the
    // second 0x96. The byte before the read index is the last one consumed.
    int unread = s.unread.load(std::memory_order_acquire);
    if (unread > 1) {
      for (int k = 0; k + 1 < unread; ++k) {
        const unsigned char before = s.ring[static_cast<std::size_t>((s.readIndex + k + kRingSize - 1) % kRingSize)];
        if (before == 0x96 && s.At(k) == 0x96 && s.At(k + 1) == 0x82) {
          if (k > 0) {
            s.Consume(k);
            s.pendingFrameLength = 0;  // it described bytes now dropped
          }
          break;
        }
      }
    }
    unread = s.unread.load(std::memory_order_acquire);
    if (static_cast<long long>(unread) < static_cast<long long>(s.pendingFrameLength) + kFrameOverhead) return 0;

    s.CopyOut(destination, kFrameHeaderSize);
    const std::uint32_t bodyLength = static_cast<std::uint32_t>(destination[6]) |
                                     static_cast<std::uint32_t>(destination[7]) << 8 |
                                     static_cast<std::uint32_t>(destination[8]) << 16 |
                                     static_cast<std::uint32_t>(destination[9]) << 24;
    const long long frameSize = static_cast<long long>(bodyLength) + kFrameOverhead;
    if (frameSize > kMaxUnread) {
      // No ring could ever hold this frame: it is not a frame start. Drop a
      // byte and look for the next one, so later frames still get through.
      s.Consume(1);
      s.pendingFrameLength = 0;
      continue;
    }
    s.pendingFrameLength = static_cast<int>(bodyLength);
    if (unread < frameSize) {
      // Waiting for the body only makes sense behind a sound header: a
      // damaged one could announce any length and hold up every later frame.
      // (Step 2 guarantees the whole header is here.)
      if (!HeaderCrcMatches(s)) {
        s.Consume(1);
        s.pendingFrameLength = 0;
        continue;
      }
      return 0;
    }

    const int size = static_cast<int>(frameSize);
    s.CopyOut(destination, size);
    s.Consume(size);
    s.pendingFrameLength = 0;
    if (s.unread.load(std::memory_order_acquire) >= kOverflowThreshold) {
      s.EmptyRing();
      return -1;
    }
    return size;
  }
}

void CCom::SetReceiveMode(int mode) { state_->receiveMode.store(mode); }
int CCom::ReceiveMode() const { return state_->receiveMode.load(); }
void CCom::SetLineTerminator(char terminator) { state_->lineTerminator.store(terminator); }

void CCom::SuspendReader() {
  std::shared_ptr<ReaderControl> reader;
  {
    std::lock_guard lock(state_->mutex);
    reader = state_->reader;
  }
  if (!reader) return;
  state_->Stop(*reader);
  // Release a wait in progress so the thread ends instead of lingering.
  if (auto device = state_->Device()) device->SetEventMask(0);
}

bool CCom::IsOpen() const { return static_cast<bool>(state_->Device()); }
int CCom::UnreadCount() const { return state_->unread.load(); }

}  // namespace zr::upgrader
