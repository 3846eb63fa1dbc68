/*
 * Runs one transfer from the owner window's side, driven by WM_AT_RESPONSE messages and one timer.
 * Start takes the request and posts MSG_STARTING, which opens the wait for the network to go off.
 * The reply or the timer's fallback then reaches OnNetworkOff, which starts the exchange or gives
 * the request up. From there, lines and upload replies are queued as tasks for the exchange.
 */
#include "contactdeck/transfer/TransferHost.h"

#include "contactdeck/shell/WriteLog.h"
#include "contactdeck/transfer/TransferTasks.h"
#include "modemlink/AtResponse.h"
#include "platform/codepage/CodePage.h"

namespace zr::contactdeck {
namespace {

constexpr msg::UINT_PTR kStartTimer = 1;

}  // namespace

CTransferHost::CTransferHost(msg::MessageLoop& loop, CDataExchange& exchange, CPhoneConnection& connection)
    : msg::Window(loop), exchange_(exchange), connection_(connection) {}

CTransferHost::~CTransferHost() { DestroyWindow(); }

bool CTransferHost::Connect() { return connection_.ConnectPhone(Handle()); }

bool CTransferHost::Start(std::int32_t action) {
  if (!connection_.Channel()) return false;
  const bool requested = action == kActionOverwrite ? exchange_.RequestOverwrite() : exchange_.RequestSave();
  if (!requested) return false;
  exchangeStarted_ = false;
  phoneBusy_ = false;
  resetAnswered_ = false;
  // Baseline for ResetAnswered: if 2 resets were sent before, a reply counts only once
  // ResetsSent() is 3 or more.
  resetsAtFinish_ = exchange_.ResetsSent();
  msg::PostMessage(Handle(), WM_AT_RESPONSE, MSG_STARTING, 0);
  return true;
}

msg::LRESULT CTransferHost::WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) {
  if (message == WM_AT_RESPONSE)
    OnAtResponse(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
  else if (message == msg::WM_TIMER)
    OnTimer(static_cast<msg::UINT_PTR>(wParam));
  return 0;
}

void CTransferHost::OnAtResponse(std::int32_t kind, std::int32_t result) {
  // Tasks are picked out first; a download notification with another result makes none and ends in
  // the switch's default.
  if (const auto task = TaskForResponse(kind, result)) {
    WriteLog(u"## " + platform::Utf8ToUtf16(AtResponseKindName(kind)));
    exchange_.QueueTask(Handle(), *task);
    return;
  }
  switch (kind) {
    case MSG_STARTING:
      startTicks_ = 0;
      waitingForNetworkOff_ = true;
      msg::SetTimer(Handle(), kStartTimer, kStartTickMs);
      break;
    case SET_NETWORK_OFF: OnNetworkOff(result); break;
    case AT_RESPONSE_OTHER:
    case AT_RESPONSE_TIMEOUT:
      if (exchange_.ResetsSent() > resetsAtFinish_) resetAnswered_ = true;
      break;
    case MSG_PROBLEM: exchange_.ShowProblem(); break;
    case MSG_PORT_OPEN:
    case MSG_START:
    case MSG_PROGRESS:
    case MSG_END:
      if (progress_) progress_(kind, result);
      break;
    default: break;
  }
}

void CTransferHost::OnNetworkOff(std::int32_t result) {
  // The reply and the six-second fallback may both come: one start only.
  if (!waitingForNetworkOff_) return;
  WriteLog(u"## SET_NETWORK_OFF");
  // Cleared before anything else, so a fallback already queued when the reply arrives is dropped
  // by the check above.
  waitingForNetworkOff_ = false;
  msg::KillTimer(Handle(), kStartTimer);
  if (result == RESULT_OK) {
    exchange_.StartDataExchange(Handle());
    exchangeStarted_ = true;
  } else {
    exchange_.ResetRequest();
    phoneBusy_ = true;
  }
  if (CModemLink* channel = connection_.Channel()) channel->SetNetworkFeedbackFlag(0);
}

void CTransferHost::OnTimer(msg::UINT_PTR id) {
  // The sixth tick posts a made-up OK, so silence takes the same path as consent.
  if (id == kStartTimer && ++startTicks_ >= kStartTicks)
    msg::PostMessage(Handle(), WM_AT_RESPONSE, SET_NETWORK_OFF, RESULT_OK);
}

// exchangeStarted_ keeps an exchange that is still idle during the network-off wait from counting
// as ended.
bool CTransferHost::Finished() const { return phoneBusy_ || (exchangeStarted_ && !exchange_.IsBusy()); }

}  // namespace zr::contactdeck
