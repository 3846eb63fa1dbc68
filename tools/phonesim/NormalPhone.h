#pragma once
// The phone's normal software, as far as the upgrader's port search needs
// it: "OK" to "AT+CEXT=1" and "AT", the hardware-version answer
// "+HWVER: <boot string>" followed by "OK". It answers only while the host
// runs the line at one of its speeds, and it can stay silent.

#include "tools/phonesim/AtCommandPhone.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace zr::sim {

struct NormalPhoneOptions {
  std::string bootString = "SA0A1234567 V1.2.3";
  std::set<std::uint32_t> speeds = {115200, 460800};  // empty: every speed
  bool silent = false;
};

std::unique_ptr<AtCommandPhone> MakeNormalPhone(NormalPhoneOptions options);

// "115200", "460800" or "both" (also "115200,460800"); false for anything else.
[[nodiscard]] bool ParseSpeeds(const std::string& text, std::set<std::uint32_t>& speeds);

}  // namespace zr::sim
