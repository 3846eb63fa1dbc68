#pragma once
// CPhoneConnection: finds the phone's port, creates the one channel
// (CModemLink) on it and opens it, and releases it when its port goes away.
// The data-exchange sequences speak through the channel it holds.

#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/MmiChannel.h"
#include "contactdeck/transfer/PhonePort.h"
#include "modemlink/ModemLink.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zr::contactdeck {

// Values of MSG_PORT_OPEN.
constexpr std::int32_t kPortOpened = 0;
constexpr std::int32_t kPortOpenFailed = 1;
constexpr std::int32_t kNoPhone = 2;
constexpr std::int32_t kSeveralPhones = 3;

struct PhoneConnectionOptions {
  msg::Clock* clock = nullptr;    // the channel's reply time-outs
  platform::SerialOpener opener;  // empty: the platform's serial devices
  // The phone's port when the caller has chosen one among several (zrtool
  // saving every phone); empty: the one phone attached.
  std::u16string portName{};
};

class CPhoneConnection {
 public:
  CPhoneConnection(platform::IRegistry& registry, CDataExchange& exchange, PhoneConnectionOptions options = {});
  ~CPhoneConnection();
  CPhoneConnection(const CPhoneConnection&) = delete;
  CPhoneConnection& operator=(const CPhoneConnection&) = delete;

  // The port name is set only when exactly one phone was found.
  void FindPhonePort(std::u16string& portName, std::int32_t& count);
  // Finds the phone, creates the channel with `owner` as its owner window
  // and opens the port; posts MSG_PORT_OPEN in every case.
  [[nodiscard]] bool ConnectPhone(const msg::HWND& owner);
  // False when `deviceName` is the phone's port (its channel is then closed
  // and destroyed); true when another device went away.
  [[nodiscard]] bool ReleasePort(const std::u16string& deviceName);

  CModemLink* Channel() const { return channel_.get(); }
  const std::u16string& PortName() const { return portName_; }
  const std::vector<std::u16string>& Candidates() const { return candidates_; }
  // After a failed opening: what stood in the way ("/dev/ttyUSB0 is in use
  // by minicom (pid 1500)", or no permission and its fix); empty when the
  // cause is not one of those, and after a successful opening.
  const std::string& OpenProblem() const { return openProblem_; }

 private:
  void DropChannel();

  platform::IRegistry& registry_;
  CDataExchange& exchange_;
  PhoneConnectionOptions options_;
  std::vector<std::u16string> candidates_;
  std::u16string portName_;
  std::string openProblem_;
  std::unique_ptr<CModemLink> channel_;
  std::unique_ptr<ModemLinkChannel> mmi_;
};

}  // namespace zr::contactdeck
