#include "upgrader/device/Com.h"

#include "upgrader/device/ComMessages.h"

#include "platform/codepage/CodePage.h"
#include "platform/serial/PortOpenProblem.h"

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
      : opener(std::move(o)), clock(c), writeAbort(msg::Event::Reset::Manual, false, c) {}

  const platform::SerialOpener opener;
  msg::Clock& clock;
  ComRing ring;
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
    const LogLine line{platform::Utf16ToUtf8(text), kColourRed};
    (void)LogLineMessage::Send(Owner(), line, kColourRed);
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

  // Appends unless the reader has been stopped.
  void Append(const ReaderControl& reader, const unsigned char* bytes, int count) {
    std::lock_guard lock(appendMutex);
    if (!reader.stop.load()) ring.Append(bytes, count);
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

namespace {

std::mutex g_problemSinkMutex;
PortProblemSink g_problemSink;  // guarded by g_problemSinkMutex

}  // namespace

void ReportPortProblem(const std::string& problem) {
  if (problem.empty()) return;
  PortProblemSink sink;
  {
    std::lock_guard lock(g_problemSinkMutex);
    sink = g_problemSink;
  }
  if (sink) sink(problem);
}

void SetPortProblemSink(PortProblemSink sink) {
  std::lock_guard lock(g_problemSinkMutex);
  g_problemSink = std::move(sink);
}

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
  ring.Reset();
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

bool CCom::Open(std::u16string_view portName, std::uint32_t baudRate, std::uint8_t byteSize, std::u16string_view parity,
                int stopBits) {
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
    if (!reader->stop.load()) {
      state->Log(portName + u" Port open fail - CreateFile fail GetLastError[" + Number(error) + u"]\n");
      // Who holds the port, or the fix for a permission problem.
      const std::string problem = platform::DescribePortOpenFailure(platform::DevicePathOfPort(portName), error);
      if (!problem.empty()) {
        ReportPortProblem(problem);  // before the log line, which the owner may wait for
        state->Log(platform::Utf8ToUtf16(problem) + u"\n");
      }
    }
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

  // Only the line settings below decide whether the opening succeeded: a
  // mask or purge that fails shows later as failed waits, and a settings
  // read that fails leaves defaults that the fields below overwrite.
  (void)device->SetEventMask(platform::kEventRxChar);
  (void)device->Purge();

  platform::LineSettings settings;
  (void)device->GetSettings(settings);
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
  (void)device->SetDtr(true);  // already raised by the settings (dtrOn)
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
      if (error != platform::kErrorOperationAborted && written != nullptr) *written = static_cast<std::uint32_t>(count);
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
  (void)Close();  // the port is given up either way; the failure that counts is logged below
  state_->Log(u"[" + Number(baudRate) + u"] PortModifyBaudrate fail - SetCommState fail GetLastError[" + Number(error) +
              u"] ");
  return false;
}

int CCom::ReadLine(char* destination) {
  return state_->ring.ReadLine(destination, static_cast<unsigned char>(state_->lineTerminator.load()));
}

int CCom::ReadFrame(unsigned char* destination) { return state_->ring.ReadFrame(destination); }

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
  if (auto device = state_->Device()) (void)device->SetEventMask(0);  // best effort: the port is given up
}

bool CCom::IsOpen() const { return static_cast<bool>(state_->Device()); }
int CCom::UnreadCount() const { return state_->ring.Unread(); }

}  // namespace zr::upgrader
