/*
 * Runs a transfer from a plain message window. Each channel notification goes to TransferStart
 * first, and only what that leaves unclaimed is handled here as a problem, progress or reset
 * reply. Callers poll Finished() while the message loop runs.
 */
#include "contactdeck/transfer/TransferHost.h"

#include "modemlink/AtResponse.h"

#include <utility>

namespace zr::contactdeck {

CTransferHost::CTransferHost(msg::MessageLoop& loop, CDataExchange& exchange, CPhoneConnection& connection)
    : msg::Window(loop), exchange_(exchange), connection_(connection), start_(exchange, connection) {
  start_.SetOwner(Handle());
}

// The window goes while start_ and progress_, which WindowProc uses, still exist.
CTransferHost::~CTransferHost() { DestroyWindow(); }

bool CTransferHost::Connect() { return connection_.ConnectPhone(Handle()); }

bool CTransferHost::Start(std::int32_t action, CsvLoad records) {
  const Operation operation = action == kActionOverwrite ? Operation::kOverwrite : Operation::kSave;
  // A request that fails returns before the results of the previous transfer are cleared.
  if (!start_.Request(operation, std::move(records))) return false;
  phoneBusy_ = false;
  resetAnswered_ = false;
  // Baseline for this transfer: if 3 resets were sent before, a reply counts as the reset's answer
  // only once ResetsSent() has reached 4.
  resetsAtFinish_ = exchange_.ResetsSent();
  return true;
}

msg::LRESULT CTransferHost::WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) {
  if (message == WM_AT_RESPONSE)
    OnAtResponse(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
  else if (message == msg::WM_TIMER)
    (void)start_.OnTimer(static_cast<msg::UINT_PTR>(wParam));
  return 0;
}

void CTransferHost::OnAtResponse(std::int32_t kind, std::int32_t result) {
  // kNone alone goes on to the switch below; the other steps were dealt with by the start.
  switch (start_.OnAtResponse(kind, result)) {
    case StartStep::kRefused: phoneBusy_ = true; return;
    case StartStep::kNone: break;
    default: return;
  }
  switch (kind) {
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

// The host leaves the start in kRunning when the exchange ends, so the end shows as kRunning with
// an exchange that is no longer busy. During the network-off wait this is false, whatever the
// exchange reports.
bool CTransferHost::Finished() const {
  return phoneBusy_ || (start_.State() == TransferState::kRunning && !exchange_.IsBusy());
}

}  // namespace zr::contactdeck
