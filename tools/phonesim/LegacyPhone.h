#pragma once
// The older ZR phone as far as the upgrader's search talks to it: it
// answers the probe "AT+CEXT=1" and "AT+GGMM" (its model).

#include "tools/phonesim/AtCommandPhone.h"

#include <memory>
#include <string>

namespace zr::sim {

inline constexpr char kLegacyPhoneModel[] = "Astrova ZR";

std::unique_ptr<AtCommandPhone> MakeLegacyPhone(const std::string& model = kLegacyPhoneModel);

}  // namespace zr::sim
