/*
 * Takes a transfer from request to running exchange as a small state machine: requested, waiting
 * for the network-off reply, running, and back to idle. The owner window must be set before
 * Request, because the posted messages and the timer go to it, and it must hand both back through
 * OnAtResponse and OnTimer. Replies and the time-out meet in OnNetworkOff, which acts only while
 * an answer is still awaited.
 */
#include "contactdeck/transfer/TransferStart.h"

#include "contactdeck/base/WriteLog.h"
#include "modemlink/AtResponse.h"
#include "platform/codepage/CodePage.h"

#include <optional>
#include <utility>

namespace zr::contactdeck {

TransferStart::TransferStart(CDataExchange& exchange, CPhoneConnection& connection)
    : exchange_(exchange), connection_(connection) {}

TransferStart::~TransferStart() { msg::KillTimer(owner_, kStartTimer); }

bool TransferStart::Request(Operation operation, CsvLoad records) {
  if (!connection_.Channel()) return false;
  const bool requested =
      operation == Operation::kSave ? exchange_.RequestSave() : exchange_.RequestOverwrite(std::move(records));
  if (!requested) return false;
  state_ = TransferState::kRequested;
  ticks_ = 0;
  msg::PostMessage(owner_, WM_AT_RESPONSE, MSG_STARTING, 0);
  return true;
}

StartStep TransferStart::OnAtResponse(std::int32_t kind, std::int32_t result) {
  // The range test relies on the four upload and download kinds lying between these two values.
  // They are routed whatever state_ is.
  if (kind >= EXECUTION_AT_MMI_AB_DOWN && kind <= EXECUTION_AT_MMI_GP_UP) return Route(kind, result);
  if (kind == MSG_STARTING) return OnStarting();
  if (kind == SET_NETWORK_OFF) return OnNetworkOff(result);
  return StartStep::kNone;
}

StartStep TransferStart::Route(std::int32_t kind, std::int32_t result) {
  WriteLog(u"## " + platform::Utf8ToUtf16(AtResponseKindName(kind)));
  // A download notification whose result is not a data line makes no task and is reported as
  // kNone.
  const std::optional<TransferTask> task = TaskForResponse(kind, result);
  if (!task) return StartStep::kNone;
  exchange_.QueueTask(owner_, *task);
  return StartStep::kRouted;
}

StartStep TransferStart::OnStarting() {
  // Posted with the request: a reply that overtook it, or a detach handled
  // before it, has already answered the request.
  if (state_ != TransferState::kRequested) return StartStep::kNone;
  state_ = TransferState::kWaitingForNetworkOff;
  ticks_ = 0;
  msg::SetTimer(owner_, kStartTimer, kStartTickMs);
  return StartStep::kWaiting;
}

StartStep TransferStart::OnNetworkOff(std::int32_t result) {
  // The reply and the sixth tick's fallback may both come: the first decides.
  if (!AwaitsReply()) return StartStep::kNone;
  WriteLog(u"## SET_NETWORK_OFF");
  msg::KillTimer(owner_, kStartTimer);
  // The channel is fetched anew because it may have gone since the request.
  if (CModemLink* channel = connection_.Channel()) channel->SetNetworkFeedbackFlag(0);
  if (result == RESULT_OK) {
    // Set before the exchange starts, so that AwaitsReply() is already false for a second reply.
    state_ = TransferState::kRunning;
    exchange_.StartDataExchange(owner_);
    return StartStep::kStarted;
  }
  exchange_.ResetRequest();
  End();
  return StartStep::kRefused;
}

StartStep TransferStart::OnTimer(msg::UINT_PTR id) {
  if (id != kStartTimer || state_ != TransferState::kWaitingForNetworkOff) return StartStep::kNone;
  // Ticks 1 to 5 return kTick; the sixth, about 6 seconds after the wait began, falls through to
  // the fallback.
  if (++ticks_ < kStartTicks) return StartStep::kTick;
  // No reply: the phone is taken to have switched its network off.
  msg::KillTimer(owner_, kStartTimer);
  // Posted rather than handled here, so the fallback takes the same path as a real reply. The
  // state stays kWaitingForNetworkOff until then, and a reply already in the queue still wins.
  msg::PostMessage(owner_, WM_AT_RESPONSE, SET_NETWORK_OFF, RESULT_OK);
  return StartStep::kNone;
}

// Leaving the waiting states is what makes a late reply or a tick already queued have no effect.
void TransferStart::End() {
  state_ = TransferState::kIdle;
  msg::KillTimer(owner_, kStartTimer);
}

}  // namespace zr::contactdeck
