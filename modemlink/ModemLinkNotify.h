#pragma once
// IModemLinkNotify: how a program that has no window of ours receives what
// the channel reports. Give one to CModemLink's constructor; the channel then
// keeps its notifications in a queue of its own, and the program hands them
// over on the thread of its choice with CModemLink::DispatchNotifications:
//
//   struct Printer : IModemLinkNotify {
//     void OnAtResponse(std::int32_t kind, std::int32_t result) override { ... }
//   } printer;
//   CModemLink link(&printer);
//   link.OpenPort(u"\\\\.\\ttyUSB0");
//   link.SendExecutionSysVer();
//   while (...) link.DispatchNotifications(100);  // calls printer here
//
// The pairs are those our own programs receive as WM_AT_RESPONSE (wParam the
// kind, lParam the result; AtResponse.h names them), in the same order.
//
// The interface is part of the library's binary interface: its functions keep
// their order and signatures for as long as the soname stays
// libModemLink.so.1. It is defined entirely here; the library exports no
// symbol of it.

#include <cstdint>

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
