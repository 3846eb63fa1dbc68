#pragma once
// libModemLink: the AT command channel to the phones of the ZR family, the
// one header of the library (package libmodemlink-dev). Build a program
// against it with
//
//   g++ client.cpp $(pkg-config --cflags --libs modemlink)
//
// CModemLink owns the serial port, runs a sender thread (construction to
// destruction) and a reader thread (while the port is open), writes queued
// commands one at a time, cuts what the phone sends into CR LF lines, judges
// each line by the command written last and reports the outcome as a pair
// (kind, result): AtResponseKind and AtResponseResult below.
//
// The pairs go to a listener (IModemLinkNotify, below): the channel queues
// them and the program takes them with DispatchNotifications on a thread of
// its choice.
//
// Calling order: construct; OpenPort; Send...; read the stored replies with
// the getters after their notification; ClosePort; destroy. A new
// connection uses a new object.
//
// The object's threads, locks and queues live in a private implementation:
// programs built against this header hold a pointer only, so the library can
// change them without breaking those programs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The library is built with hidden visibility; only what carries this macro
// leaves libModemLink.so.
#if defined(MODEMLINK_BUILDING)
#define MODEMLINK_API __attribute__((visibility("default")))
#else
#define MODEMLINK_API
#endif

// ---------------------------------------------------------------- kinds and results

// What a pair's kind names: the command a reply belongs to, or a time-out.
// The kinds marked "editor" are ContactDeck's own, in the same number space;
// the channel never reports them.
enum AtResponseKind : std::int32_t {
  AT_RESPONSE_OTHER = 0,    // a line under a key without a reply rule
  AT_RESPONSE_TIMEOUT = 2,  // no line within the command's time-out
  EXECUTION_AT_GGMR = 14,
  EXECUTION_AT_MMI_AB_DOWN = 15,
  EXECUTION_AT_MMI_AB_UP = 16,
  EXECUTION_AT_MMI_GP_DOWN = 17,
  EXECUTION_AT_MMI_GP_UP = 18,
  SET_NETWORK_OFF = 19,  // channel, and the editor's own time-out
  MSG_STARTING = 20,     // editor
  EXECUTION_AT_SYSVER = 21,
  MSG_PORT_OPEN = 22,  // editor
  EXECUTION_AT_SYSBOOT = 23,
  MSG_START = 2000,     // editor
  MSG_PROGRESS = 2002,  // editor
  MSG_END = 2003,       // editor
};

enum AtResponseResult : std::int32_t {
  RESULT_OK = 1,        // "OK", or "ACK" for uploads
  RESULT_ERROR = 2,     // "ERROR", or the expected "OK"/"ACK" missing
  RESULT_GGMR = 12,     // stored as the GGMR text
  RESULT_AB_DATA = 13,  // appended to the received-data list (contacts)
  RESULT_GP_DATA = 15,  // appended to the received-data list (groups)
  RESULT_SYSVER = 17,   // stored as the SYSVer text
};

// Kinds of CModemLink::SendExecutionMmi.
enum MmiKind : std::int32_t {
  MMI_AB_DOWN = 0,
  MMI_AB_UP = 1,
  MMI_GP_DOWN = 2,
  MMI_GP_UP = 3,
  MMI_SYS_RESET = 4,
};

// Names for diagnostics ("EXECUTION_AT_GGMR"); numbers without a name give
// an empty string.
inline const char* AtResponseKindName(std::int32_t kind) {
  switch (kind) {
    case AT_RESPONSE_OTHER: return "AT_RESPONSE_OTHER";
    case AT_RESPONSE_TIMEOUT: return "AT_RESPONSE_TIMEOUT";
    case EXECUTION_AT_GGMR: return "EXECUTION_AT_GGMR";
    case EXECUTION_AT_MMI_AB_DOWN: return "EXECUTION_AT_MMI_AB_DOWN";
    case EXECUTION_AT_MMI_AB_UP: return "EXECUTION_AT_MMI_AB_UP";
    case EXECUTION_AT_MMI_GP_DOWN: return "EXECUTION_AT_MMI_GP_DOWN";
    case EXECUTION_AT_MMI_GP_UP: return "EXECUTION_AT_MMI_GP_UP";
    case SET_NETWORK_OFF: return "SET_NETWORK_OFF";
    case MSG_STARTING: return "MSG_STARTING";
    case EXECUTION_AT_SYSVER: return "EXECUTION_AT_SYSVER";
    case MSG_PORT_OPEN: return "MSG_PORT_OPEN";
    case EXECUTION_AT_SYSBOOT: return "EXECUTION_AT_SYSBOOT";
    case MSG_START: return "MSG_START";
    case MSG_PROGRESS: return "MSG_PROGRESS";
    case MSG_END: return "MSG_END";
    default: return "";
  }
}

inline const char* AtResponseResultName(std::int32_t result) {
  switch (result) {
    case RESULT_OK: return "RESULT_OK";
    case RESULT_ERROR: return "RESULT_ERROR";
    case RESULT_GGMR: return "RESULT_GGMR";
    case RESULT_AB_DATA: return "RESULT_AB_DATA";
    case RESULT_GP_DATA: return "RESULT_GP_DATA";
    case RESULT_SYSVER: return "RESULT_SYSVER";
    default: return "";
  }
}

// ---------------------------------------------------------------- the listener

// IModemLinkNotify: how a program receives what the channel reports. Give
// one to CModemLink's constructor; the channel then keeps its notifications
// in a queue of its own, and the program hands them over on the thread of
// its choice with CModemLink::DispatchNotifications:
//
//   struct Printer : IModemLinkNotify {
//     void OnAtResponse(std::int32_t kind, std::int32_t result) override { ... }
//   } printer;
//   CModemLink link(&printer);
//   link.OpenPort(u"\\\\.\\ttyUSB0");
//   link.SendExecutionSysVer();
//   while (...) link.DispatchNotifications(100);  // calls printer here
//
// The interface is part of the library's binary interface: its functions keep
// their order and signatures for as long as the soname stays
// libModemLink.so.1. It is defined entirely here; the library exports no
// symbol of it.
class IModemLinkNotify {
 public:
  // One reply or time-out of the channel, on the thread that called
  // DispatchNotifications. The channel's methods may be called from here
  // (the getters, more Send calls, ClosePort), except DispatchNotifications
  // itself; the channel must not be destroyed before DispatchNotifications
  // has returned.
  virtual void OnAtResponse(std::int32_t kind, std::int32_t result) = 0;

  // On one of the channel's own threads, each time a notification has been
  // queued. A program with an event loop of its own wakes that loop here and
  // calls DispatchNotifications from it. Keep it short and do not call the
  // channel from here. The default does nothing: a program that waits in
  // DispatchNotifications needs no wake-up.
  virtual void OnAtResponseQueued() {}

 protected:
  // The channel never deletes its listener; the program owns it and keeps it
  // alive until the channel is destroyed.
  virtual ~IModemLinkNotify() = default;
};

// ---------------------------------------------------------------- the channel

namespace zr::modemlink {
struct ChannelSetup;
}
namespace zr::platform {
class SerialDevice;
}

class MODEMLINK_API CModemLink {
 public:
  using BOOL = std::int32_t;

  // Reports to `notify` (null: to no one); see DispatchNotifications.
  explicit CModemLink(IModemLinkNotify* notify);
  // For this project's own programs and tests (an owner window on their
  // message loop, a clock, a device opener): the setup is defined in a
  // header of theirs that is not installed, modemlink/ChannelSetup.h.
  explicit CModemLink(const zr::modemlink::ChannelSetup& setup);
  virtual ~CModemLink();
  CModemLink(const CModemLink&) = delete;
  CModemLink& operator=(const CModemLink&) = delete;

  // Opens the port exclusively at 115200 8N1 and starts the reader thread;
  // nonzero on success. The port is named in its Windows form, "\\.\NAME",
  // where NAME is the device's file name: u"\\\\.\\ttyUSB0" (in C++) opens
  // /dev/ttyUSB0, the phone adapter's port; the older phone's ports are
  // ttyACM*. With ZR_DEVICE_DIR set in the environment NAME is looked up in
  // that folder instead of /dev (the simulator zr-phonesim puts its ports
  // there). Any other form, or a NAME with a '/' or '\\', fails with 2.
  // On failure GetLastOpenError() tells why.
  [[nodiscard]] BOOL OpenPort(std::u16string devicePath);
  // Why the last OpenPort failed, as a Windows system error code: 2 for a
  // missing device, 5 for one held by another program (or another channel)
  // or one this user has no permission to open, 87 or the driver's code for refused line
  // settings, 50 when this object already holds a device, 8 when the reader
  // thread could not start, 31 for a failure without a reason. 0 before the
  // first OpenPort and after a success.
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
  // Sets the last-command key and writes the command, one byte per character
  // (U+0001..U+00FF); a command with any other character is not written at
  // all, and its reply wait ends in AT_RESPONSE_TIMEOUT.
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

  // The stored replies. Like every text of the channel they hold one byte of
  // the phone's line per character (U+0000..U+00FF, not decoded from any
  // character set), without the line's CR LF: the phone's replies are ASCII,
  // and the names inside contact and group lines are hex text of their
  // UTF-16 units ("0041" for 'A'), which the program decodes itself.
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
