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
#include <thread>
#include <vector>

class CAtLogDlg;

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
  std::u16string receiveRemainder;
  bool discardingLongLine = false;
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
