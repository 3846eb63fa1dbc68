#pragma once
// A phone behind the transfer's channel interface, answering at once the way
// the main window would turn its replies into tasks: every downloaded line
// queues a line task, every upload an ACK or NAK task. Plus a clock whose
// sleeps pass at once, so that the sequences' one-second waits cost nothing.

#include "contactdeck/transfer/DataExchange.h"
#include "modemlink/AtResponse.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zr::contactdeck::testing {

class InstantClock final : public msg::Clock {
 public:
  msg::TimePoint Now() const override { return now_; }
  void SleepFor(msg::Duration d) override { now_ += d; }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    if (!done() && deadline > now_) now_ = deadline;
    return done();
  }
  WakerId AddWaker(std::function<void()>) override { return 0; }
  void RemoveWaker(WakerId) override {}
  void Advance(msg::Duration d) { now_ += d; }

 private:
  msg::TimePoint now_{};
};

inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

class ScriptedPhone final : public IMmiChannel {
 public:
  struct Sent {
    std::int32_t kind;
    std::string payload;
    bool operator==(const Sent&) const = default;
  };

  ScriptedPhone(CDataExchange& exchange, msg::HWND owner) : exchange_(exchange), owner_(std::move(owner)) {}

  void SendSetNetworkOff() override { ++networkOffRequests; }
  void SendExecutionMmi(std::int32_t kind, std::u16string payload) override {
    sent.push_back({kind, Narrow(payload)});
    switch (kind) {
      case MMI_AB_DOWN: Download(contactLines, TASK_AB_LINE); break;
      case MMI_GP_DOWN: Download(groupLines, TASK_GP_LINE); break;
      case MMI_AB_UP: exchange_.QueueTask(owner_, Refused(sent.back().payload) ? TASK_AB_NAK : TASK_AB_ACK); break;
      case MMI_GP_UP: exchange_.QueueTask(owner_, Refused(sent.back().payload) ? TASK_GP_NAK : TASK_GP_ACK); break;
      default: break;
    }
  }
  std::u16string GetAddrBookData() override {
    if (received_.empty()) return {};
    std::u16string line = received_.front();
    received_.erase(received_.begin());
    return line;
  }
  std::u16string GetPhoneData() override { return GetAddrBookData(); }

  // Upload payloads of one kind, in order.
  std::vector<std::string> Uploads(std::int32_t kind) const {
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (s.kind == kind) out.push_back(s.payload);
    return out;
  }
  int Count(std::int32_t kind) const { return static_cast<int>(Uploads(kind).size()); }

  std::vector<std::string> contactLines;  // what the downloads answer, markers included
  std::vector<std::string> groupLines;
  // Refuses (no "ACK") an upload; `times` counts earlier refusals of the
  // same payload.
  std::function<bool(const std::string& payload, int times)> refuse;
  std::vector<Sent> sent;
  int networkOffRequests = 0;

 private:
  void Download(const std::vector<std::string>& lines, TransferTask task) {
    received_.clear();
    for (const auto& line : lines) {
      received_.push_back(Wide(line));
      exchange_.QueueTask(owner_, task);
    }
  }
  bool Refused(const std::string& payload) {
    if (!refuse) return false;
    int& times = refusals_[payload];
    if (!refuse(payload, times)) return false;
    ++times;
    return true;
  }

  CDataExchange& exchange_;
  msg::HWND owner_;
  std::vector<std::u16string> received_;
  std::map<std::string, int> refusals_;
};

}  // namespace zr::contactdeck::testing
