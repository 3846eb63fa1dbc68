#pragma once
// What the transfer sequences need of the AT channel, so that they can be
// driven by a scripted phone in tests. ModemLinkChannel is the real one.

#include "modemlink/ModemLink.h"

#include <cstdint>
#include <string>

namespace zr::contactdeck {

class IMmiChannel {
 public:
  virtual ~IMmiChannel() = default;
  virtual void SendSetNetworkOff() = 0;
  virtual void SendExecutionMmi(std::int32_t kind, std::u16string payload) = 0;
  // The oldest downloaded line, removed; empty when none waits.
  virtual std::u16string GetAddrBookData() = 0;
  virtual std::u16string GetPhoneData() = 0;
};

class ModemLinkChannel final : public IMmiChannel {
 public:
  explicit ModemLinkChannel(CModemLink& link) : link_(link) {}
  void SendSetNetworkOff() override { link_.SendSetNetworkOff(); }
  void SendExecutionMmi(std::int32_t kind, std::u16string payload) override {
    link_.SendExecutionMmi(kind, std::move(payload));
  }
  std::u16string GetAddrBookData() override { return link_.GetAddrBookData(); }
  std::u16string GetPhoneData() override { return link_.GetPhoneData(); }

 private:
  CModemLink& link_;
};

}  // namespace zr::contactdeck
