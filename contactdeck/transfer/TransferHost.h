#pragma once
// CTransferHost: the main window's part in a transfer, without a GUI. It is
// the channel's owner window; the network-off start and the routing of
// channel notifications to the data exchange are the main window's own
// TransferStart, and the host reports the progress messages. zrtool and the
// end-to-end tests drive transfers with it.

#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/PhoneConnection.h"
#include "contactdeck/transfer/TransferStart.h"
#include "platform/messages/MessageLoop.h"

#include <cstdint>
#include <functional>

namespace zr::contactdeck {

class CTransferHost : public msg::Window {
 public:
  // Called on the window's thread for MSG_PORT_OPEN, MSG_START,
  // MSG_PROGRESS and MSG_END.
  using ProgressHandler = std::function<void(std::int32_t kind, std::int32_t value)>;

  CTransferHost(msg::MessageLoop& loop, CDataExchange& exchange, CPhoneConnection& connection);
  ~CTransferHost() override;

  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

  // ConnectPhone with this window.
  [[nodiscard]] bool Connect();
  // RequestSave / RequestOverwrite (pushing `records`) and the network-off
  // wait. False when there is no channel.
  [[nodiscard]] bool Start(std::int32_t action, CsvLoad records = {});
  // The transfer ran and ended, or the phone refused to switch its network
  // off. The channel may still be writing the final reset.
  bool Finished() const;
  // The phone refused "AT+PWR=0".
  bool PhoneBusy() const { return phoneBusy_; }
  // A reply (or time-out) came after the final reset was sent.
  bool ResetAnswered() const { return resetAnswered_; }

  // Network-off wait: ticks of this length; the exchange starts at the
  // sixth even without a reply.
  static constexpr std::uint32_t kStartTickMs = TransferStart::kStartTickMs;
  static constexpr int kStartTicks = TransferStart::kStartTicks;

 protected:
  msg::LRESULT WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  void OnAtResponse(std::int32_t kind, std::int32_t result);

  CDataExchange& exchange_;
  CPhoneConnection& connection_;
  TransferStart start_;
  ProgressHandler progress_;
  bool phoneBusy_ = false;
  bool resetAnswered_ = false;
  std::int32_t resetsAtFinish_ = 0;
};

}  // namespace zr::contactdeck
