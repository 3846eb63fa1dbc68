/*
 * Keeps at most one modem channel and lends it to the data-exchange sequences through an adapter.
 * Connecting settles on a port name, replaces the earlier channel, hands over the new one and then
 * opens the port, posting the outcome to the owner window. Replacement, port removal and
 * destruction share one teardown path.
 */
#include "contactdeck/transfer/PhoneConnection.h"

#include "contactdeck/base/WriteLog.h"
#include "modemlink/AtResponse.h"
#include "modemlink/ChannelSetup.h"
#include "platform/codepage/CodePage.h"
#include "platform/serial/PortOpenProblem.h"

namespace zr::contactdeck {

CPhoneConnection::CPhoneConnection(platform::IRegistry& registry, CDataExchange& exchange,
                                   PhoneConnectionOptions options)
    : registry_(registry), exchange_(exchange), options_(std::move(options)) {}

CPhoneConnection::~CPhoneConnection() { DropChannel(); }

void CPhoneConnection::FindPhonePort(std::u16string& portName, std::int32_t& count) {
  PhonePortSearch search = SearchPhonePort(registry_);
  candidates_ = std::move(search.candidates);
  count = static_cast<std::int32_t>(candidates_.size());
  // With two candidates, count becomes 2 and portName keeps the caller's value.
  if (count == 1) portName = search.portName;
}

bool CPhoneConnection::ConnectPhone(const msg::HWND& owner) {
  exchange_.ResetRequest();
  openProblem_.clear();
  std::u16string portName = options_.portName;
  // A preset name counts as one phone, so the search is skipped and candidates_ stays as it was.
  std::int32_t count = portName.empty() ? 0 : 1;
  if (portName.empty()) FindPhonePort(portName, count);
  if (count != 1) {
    portName_.clear();
    msg::PostMessage(owner, WM_AT_RESPONSE, MSG_PORT_OPEN, count == 0 ? kNoPhone : kSeveralPhones);
    return false;
  }
  portName_ = portName;
  // Only one channel lives at a time.
  DropChannel();
  channel_ = std::make_unique<CModemLink>(zr::modemlink::ChannelSetup(owner, options_.clock, options_.opener));
  mmi_ = std::make_unique<ModemLinkChannel>(*channel_);
  exchange_.SetChannel(mmi_.get());
  const std::u16string devicePath = u"\\\\.\\" + portName_;
  // Nonzero means opened. After a failure the channel stays in place, since its last error is read
  // below; the next connect, release or destruction drops it.
  if (channel_->OpenPort(devicePath) != 0) {
    WriteLog(u"## Serial Port Open is Success! ");
    msg::PostMessage(owner, WM_AT_RESPONSE, MSG_PORT_OPEN, kPortOpened);
    return true;
  }
  WriteLog(u"## Serial Port Open is Failed!: ");
  // A phone whose port another program holds, or that this user may not
  // open, is not "not connected": the trace says what stands in the way.
  openProblem_ = platform::DescribePortOpenFailure(devicePath, channel_->GetLastOpenError());
  if (!openProblem_.empty()) WriteLog(u"## " + platform::Utf8ToUtf16(openProblem_));
  msg::PostMessage(owner, WM_AT_RESPONSE, MSG_PORT_OPEN, kPortOpenFailed);
  return false;
}

bool CPhoneConnection::ReleasePort(const std::u16string& deviceName) {
  if (deviceName != portName_) return true;
  DropChannel();
  return false;
}

void CPhoneConnection::DropChannel() {
  if (!channel_) return;
  // The sequences stop using the channel before it goes.
  exchange_.SetChannel(nullptr);
  // The adapter holds a reference to the channel, so it is destroyed first.
  mmi_.reset();
  channel_->ClosePort();
  channel_.reset();
}

}  // namespace zr::contactdeck
