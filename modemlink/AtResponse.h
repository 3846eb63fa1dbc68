#pragma once
// WM_AT_RESPONSE: the notification the modem channel posts to its owner
// window in this project's programs (wParam the kind, lParam the result, as
// modemlink/ModemLink.h names them). The editor posts its own progress kinds
// with the same message, so channel and editor share one code space. Not
// installed: the message loop is not part of the library.

#include "modemlink/ModemLink.h"
#include "platform/messages/Messages.h"

constexpr zr::msg::UINT WM_AT_RESPONSE = zr::msg::WM_USER + 200;
