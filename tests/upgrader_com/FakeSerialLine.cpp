/*
 * Stands in for a serial port in memory. The opener gives out devices that pass their calls, with
 * a handle number, to one shared line, where a mutex guards the input, the settings and the
 * written bytes. Tests feed bytes, change DSR, or make waits, settings, closes and writes fail or
 * block, then read back what the code under test did. Blocked calls sleep on one condition
 * variable, so a change that can release them has to notify it; two counters tell a sleeping call
 * that it was released or cancelled in the meantime.
 */
#include "FakeSerialLine.h"

#include <cstring>

namespace zr::testing {

using namespace zr::platform;

namespace {

// Keeps the line alive through its shared_ptr. Destroying a device lowers the live count but does
// not close its handle.
class Handle final : public SerialDevice {
 public:
  explicit Handle(std::shared_ptr<FakeSerialLine> line) : line_(std::move(line)), id_(line_->NewHandle()) {
    ++line_->liveHandles_;
  }
  ~Handle() override { --line_->liveHandles_; }
  std::uint32_t GetSettings(LineSettings& s) override { return line_->GetSettings(id_, s); }
  std::uint32_t SetSettings(const LineSettings& s) override { return line_->SetSettings(id_, s); }
  std::uint32_t SetEventMask(std::uint32_t m) override { return line_->SetEventMask(id_, m); }
  std::uint32_t WaitEvent(std::uint32_t& e) override { return line_->WaitEvent(id_, e); }
  std::uint32_t QueuedBytes(std::size_t& c) override { return line_->QueuedBytes(id_, c); }
  std::uint32_t Read(void* b, std::size_t s, std::size_t& r) override { return line_->Read(id_, b, s, r); }
  std::uint32_t Write(const void* b, std::size_t s, std::size_t& w, const std::function<bool()>& a) override {
    return line_->Write(id_, b, s, w, a);
  }
  // Leaves input_ alone, so bytes fed before a purge can still be read.
  std::uint32_t Purge() override { return kErrorSuccess; }
  void CancelIo() override { line_->CancelIo(); }
  std::uint32_t GetModemStatus(std::uint32_t& s) override { return line_->GetModemStatus(id_, s); }
  std::uint32_t SetDtr(bool) override { return kErrorSuccess; }
  void Close() override { line_->Close(id_); }

 private:
  std::shared_ptr<FakeSerialLine> line_;
  const int id_;
};

}  // namespace

SerialOpener FakeSerialLine::Opener() {
  auto self = shared_from_this();
  return [self](std::u16string_view path, std::uint32_t& error) -> std::unique_ptr<SerialDevice> {
    {
      // Refused opens are recorded too. The lock ends with this block because the Handle
      // constructor locks the same mutex in NewHandle.
      std::lock_guard lock(self->mutex_);
      self->opened_.emplace_back(path);
    }
    error = self->openError;
    if (error != kErrorSuccess) return nullptr;
    return std::make_unique<Handle>(self);
  };
}

void FakeSerialLine::Feed(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  input_ += bytes;
  changed_.notify_all();
}

void FakeSerialLine::SetDsr(bool on) {
  std::lock_guard lock(mutex_);
  dsr_ = on;
  // The event stays pending until a wait whose mask includes it, so a change between two waits is
  // still reported.
  pendingEvents_ |= kEventDsr;
  changed_.notify_all();
}

void FakeSerialLine::FailWaits(std::uint32_t error) {
  std::lock_guard lock(mutex_);
  waitError_ = error;
  changed_.notify_all();
}

void FakeSerialLine::RefuseSettings(int times, std::uint32_t error) {
  std::lock_guard lock(mutex_);
  refusals_ = times;
  refusalError_ = error;
}

void FakeSerialLine::BlockClose(bool block) {
  std::lock_guard lock(mutex_);
  blockClose_ = block;
  changed_.notify_all();
}

void FakeSerialLine::BlockWrites(bool block) {
  std::lock_guard lock(mutex_);
  blockWrites_ = block;
  changed_.notify_all();
}

std::vector<msg::TimePoint> FakeSerialLine::SetSettingsTimes() const {
  std::lock_guard lock(mutex_);
  return setTimes_;
}

LineSettings FakeSerialLine::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string FakeSerialLine::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::vector<std::u16string> FakeSerialLine::OpenedPaths() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

int FakeSerialLine::NewHandle() {
  std::lock_guard lock(mutex_);
  closed_.push_back(false);
  return nextHandle_++;
}

int FakeSerialLine::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::uint32_t FakeSerialLine::GetSettings(int handle, LineSettings& s) {
  std::lock_guard lock(mutex_);
  if (IsClosed(handle)) return kErrorInvalidHandle;
  s = settings_;
  return kErrorSuccess;
}

std::uint32_t FakeSerialLine::SetSettings(int handle, const LineSettings& s) {
  std::lock_guard lock(mutex_);
  if (IsClosed(handle)) return kErrorInvalidHandle;
  // Refused attempts get a time too: with two refusals set, three calls leave three times and only
  // the third stores its settings.
  setTimes_.push_back(clock_.Now());
  if (refusals_ > 0) {
    --refusals_;
    return refusalError_;
  }
  settings_ = s;
  return kErrorSuccess;
}

std::uint32_t FakeSerialLine::SetEventMask(int handle, std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  if (IsClosed(handle)) return kErrorInvalidHandle;
  mask_ = mask;
  // Ends a wait in progress with success and no events, as SetCommMask does on Windows.
  ++releases_;
  changed_.notify_all();
  return kErrorSuccess;
}

std::uint32_t FakeSerialLine::WaitEvent(int handle, std::uint32_t& events) {
  events = 0;
  std::unique_lock lock(mutex_);
  if (IsClosed(handle)) return kErrorInvalidHandle;
  ++waits_;
  // Only a release after this point counts, so an earlier one cannot end the new wait.
  const std::uint64_t releases = releases_;
  changed_.wait(lock, [&] {
    return IsClosed(handle) || releases_ != releases || waitError_ != 0 || (pendingEvents_ & mask_) != 0 ||
           ((mask_ & kEventRxChar) && !input_.empty());
  });
  // Comes before the error and the events, so what is pending stays for the next wait.
  if (IsClosed(handle) || releases_ != releases) return kErrorSuccess;
  if (waitError_ != 0) return waitError_;
  events = pendingEvents_ & mask_;
  pendingEvents_ &= ~mask_;
  // Follows from input_ still holding bytes and is not used up by the wait: it is reported again
  // until Read has emptied the queue.
  if ((mask_ & kEventRxChar) && !input_.empty()) events |= kEventRxChar;
  return kErrorSuccess;
}

std::uint32_t FakeSerialLine::QueuedBytes(int handle, std::size_t& count) {
  std::lock_guard lock(mutex_);
  count = input_.size();
  return IsClosed(handle) ? kErrorInvalidHandle : kErrorSuccess;
}

std::uint32_t FakeSerialLine::Read(int handle, void* buffer, std::size_t size, std::size_t& read) {
  std::lock_guard lock(mutex_);
  if (IsClosed(handle)) return kErrorInvalidHandle;
  read = std::min(size, input_.size());
  std::memcpy(buffer, input_.data(), read);
  input_.erase(0, read);
  return kErrorSuccess;
}

std::uint32_t FakeSerialLine::Write(int handle, const void* buffer, std::size_t size, std::size_t& written,
                                    const std::function<bool()>& aborted) {
  std::unique_lock lock(mutex_);
  written = 0;
  const std::uint64_t cancels = cancels_;
  // A blocked write looks at its abort flag now and then, as the real one does.
  while (blockWrites_ && !IsClosed(handle) && cancels_ == cancels) {
    // Called with mutex_ held, so the callback must not use the line.
    if (aborted && aborted()) return kErrorOperationAborted;
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
  if (IsClosed(handle) || cancels_ != cancels) return kErrorOperationAborted;
  written_.append(static_cast<const char*>(buffer), size);
  written = size;
  return kErrorSuccess;
}

void FakeSerialLine::CancelIo() {
  std::lock_guard lock(mutex_);
  ++releases_;
  // Blocked writes watch this counter, waits the other one. SetEventMask raises only the other, so
  // a blocked write lives through a mask change. No handle is named, so the calls of all handles
  // are affected.
  ++cancels_;
  changed_.notify_all();
}

std::uint32_t FakeSerialLine::GetModemStatus(int handle, std::uint32_t& status) {
  std::lock_guard lock(mutex_);
  status = dsr_ ? std::uint32_t{kModemDsrOn} : 0u;
  return IsClosed(handle) ? kErrorInvalidHandle : kErrorSuccess;
}

void FakeSerialLine::Close(int handle) {
  std::unique_lock lock(mutex_);
  // Waiting gives up the mutex, so BlockClose(false) can get in. Until then the handle still
  // counts as open and its other calls go on working.
  changed_.wait(lock, [&] { return !blockClose_; });
  closed_[static_cast<std::size_t>(handle)] = true;
  changed_.notify_all();
}

}  // namespace zr::testing
