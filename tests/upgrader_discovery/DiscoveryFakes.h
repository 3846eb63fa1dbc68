/*
 * These doubles let discovery code run with no real registry, ports or elapsed time. A test adds
 * scripted phones to FakePorts by device path and hands its opener to the code under test. An open
 * of a known path creates a FakeSerialDevice holding its own copy of the phone, plus a PortRecord
 * shared with the test. Written commands queue the phone's answers for later reads, and the record
 * still tells what happened after the device has been destroyed. The opener keeps a pointer to its
 * FakePorts, which must therefore outlive it.
 */
#pragma once
// Test doubles for the discovery code: a registry over a .reg text, a log
// that records, a clock that moves only when slept on, and serial ports
// with a scripted phone behind them.

#include "platform/codepage/CodePage.h"
#include "platform/messages/Clock.h"
#include "platform/registry/RegFileParser.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"
#include "upgrader/device/LogLine.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zr::testing {

// The text is parsed once, on construction, and lookups then go to the parsed hive. Changing the
// registry contents means building a new object.
class TextRegistry final : public platform::IRegistry {
 public:
  explicit TextRegistry(std::string_view regFile) : content_(platform::ParseRegFile(regFile)) {}
  std::uint32_t OpenKey(std::u16string_view path, platform::RegistryKey& key) override {
    return platform::OpenKeyInHive(content_.hive, path, key);
  }
  std::vector<std::string> Problems() const override { return content_.problems; }

 private:
  platform::RegFileContent content_;
};

class RecordingLog final : public upgrader::ILogSink {
 public:
  void Log(const upgrader::LogLine& line) override {
    // Text is stored as UTF-16 so that tests can compare it with u"" literals. The colour stays
    // beside it because some tests check both.
    lines.emplace_back(line.colour, platform::Utf8ToUtf16(line.text));
  }
  // Matches a whole line, including the newline at its end if the logged text has one.
  bool Contains(std::u16string_view line) const {
    for (const auto& l : lines)
      if (l.second == line) return true;
    return false;
  }
  std::vector<std::pair<upgrader::COLORREF, std::u16string>> lines;
};

// Time passes only by sleeping; waits end at once at their deadline.
class SteppingClock final : public msg::Clock {
 public:
  msg::TimePoint Now() const override { return now_; }
  void SleepFor(msg::Duration d) override { now_ += d; }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    if (done()) return true;
    // Jumps straight to the deadline instead of blocking, and never moves time backwards: at 1000
    // ms a deadline of 1400 sets the clock to 1400, while one of 900 leaves it alone. The
    // condition is asked again afterwards, since it may depend on the time.
    if (deadline > now_) now_ = deadline;
    return done();
  }
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}
  // The clock starts at the zero time point, so this is the sum of all sleeps and waits so far.
  msg::Duration Elapsed() const { return now_ - msg::TimePoint(); }

 private:
  msg::TimePoint now_{};
};

// What a fake phone does with the two probe commands.
struct FakePhone {
  std::string answerToCext = "\r\nOK\r\n";
  std::string answerToGgmm = "\r\n+GGMM: Astrova ZR\r\n\r\nOK\r\n";
  bool refusesSettings = false;
};

// What happened to one opened port.
struct PortRecord {
  std::u16string path;
  std::vector<std::string> writes;
  platform::LineSettings settings;
  bool settingsApplied = false;
  // Starts with bits set so that a test can tell a mask cleared to 0 from one that was never
  // touched. The dtr flag starts true for the same reason.
  std::uint32_t eventMask = 0xFFFF;
  bool dtr = true;
  int purges = 0;
  bool closed = false;
};

class FakeSerialDevice final : public platform::SerialDevice {
 public:
  FakeSerialDevice(FakePhone phone, std::shared_ptr<PortRecord> record)
      : phone_(std::move(phone)), record_(std::move(record)) {}

  std::uint32_t GetSettings(platform::LineSettings& s) override {
    if (record_->closed) return platform::kErrorInvalidHandle;
    s = record_->settings;
    return 0;
  }
  std::uint32_t SetSettings(const platform::LineSettings& s) override {
    if (record_->closed) return platform::kErrorInvalidHandle;
    // Refusal comes before the record is changed, so settingsApplied stays false and the old
    // settings remain.
    if (phone_.refusesSettings) return platform::kErrorInvalidParameter;
    record_->settings = s;
    record_->settingsApplied = true;
    return 0;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    record_->eventMask = mask;
    return 0;
  }
  std::uint32_t WaitEvent(std::uint32_t& events) override {
    events = 0;
    return 0;
  }
  std::uint32_t QueuedBytes(std::size_t& count) override {
    count = pending_.size();
    return 0;
  }
  std::uint32_t Read(void* buffer, std::size_t size, std::size_t& read) override {
    if (record_->closed) return platform::kErrorInvalidHandle;
    // With nothing queued this reads 0 bytes and still succeeds, so a silent phone looks like
    // silence and not like a device error. A short buffer leaves the rest for the next read.
    read = std::min(size, pending_.size());
    pending_.copy(static_cast<char*>(buffer), read);
    pending_.erase(0, read);
    return 0;
  }
  std::uint32_t Write(const void* buffer, std::size_t size, std::size_t& written,
                      const std::function<bool()>& = {}) override {
    if (record_->closed) return platform::kErrorInvalidHandle;
    const std::string command(static_cast<const char*>(buffer), size);
    record_->writes.push_back(command);
    written = size;
    // The command has to arrive in a single write with its carriage return. A command split over
    // two writes would be recorded twice and answered not at all.
    if (command == "AT+CEXT=1\r") pending_ += phone_.answerToCext;
    if (command == "AT+GGMM\r") pending_ += phone_.answerToGgmm;
    return 0;
  }
  std::uint32_t Purge() override {
    ++record_->purges;
    // Answers that have not been read yet are lost here, as on a real purge of the receive buffer.
    pending_.clear();
    return 0;
  }
  void CancelIo() override {}
  std::uint32_t GetModemStatus(std::uint32_t& status) override {
    status = platform::kModemDsrOn;
    return 0;
  }
  std::uint32_t SetDtr(bool on) override {
    record_->dtr = on;
    return 0;
  }
  void Close() override { record_->closed = true; }

 private:
  FakePhone phone_;
  std::shared_ptr<PortRecord> record_;
  std::string pending_;
};

// Serial ports by device path; others do not exist.
class FakePorts {
 public:
  void Add(std::u16string devicePath, FakePhone phone = {}) { phones_[std::move(devicePath)] = std::move(phone); }

  platform::SerialOpener Opener() {
    return [this](std::u16string_view path, std::uint32_t& error) -> std::unique_ptr<platform::SerialDevice> {
      const auto it = phones_.find(std::u16string(path));
      if (it == phones_.end()) {
        error = platform::kErrorFileNotFound;
        return nullptr;
      }
      auto record = std::make_shared<PortRecord>();
      record->path = path;
      // Reached only for known paths, so a failed open leaves no record and the size of this list
      // counts successful opens.
      opened.push_back(record);
      error = 0;
      return std::make_unique<FakeSerialDevice>(it->second, record);
    };
  }

  std::vector<std::shared_ptr<PortRecord>> opened;

 private:
  std::map<std::u16string, FakePhone> phones_;
};

}  // namespace zr::testing
