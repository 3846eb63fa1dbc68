/*
 * Test threads and channel threads meet in one shared state, guarded by a single mutex and one
 * condition variable. Chunks from Deliver or from the responder join one input queue; a queued
 * chunk ends WaitEvent once the event mask asks for received characters, and Read then takes bytes
 * from the front chunk. Blocked calls notice a new mask or a cancel by comparing generation
 * counters with the values they saw on entry. Vanishing and closing are permanent, so a line
 * serves one open-to-close session and a new test needs a new line.
 */
#pragma once
// A scripted serial line for channel tests: records what is written, feeds
// chunks to the reader one read per chunk, can hold writes, answer each
// write, or vanish like an unplugged USB port.

#include "platform/serial/SerialDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zr::test {

class FakeLine {
 public:
  // Answers a written buffer with the chunks to deliver (none: silence).
  using Responder = std::function<std::vector<std::string>(const std::string& written)>;

  // The responder runs inside Write with the mutex held, so it must not call back into this line:
  // the mutex is not recursive.
  void SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  // An empty chunk still counts as input: it ends a wait, and the next Read returns 0 bytes and
  // removes it.
  void Deliver(std::string chunk) {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(chunk));
    cv_.notify_all();
  }
  void HoldWrites(bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
    cv_.notify_all();
  }
  void Vanish() {
    std::lock_guard lock(mutex_);
    vanished_ = true;
    cv_.notify_all();
  }
  void RefuseSettings() {
    std::lock_guard lock(mutex_);
    refuseSettings_ = true;
  }

  std::vector<std::string> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // True can be seen only while a write is held, because an unheld write sets and clears the flag
  // without releasing the mutex.
  bool WritePending() const {
    std::lock_guard lock(mutex_);
    return writePending_;
  }
  // Lets a test wait until the reader is really blocked in WaitEvent before it cancels, vanishes
  // or delivers.
  int Waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_;
  }
  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::vector<platform::LineSettings> SettingsSet() const {
    std::lock_guard lock(mutex_);
    return settingsSet_;
  }
  std::uint32_t Mask() const {
    std::lock_guard lock(mutex_);
    return mask_;
  }
  int Purges() const {
    std::lock_guard lock(mutex_);
    return purges_;
  }

  // The device the channel opens; it only forwards to the shared line, so
  // the test keeps the line after the channel dropped the device.
  std::unique_ptr<platform::SerialDevice> OpenDevice(std::shared_ptr<FakeLine> self);

 private:
  friend class FakeDevice;
  // The caller must hold mutex_.
  bool Gone() const { return vanished_ || closed_; }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Responder responder_;
  std::deque<std::string> input_;
  std::vector<std::string> writes_;
  std::vector<platform::LineSettings> settingsSet_;
  std::uint32_t mask_ = 0;
  // Counts calls rather than comparing masks, so setting the same mask again also ends a wait.
  std::uint64_t maskGeneration_ = 0;
  std::uint64_t cancelGeneration_ = 0;
  int waiters_ = 0;
  int purges_ = 0;
  bool holdWrites_ = false;
  bool writePending_ = false;
  bool vanished_ = false;
  bool closed_ = false;
  bool refuseSettings_ = false;
};

class FakeDevice final : public platform::SerialDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}

  std::uint32_t GetSettings(platform::LineSettings& settings) override {
    settings = {};
    settings.baudRate = 9600;  // not what the channel wants: it must set every field
    settings.rtsHandshake = true;
    settings.xonXoffIn = true;
    return 0;
  }
  std::uint32_t SetSettings(const platform::LineSettings& settings) override {
    std::lock_guard lock(line_->mutex_);
    if (line_->Gone()) return platform::kErrorAccessDenied;
    // Recorded before the refusal is decided, so a test can inspect settings that were turned
    // down.
    line_->settingsSet_.push_back(settings);
    return line_->refuseSettings_ ? platform::kErrorInvalidParameter : 0;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    std::lock_guard lock(line_->mutex_);
    // A vanished line still accepts a mask; only a closed one refuses.
    if (line_->closed_) return platform::kErrorInvalidHandle;
    line_->mask_ = mask;
    ++line_->maskGeneration_;
    line_->cv_.notify_all();
    return 0;
  }
  std::uint32_t WaitEvent(std::uint32_t& events) override {
    std::unique_lock lock(line_->mutex_);
    events = 0;
    // Both counters are read under the lock before blocking, so a CancelIo made before this call
    // does not abort it; only a later one does.
    const auto mask = line_->maskGeneration_;
    const auto cancel = line_->cancelGeneration_;
    ++line_->waiters_;
    line_->cv_.wait(lock, [&] {
      return line_->Gone() || line_->maskGeneration_ != mask || line_->cancelGeneration_ != cancel ||
             (!line_->input_.empty() && (line_->mask_ & platform::kEventRxChar));
    });
    --line_->waiters_;
    // The order ranks the causes when several hold at once: closed, then vanished, then cancelled.
    if (line_->closed_) return platform::kErrorInvalidHandle;
    if (line_->vanished_) return platform::kErrorAccessDenied;
    if (line_->cancelGeneration_ != cancel) return platform::kErrorOperationAborted;
    // A changed mask returns success with no events, even if input is queued; that input ends the
    // next wait at once if the mask allows it.
    if (line_->maskGeneration_ == mask) events = platform::kEventRxChar;
    return 0;
  }
  std::uint32_t QueuedBytes(std::size_t& count) override {
    std::lock_guard lock(line_->mutex_);
    count = 0;
    if (line_->Gone()) return platform::kErrorAccessDenied;
    // Sums all chunks, so the count can exceed what one Read returns: "OK\r" and "\n" give 4, but
    // the first Read yields at most 3.
    for (const auto& c : line_->input_) count += c.size();
    return 0;
  }
  std::uint32_t Read(void* buffer, std::size_t size, std::size_t& read) override {
    std::lock_guard lock(line_->mutex_);
    read = 0;
    if (line_->Gone()) return platform::kErrorAccessDenied;
    // No input is a success with 0 bytes; Read does not block.
    if (line_->input_.empty()) return 0;
    std::string& chunk = line_->input_.front();
    // A chunk larger than the buffer is split: 5 bytes read with size 3 give 3, and the other 2
    // stay at the front for the next call.
    read = std::min(size, chunk.size());
    chunk.copy(static_cast<char*>(buffer), read);
    chunk.erase(0, read);
    if (chunk.empty()) line_->input_.pop_front();
    return 0;
  }
  std::uint32_t Write(const void* buffer, std::size_t size, std::size_t& written,
                      const std::function<bool()>& aborted) override {
    std::unique_lock lock(line_->mutex_);
    written = 0;
    const auto cancel = line_->cancelGeneration_;
    line_->writePending_ = true;
    // The abort callback is polled, as a driver would between chunks.
    while (line_->holdWrites_ && !line_->Gone() && line_->cancelGeneration_ == cancel && !(aborted && aborted()))
      line_->cv_.wait_for(lock, std::chrono::milliseconds(5));
    line_->writePending_ = false;
    if (line_->Gone()) return platform::kErrorAccessDenied;
    // Still being held here means the loop ended by a cancel or the abort callback; the text is
    // not recorded and written stays 0. A cancel does not affect an unheld write.
    if (line_->holdWrites_) return platform::kErrorOperationAborted;
    std::string text(static_cast<const char*>(buffer), size);
    line_->writes_.push_back(text);
    written = size;
    if (line_->responder_)
      for (auto& chunk : line_->responder_(text)) line_->input_.push_back(std::move(chunk));
    // Wakes a reader blocked in WaitEvent for the chunks the responder just queued.
    line_->cv_.notify_all();
    return 0;
  }
  std::uint32_t Purge() override {
    std::lock_guard lock(line_->mutex_);
    ++line_->purges_;
    // Chunks not yet read are lost, and no waiter is woken since there is nothing new to read.
    line_->input_.clear();
    return 0;
  }
  void CancelIo() override {
    std::lock_guard lock(line_->mutex_);
    ++line_->cancelGeneration_;
    line_->cv_.notify_all();
  }
  std::uint32_t GetModemStatus(std::uint32_t& status) override {
    status = platform::kModemDsrOn;
    return 0;
  }
  std::uint32_t SetDtr(bool) override { return 0; }
  void Close() override {
    std::lock_guard lock(line_->mutex_);
    line_->closed_ = true;
    line_->cv_.notify_all();
  }

 private:
  std::shared_ptr<FakeLine> line_;
};

// Defined after FakeDevice because make_unique needs the complete type; inline lets several test
// sources include the header.
inline std::unique_ptr<platform::SerialDevice> FakeLine::OpenDevice(std::shared_ptr<FakeLine> self) {
  return std::make_unique<FakeDevice>(std::move(self));
}

}  // namespace zr::test
