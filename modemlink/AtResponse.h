#pragma once
// WM_AT_RESPONSE: the notification the modem channel posts to its owner
// window. The editor posts its own progress kinds with the same message, so
// channel and editor share one code space, kept here.

#include "platform/messages/Messages.h"

#include <cstdint>

// wParam names the kind, lParam the result.
constexpr zr::msg::UINT WM_AT_RESPONSE = zr::msg::WM_USER + 200;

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
