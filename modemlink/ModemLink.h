#pragma once
// CModemLink: the AT command channel to the phone. It owns the serial port,
// runs a sender thread (construction to destruction) and a reader thread
// (while the port is open), writes queued commands one at a time, cuts what
// the phone sends into CR LF lines, judges each line by the command written
// last and posts the outcome to the owner window as WM_AT_RESPONSE.
//
// Calling order: construct with the owner window; OpenPort; Send...; read the
// stored replies with the getters after their notification; ClosePort;
// destroy. A new connection uses a new object.

#include "modemlink/AtResponse.h"
#include "modemlink/ModemLinkExport.h"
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

class MODEMLINK_API CModemLink {
 public:
  using BOOL = std::int32_t;

  // `clock` times the reply waits (null: the system clock); `opener` opens
  // the device in OpenPort (empty: the platform's serial devices).
  explicit CModemLink(zr::msg::HWND owner, zr::msg::Clock* clock = nullptr,
                      zr::platform::SerialOpener opener = {});
  virtual ~CModemLink();
  CModemLink(const CModemLink&) = delete;
  CModemLink& operator=(const CModemLink&) = delete;

  // Opens "\\.\NAME" exclusively at 115200 8N1 and starts the reader thread.
  BOOL OpenPort(std::u16string devicePath);
  // Ends the reader's wait and closes the port; harmless when none is open.
  void ClosePort();

  // One write of the whole buffer under the line lock; 0 when the port is
  // closed or the write failed.
  std::uint32_t WriteComm(const std::uint8_t* buffer, std::uint32_t length);
  // What the driver holds, up to `length` bytes, without waiting.
  std::uint32_t ReadComm(std::uint8_t* buffer, std::uint32_t length);
  // Cuts received bytes into CR LF lines and judges each one.
  void CollectRcvData(const std::uint8_t* buffer, std::uint32_t length);
  // Sets the last-command key and writes the command, one byte per character.
  void SendDataToModem(std::u16string command);

  // Each queues one command with its reply time-out and returns its text.
  std::u16string SendSetAte0();
  std::u16string SendSetCind();
  std::u16string SendSetCmer();
  std::u16string SendExecutionAtd();
  std::u16string SendQueryCreg();
  std::u16string SendExecutionAth();
  std::u16string SendExecutionClcc();
  std::u16string SendExecutionCgsn();
  std::u16string SendSetCops0();
  std::u16string SendSetCops2();
  std::u16string SendWriteCfun();
  std::u16string SendExecutionGgmr();
  std::u16string SendSetNetworkOff();
  std::u16string SendExecutionSysVer();
  std::u16string SendExecutionSysBoot();
  // kind: MMI_AB_DOWN .. MMI_SYS_RESET (see AtResponse.h).
  std::u16string SendExecutionMmi(std::int32_t kind, std::u16string payload);

  std::u16string GetImei();
  std::u16string GetGgmr();
  std::u16string GetSYSVer();
  void ClearImei();
  void ClearGgmr();
  void ClearSYSVer();
  void SetImei(std::u16string imei);
  void SetSYSVer(std::u16string sysVer);
  void SetAddrBookData(std::u16string data);
  // Remove and return the oldest downloaded line; empty when none waits.
  std::u16string GetAddrBookData();
  std::u16string GetPhoneData();
  void GetSndRcvData(std::vector<std::u16string>& lines);

  // 0 silences the replies to "AT+PWR=0" and "AT+SYSBoot" and ends a reply
  // wait at once.
  void SetNetworkFeedbackFlag(std::int32_t flag);

  void CreateAtLogDlg();
  void CloseAtLogDlg();
  BOOL IsShowAtLogDlg();

 private:
  struct SendingInfo {
    std::u16string command;  // terminator included
    std::uint32_t timeoutMs;
  };

  void SendDataToBuffer(std::u16string command, std::uint32_t timeoutMs);
  std::u16string QueueCommand(std::u16string command, std::uint32_t timeoutMs);
  void ParseRcvData(std::u16string line);
  void SetGgmr(std::u16string ggmr);
  void PostResponse(std::int32_t kind, std::int32_t result);
  void AppendReceivedData(std::u16string line);
  void ParseCompleteLines(std::u16string& text);
  void SenderThread();
  void ReaderThread(std::shared_ptr<zr::platform::SerialDevice> port);
  std::shared_ptr<zr::platform::SerialDevice> Port();

  // Receive side (reader thread only).
  std::u16string receiveRemainder_;
  bool discardingLongLine_ = false;
  CAtLogDlg* logDlg_ = nullptr;

  // Stored replies and downloaded lines, guarded by slotsMutex_.
  std::mutex slotsMutex_;
  std::u16string imei_;
  std::u16string ggmr_;
  std::u16string sysVer_;
  std::u16string addrBookData_;
  std::deque<std::u16string> receivedData_;
  std::atomic<std::int32_t> networkFeedbackFlag_{0};

  std::mutex sendQueueMutex_;  // MUTEX_SENDING_DATA
  const zr::msg::HWND owner_;
  std::vector<SendingInfo> sendQueue_;
  zr::msg::Clock& clock_;
  zr::msg::Event sendEvent_;   // SEND_DATA_EVENT, manual reset
  zr::msg::Event closeEvent_;  // CLOSE_SEND_DATA_EVENT, auto reset
  zr::msg::Event replyEvent_;  // TIME_OUT_EVENT, manual reset
  std::atomic<std::int32_t> senderRun_{1};
  std::thread senderThread_;

  zr::platform::SerialOpener opener_;
  std::mutex portMutex_;  // guards port_ and portPath_
  std::shared_ptr<zr::platform::SerialDevice> port_;
  std::u16string portPath_;
  std::atomic<std::int32_t> portOpen_{0};
  std::thread readerThread_;

  std::recursive_mutex lineMutex_;  // MUTEX_TX_RX_MUTEX
  std::u16string lastCommandKey_;   // guarded by lineMutex_
};
