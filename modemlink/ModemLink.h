#pragma once
// CModemLink: the AT command channel to the phone. It owns the serial port,
// runs a sender thread (construction to destruction) and a reader thread
// (while the port is open), writes queued commands one at a time, cuts what
// the phone sends into CR LF lines, judges each line by the command written
// last and reports the outcome as a (kind, result) pair (AtResponse.h).
//
// Where the pairs go is chosen at construction:
//  - a listener (IModemLinkNotify, ModemLinkNotify.h): the channel queues
//    them and the program takes them with DispatchNotifications on a thread
//    of its choice. This is the interface for programs outside this project;
//    it needs nothing but this header and libModemLink.
//  - an owner window (zr::msg::HWND): they are posted as WM_AT_RESPONSE to
//    that window. Our own programs use this; the message loop behind it is
//    not part of the installed library.
//
// Calling order: construct; OpenPort; Send...; read the stored replies with
// the getters after their notification; ClosePort; destroy. A new
// connection uses a new object.
//
// The object's threads, locks and queues live in a private implementation:
// programs built against this header hold a pointer only, so the library can
// change them without breaking those programs.

#include "modemlink/AtResponse.h"
#include "modemlink/ModemLinkExport.h"
#include "modemlink/ModemLinkNotify.h"
#include "platform/messages/Messages.h"
#include "platform/serial/SerialDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zr::msg {
class Clock;
}

class MODEMLINK_API CModemLink {
 public:
  using BOOL = std::int32_t;

  // Reports to `notify` (null: to no one); see DispatchNotifications. The
  // constructor for programs outside this project: its signature names no
  // type of ours but the listener.
  explicit CModemLink(IModemLinkNotify* notify);
  // The same, with the reply waits timed by `clock` (null: the system clock)
  // and the device opened by `opener` in OpenPort (empty: the platform's
  // serial devices), for this project's tests.
  CModemLink(IModemLinkNotify* notify, zr::msg::Clock* clock, zr::platform::SerialOpener opener);
  // For this project's programs, whose windows run on our message loop (not
  // part of the installed library): posts WM_AT_RESPONSE to `owner`, and
  // DispatchNotifications has nothing to hand over.
  explicit CModemLink(zr::msg::HWND owner, zr::msg::Clock* clock = nullptr, zr::platform::SerialOpener opener = {});
  virtual ~CModemLink();
  CModemLink(const CModemLink&) = delete;
  CModemLink& operator=(const CModemLink&) = delete;

  // Opens "\\.\NAME" exclusively at 115200 8N1 and starts the reader thread.
  // On failure GetLastOpenError() tells why.
  [[nodiscard]] BOOL OpenPort(std::u16string devicePath);
  // Why the last OpenPort failed, as a Windows system error code (see
  // platform/core/WinError.h): the opener's code (2 for a missing device,
  // 5 for one held by another opener), the code of refused line settings,
  // 50 when this object already holds a device, 8 when the reader thread
  // could not start. 0 before the first OpenPort and after a success.
  [[nodiscard]] std::uint32_t GetLastOpenError() const;
  // Ends the reader's wait and closes the port; harmless when none is open.
  void ClosePort();

  // One write of the whole buffer under the line lock; 0 when the port is
  // closed or the write failed.
  [[nodiscard]] std::uint32_t WriteComm(const std::uint8_t* buffer, std::uint32_t length);
  // What the driver holds, up to `length` bytes, without waiting.
  [[nodiscard]] std::uint32_t ReadComm(std::uint8_t* buffer, std::uint32_t length);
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

  // Hands the notifications queued so far to the listener, oldest first, on
  // the calling thread, and returns how many it handed over. When none is
  // queued it first waits up to `waitMs` milliseconds for one (0: does not
  // wait). Call it from one thread at a time. Returns 0 at once for a
  // channel that reports to a window or to no one.
  std::uint32_t DispatchNotifications(std::uint32_t waitMs);

  void CreateAtLogDlg();
  void CloseAtLogDlg();
  BOOL IsShowAtLogDlg();

 private:
  struct Impl;

  void SendDataToBuffer(std::u16string command, std::uint32_t timeoutMs);
  std::u16string QueueCommand(std::u16string command, std::uint32_t timeoutMs);
  void ParseRcvData(std::u16string line);
  void SetGgmr(std::u16string ggmr);
  void ParseCompleteLines(std::u16string& text);
  void SenderThread();
  void ReaderThread(std::shared_ptr<zr::platform::SerialDevice> port);

  std::unique_ptr<Impl> impl_;
};
