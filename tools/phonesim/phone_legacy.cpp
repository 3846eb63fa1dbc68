// The legacy ZR phone (registers as a USB modem): answers the upgrader's
// probe. Option: --model TEXT (the answer to AT+GGMM).

#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/PhoneRegistry.h"

namespace {

std::unique_ptr<zr::sim::PhoneBehaviour> Make(const zr::sim::PhoneOptions& options, zr::sim::PtyTransport&) {
  const auto model = options.find("model");
  return zr::sim::MakeLegacyPhone(model == options.end() ? zr::sim::kLegacyPhoneModel : model->second);
}

zr::sim::PhoneRegistrar reg({"legacy", "the older ZR phone: answers AT+CEXT=1 and AT+GGMM", &Make});

}  // namespace
