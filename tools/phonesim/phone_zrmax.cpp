// A whole ZR-MAX phone for the upgrader (see ZrMaxPhone.h):
//   --phone zrmax [--hwver TEXT] [--stack TEXT] [--build-date "Jan 15 2025 09:30:00"]
//                 [--sysver ZRM_v2.14_ML_KQ] [--nv 0104] [--emergency 1]
//                 [--speeds 115200|460800|both] [--reset-ms N|never] [--reset-lag-ms N] [--reboot-ms N]
//                 [--mute-from COMMAND] [--flash-out FILE] [download agent options]
// The faults (--reset-ms never, --mute-from, the agent's) hit the first
// upgrade only, as a phone switched off and on behaves again.
// Run it with --baud 0 (the phone checks the host's speed itself) and, for a
// line as slow as the real one, --pace host.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/phonesim/NormalPhone.h"
#include "tools/phonesim/PhoneRegistry.h"
#include "tools/phonesim/ZrMaxPhone.h"

namespace {

using namespace zr::sim;

bool ParseMillis(const std::string& text, Millis& value) {
  if (text == "never") {
    value = PortIo::kStayAway;
    return true;
  }
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || ms < 0 || ms > 3'600'000) return false;
  value = Millis(ms);
  return true;
}

bool Apply(const std::string& name, const std::string& value, ZrMaxPhoneOptions& phone, bool& bootVersionGiven) {
  if (name == "hwver")
    phone.bootString = value;
  else if (name == "stack")
    phone.stackVersion = value;
  else if (name == "build-date")
    phone.buildDate = value;
  else if (name == "sysver")
    phone.mmiVersion = value;
  else if (name == "nv")
    phone.nvVersion = value;
  else if (name == "mute-from")
    phone.muteFrom = value;
  else if (name == "flash-out")
    phone.flashFile = value;
  else if (name == "emergency")
    phone.emergency = value != "0";
  else if (name == "speeds")
    return ParseSpeeds(value, phone.speeds);
  else if (name == "reset-ms") {
    if (!ParseMillis(value, phone.resetDelay)) return false;
    // "never": the first reset into download mode leaves the port away.
    phone.neverBackAfterReset = phone.resetDelay < Millis(0);
    if (phone.neverBackAfterReset) phone.resetDelay = Millis(300);
  } else if (name == "reset-lag-ms")
    return ParseMillis(value, phone.resetLag) && phone.resetLag >= Millis(0);
  else if (name == "reboot-ms")
    return ParseMillis(value, phone.rebootAfterFinish) && phone.rebootAfterFinish >= Millis(0);
  else {
    if (name == "boot-version") bootVersionGiven = true;
    return ApplyDownloadAgentOption(name, value, phone.agent) == OptionResult::kApplied;
  }
  return true;
}

std::unique_ptr<PhoneBehaviour> Make(const PhoneOptions& options, PtyTransport&) {
  ZrMaxPhoneOptions phone;
  bool bootVersionGiven = false;
  for (const auto& [name, value] : options) {
    if (!Apply(name, value, phone, bootVersionGiven)) {
      std::fprintf(stderr, "zr-phonesim: bad option --%s %s\n", name.c_str(), value.c_str());
      return nullptr;
    }
  }
  // The download agent reports the boot software the normal software names.
  if (!bootVersionGiven) {
    phone.agent.versions.bootText = {};
    std::memcpy(phone.agent.versions.bootText.data(), phone.bootString.data(),
                std::min(phone.bootString.size(), phone.agent.versions.bootText.size()));
  }
  return std::make_unique<ZrMaxPhone>(std::move(phone));
}

PhoneRegistrar reg({"zrmax", "a whole ZR-MAX phone: AT dialogue, reset into download mode, download agent", &Make});

}  // namespace
