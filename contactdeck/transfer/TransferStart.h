#pragma once
// TransferStart: the owner window's part in starting a transfer and feeding
// it, one object for the main window and for the headless host (zrtool).
//
// A request asks the phone to switch its network off ("AT+PWR=0") and posts
// MSG_STARTING to the owner, which starts one-second ticks. The transfer
// starts on the phone's "OK", or at the sixth tick when no reply came; any
// other reply means the phone is busy and drops the request. The reply is
// taken whether it comes before or after MSG_STARTING, and it is taken once:
// a refusal is final (no tick, no later fallback "OK" overrides it), and a
// started transfer ignores replies that follow.
//
// While the transfer runs, the channel's download lines and upload replies
// become the data exchange's tasks.

#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/PhoneConnection.h"
#include "contactdeck/transfer/TransferState.h"
#include "contactdeck/transfer/TransferTasks.h"
#include "platform/messages/Messages.h"

#include <cstdint>
#include <utility>

namespace zr::contactdeck {

// What one notification did, for the front end to show.
enum class StartStep {
  kNone,     // not the start's, or it came when nothing waited for it
  kWaiting,  // MSG_STARTING: the ticks run
  kTick,     // a tick of the wait passed; the transfer has not started
  kStarted,  // the data exchange started
  kRefused,  // the phone is busy: the request was dropped
  kRouted,   // a channel notification of the transfer went to the exchange
};

class TransferStart {
 public:
  static constexpr msg::UINT_PTR kStartTimer = 1;
  static constexpr std::uint32_t kStartTickMs = 1000;
  static constexpr int kStartTicks = 6;

  TransferStart(CDataExchange& exchange, CPhoneConnection& connection);
  ~TransferStart();
  TransferStart(const TransferStart&) = delete;
  TransferStart& operator=(const TransferStart&) = delete;

  // The window that receives WM_AT_RESPONSE and timer 1 and passes them on.
  void SetOwner(msg::HWND owner) { owner_ = std::move(owner); }

  // RequestSave / RequestOverwrite (with the records it pushes), then
  // MSG_STARTING. False (and nothing requested) without a channel.
  [[nodiscard]] bool Request(Operation operation, CsvLoad records = {});
  // WM_AT_RESPONSE and WM_TIMER of the owner window.
  StartStep OnAtResponse(std::int32_t kind, std::int32_t result);
  StartStep OnTimer(msg::UINT_PTR id);
  // The transfer is over (its end, or the phone gone): idle, no ticks.
  void End();

  TransferState State() const { return state_; }
  int Ticks() const { return ticks_; }

 private:
  StartStep OnStarting();
  StartStep OnNetworkOff(std::int32_t result);
  StartStep Route(std::int32_t kind, std::int32_t result);
  bool AwaitsReply() const {
    return state_ == TransferState::kRequested || state_ == TransferState::kWaitingForNetworkOff;
  }

  CDataExchange& exchange_;
  CPhoneConnection& connection_;
  msg::HWND owner_;
  TransferState state_ = TransferState::kIdle;
  int ticks_ = 0;
};

}  // namespace zr::contactdeck
