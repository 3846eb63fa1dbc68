// The phone's normal software for the upgrader's port search:
//   --phone normal [--hwver "SA0A1234567 V1.2.3"] [--speeds 115200|460800|both] [--silent 1]
// Run it with --baud 0 so that the host's speed reaches the phone, which
// then answers only at its own speeds.

#include "tools/phonesim/NormalPhone.h"
#include "tools/phonesim/PhoneRegistry.h"
#include "tools/phonesim/PtyTransport.h"

#include <cstdio>

namespace {

std::unique_ptr<zr::sim::PhoneBehaviour> Make(const zr::sim::PhoneOptions& options, zr::sim::PtyTransport&) {
  zr::sim::NormalPhoneOptions normal;
  for (const auto& [name, value] : options) {
    if (name == "hwver") {
      normal.bootString = value;
    } else if (name == "speeds") {
      if (!zr::sim::ParseSpeeds(value, normal.speeds)) {
        std::fprintf(stderr, "zr-phonesim: --speeds takes 115200, 460800 or both\n");
        return nullptr;
      }
    } else if (name == "silent") {
      normal.silent = value != "0";
    } else {
      std::fprintf(stderr, "zr-phonesim: the normal phone has no option --%s\n", name.c_str());
      return nullptr;
    }
  }
  return zr::sim::MakeNormalPhone(std::move(normal));
}

zr::sim::PhoneRegistrar reg({"normal", "normal software: answers the upgrader's port search", &Make});

}  // namespace
