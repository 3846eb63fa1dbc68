#pragma once
// The state of one CModemLink. It lives here, inside the library, so that
// programs built against ModemLink.h hold only a pointer to it and the
// library can change its threads, locks and queues without breaking them.
// Internal to the library: not part of the installed interface.

#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"

#include "platform/messages/Clock.h"
#include "platform/messages/Event.h"
#include "platform/messages/Messages.h"
#include "platform/serial/SerialDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CAtLogDlg;

namespace zr::modemlink {

// Cuts received text into lines ending in CR LF. Held text is searched for
// a line end once: the next chunk's search resumes where the last one
// stopped (one character back, for a CR whose LF comes next), so a long
// line arriving a few bytes at a time costs time linear in its length.
//
// A line from the phone is a few hundred characters at most. Text that grows
// beyond kMaxPendingLine characters without a CR LF is garbage; it is
// dropped up to the next CR LF so that the held text cannot grow without
// bound.
constexpr std::size_t kMaxPendingLine = 8192;

class __attribute__((visibility("hidden"))) LineCutter {
 public:
  // Adds `chunk` and calls `onLine` with every non-empty line it completes,
  // in order, without its CR LF.
  template <typename OnLine>
  void Add(std::u16string_view chunk, OnLine&& onLine) {
    searchedCharacters_ += held_.size() - searched_ + chunk.size();
    held_.append(chunk);
    std::size_t lineStart = 0;
    for (std::size_t end; (end = held_.find(kLineEnd, searched_)) != std::u16string::npos;) {
      if (state_ == State::DroppingLongLine)
        state_ = State::Collecting;
      else if (end > lineStart)
        onLine(held_.substr(lineStart, end - lineStart));
      lineStart = searched_ = end + kLineEnd.size();
    }
    KeepUnfinished(lineStart);
  }

  // Characters looked at for a line end so far, for the cost tests.
  std::uint64_t SearchedCharacters() const { return searchedCharacters_; }

 private:
  static constexpr std::u16string_view kLineEnd = u"\r\n";
  enum class State { Collecting, DroppingLongLine };

  void KeepUnfinished(std::size_t lineStart) {
    // What follows the last line end lies in the latest chunk: erasing before
    // it costs no more than the chunk.
    held_.erase(0, lineStart);
    if (state_ == State::DroppingLongLine || held_.size() > kMaxPendingLine) {
      state_ = State::DroppingLongLine;
      // Keep a trailing CR: its LF may come with the next chunk. (Filled by
      // count: assigning a short literal trips GCC 12's bogus -Wrestrict,
      // GCC bug 105329.)
      held_.assign(!held_.empty() && held_.back() == u'\r' ? 1 : 0, u'\r');
    }
    searched_ = held_.empty() ? 0 : held_.size() - 1;
  }

  std::u16string held_;       // the unfinished line
  std::size_t searched_ = 0;  // held_ before this holds no line end
  State state_ = State::Collecting;
  std::uint64_t searchedCharacters_ = 0;
};

}  // namespace zr::modemlink

// Hidden explicitly: a nested class would otherwise be exported with its
// enclosing class.
struct __attribute__((visibility("hidden"))) CModemLink::Impl {
  Impl(zr::msg::HWND owner, IModemLinkNotify* notify, zr::msg::Clock* clock, zr::platform::SerialOpener opener);

  struct Notification {
    std::int32_t kind;
    std::int32_t result;
  };

  struct SendingInfo {
    std::u16string command;  // terminator included
    std::uint32_t timeoutMs;
  };

  std::shared_ptr<zr::platform::SerialDevice> Port();
  // Reports one (kind, result) pair: posted to the owner window, or queued
  // for the listener.
  void PostResponse(std::int32_t kind, std::int32_t result);
  std::deque<Notification> TakeNotifications(std::uint32_t waitMs);
  void AppendReceivedData(std::u16string line);
  void ClearReceivedData();

  // Receive side (reader thread only).
  zr::modemlink::LineCutter receivedLines;
  CAtLogDlg* logDlg = nullptr;

  // Stored replies and downloaded lines, guarded by slotsMutex.
  std::mutex slotsMutex;
  std::u16string imei;
  std::u16string ggmr;
  std::u16string sysVer;
  std::u16string addrBookData;
  std::deque<std::u16string> receivedData;
  std::atomic<std::int32_t> networkFeedbackFlag{0};

  std::mutex sendQueueMutex;  // MUTEX_SENDING_DATA
  // Exactly one of the two receives the notifications (or neither).
  const zr::msg::HWND owner;
  IModemLinkNotify* const notify;
  std::vector<SendingInfo> sendQueue;
  zr::msg::Clock& clock;
  zr::msg::Event sendEvent;   // SEND_DATA_EVENT, manual reset
  zr::msg::Event closeEvent;  // CLOSE_SEND_DATA_EVENT, auto reset
  zr::msg::Event replyEvent;  // TIME_OUT_EVENT, manual reset

  // The listener's notifications until DispatchNotifications takes them;
  // the event is set while the queue holds any.
  std::mutex notifyMutex;
  std::deque<Notification> notifyQueue;
  zr::msg::Event notifyEvent;
  std::atomic<std::int32_t> senderRun{1};
  std::thread senderThread;

  zr::platform::SerialOpener opener;
  std::mutex portMutex;  // guards port and portPath
  std::shared_ptr<zr::platform::SerialDevice> port;
  std::u16string portPath;
  std::atomic<std::int32_t> portOpen{0};
  std::atomic<std::uint32_t> lastOpenError{zr::platform::kErrorSuccess};
  std::thread readerThread;

  std::recursive_mutex lineMutex;  // MUTEX_TX_RX_MUTEX
  std::u16string lastCommandKey;   // guarded by lineMutex
};
