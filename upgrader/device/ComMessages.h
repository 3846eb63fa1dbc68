#pragma once
// Window messages between the serial port and the upgrade engine's window.

#include "platform/messages/MessagePayload.h"
#include "platform/messages/Messages.h"
#include "upgrader/device/LogLine.h"

namespace zr::upgrader {

// Posted by the port to its owner: wParam is one of the sub-codes below,
// lParam the value described with it.
constexpr msg::UINT WM_COM_NOTIFY = msg::WM_USER + 1;  // 0x401

constexpr msg::WPARAM COM_RX_DATA = 0x402;           // 0: received bytes are in the ring
constexpr msg::WPARAM COM_DSR_CHANGE = 0x403;        // 0x20 DSR on, 0 off
constexpr msg::WPARAM COM_WAIT_FAIL = 0x405;         // the system error code of the failed wait
constexpr msg::WPARAM WM_PORT_OPEN_CONTROL = 0x406;  // 0 opened and configured, else the error code

// Information log line, sent synchronously: wParam is the address of a
// LogLine (valid only during the call), lParam the colour.
constexpr msg::UINT WM_USER_LOG_INFO = 0x0BD7;
// The log lines: w points to the LogLine (the engine uses it for its lines
// sent and received too).
using LogLineMessage = msg::PointerMessage<WM_USER_LOG_INFO, const LogLine>;

}  // namespace zr::upgrader
