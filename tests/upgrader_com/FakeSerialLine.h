#pragma once
// An in-memory serial line for CCom tests: the test feeds input, scripts
// refusals and blocking, and inspects what the port did.

#include "platform/messages/Clock.h"
#include "platform/serial/SerialDevice.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zr::testing {

class FakeSerialLine : public std::enable_shared_from_this<FakeSerialLine> {
 public:
  explicit FakeSerialLine(msg::Clock& clock) : clock_(clock) {}

  // An opener handing out this line (each open gets a fresh handle on it).
  platform::SerialOpener Opener();

  // Test side.
  void Feed(const std::string& bytes);
  void SetDsr(bool on);
  void FailWaits(std::uint32_t error);
  void RefuseSettings(int times, std::uint32_t error = platform::kErrorGenFailure);
  void BlockClose(bool block);
  void BlockWrites(bool block);

  std::vector<msg::TimePoint> SetSettingsTimes() const;
  platform::LineSettings Settings() const;
  std::string Written() const;
  std::vector<std::u16string> OpenedPaths() const;
  int LiveHandles() const { return liveHandles_.load(); }
  int Waits() const;

  // Device side (called through the handles).
  std::uint32_t GetSettings(int handle, platform::LineSettings& s);
  std::uint32_t SetSettings(int handle, const platform::LineSettings& s);
  std::uint32_t SetEventMask(int handle, std::uint32_t mask);
  std::uint32_t WaitEvent(int handle, std::uint32_t& events);
  std::uint32_t QueuedBytes(int handle, std::size_t& count);
  std::uint32_t Read(int handle, void* buffer, std::size_t size, std::size_t& read);
  std::uint32_t Write(int handle, const void* buffer, std::size_t size, std::size_t& written,
                      const std::function<bool()>& aborted);
  void CancelIo();
  std::uint32_t GetModemStatus(int handle, std::uint32_t& status);
  void Close(int handle);
  int NewHandle();

  std::uint32_t openError = platform::kErrorSuccess;  // set before Open to fail it
  std::atomic<int> liveHandles_{0};

 private:
  msg::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string input_;
  std::string written_;
  std::uint32_t mask_ = 0;
  std::uint32_t pendingEvents_ = 0;
  std::uint64_t releases_ = 0;  // ends event waits: mask changes and cancels
  std::uint64_t cancels_ = 0;   // ends writes
  bool dsr_ = true;
  std::uint32_t waitError_ = 0;
  int refusals_ = 0;
  std::uint32_t refusalError_ = 0;
  bool blockClose_ = false;
  bool blockWrites_ = false;
  int nextHandle_ = 0;
  std::vector<bool> closed_;  // by handle
  bool IsClosed(int handle) const { return closed_[static_cast<std::size_t>(handle)]; }
  int waits_ = 0;
  platform::LineSettings settings_;
  std::vector<msg::TimePoint> setTimes_;
  std::vector<std::u16string> opened_;
};

}  // namespace zr::testing
