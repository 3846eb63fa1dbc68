// The older ZR phone (registers as a USB modem), see LegacyPhone.h:
//   --phone legacy [--model TEXT] [--version ZR_1.22_R0_KQ] [--release1 TEXT11] [--release2 TEXT8]
//                  [--nv NV_VER0104] [--boot-header DW_VER1.00] [--download-mode 1]
//                  [--erase-ms N] [--switch-ms N] [--reboot-ms N] [--hangup-ms N]
//                  [--fault silent|garbage|no-probe|hangup-write|hangup-boot-erase] [--fault-from COMMAND]
//                  [--fault-skip N] [--hangup-after N] [--flash-out FILE] [--state-out FILE]

#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/PhoneRegistry.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace zr::sim;

// Takes a whole decimal number from 0 to 3,600,000 (one hour) and leaves value alone otherwise.
// "1500" gives 1500 ms; "15s" fails because parsing stops at the "s". Empty text needs its own
// test, as strtol then ends on the terminator just as after a good number.
bool ParseMillis(const std::string& text, Millis& value) {
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || ms < 0 || ms > 3'600'000) return false;
  value = Millis(ms);
  return true;
}

bool ParseFault(const std::string& text, LegacyFault& fault) {
  if (text == "silent")
    fault = LegacyFault::Silent;
  else if (text == "garbage")
    fault = LegacyFault::Garbage;
  else if (text == "no-probe")
    fault = LegacyFault::NoProbeAnswer;
  else if (text == "hangup-write")
    fault = LegacyFault::HangUpMidWrite;
  else if (text == "hangup-boot-erase")
    fault = LegacyFault::HangUpAfterBootErase;
  else
    return false;
  return true;
}

// Returns false for an unknown name as well as for a bad value. Branches that check their value
// return directly; those that take any text fall through to the final true.
bool Apply(const std::string& name, const std::string& value, LegacyPhoneOptions& phone) {
  // Holds a text to its exact length, neither padding nor cutting it: "ZR_1.22_R0_KQ" has the 13
  // characters that version needs, and one more or fewer is refused.
  const auto fixed = [&](std::string& field, std::size_t size) {
    if (value.size() != size) return false;
    field = value;
    return true;
  };
  if (name == "model")
    phone.model = value;
  else if (name == "version")
    return fixed(phone.version, 13);
  else if (name == "release1")
    return fixed(phone.release1, 11);
  else if (name == "release2")
    return fixed(phone.release2, 8);
  else if (name == "nv")
    return fixed(phone.nvTag, 10);
  else if (name == "boot-header")
    return fixed(phone.bootHeader, 10);
  else if (name == "download-mode")
    phone.startInBootloader = value != "0";
  else if (name == "erase-ms")
    return ParseMillis(value, phone.eraseTime);
  else if (name == "switch-ms")
    return ParseMillis(value, phone.switchAway);
  else if (name == "reboot-ms")
    return ParseMillis(value, phone.rebootAway);
  else if (name == "hangup-ms")
    return ParseMillis(value, phone.hangUpAway);
  else if (name == "fault")
    return ParseFault(value, phone.fault);
  else if (name == "fault-from")
    phone.faultFrom = value;
  else if (name == "flash-out")
    phone.flashFile = value;
  else if (name == "state-out")
    phone.stateFile = value;
  else if (name == "fault-skip") {
    // The field is set before the text is checked, which does no harm as Make drops all the
    // options on failure. The digit test refuses "3x", which atoi alone would read as 3.
    phone.faultSkip = std::atoi(value.c_str());
    return phone.faultSkip >= 0 && value.find_first_not_of("0123456789") == std::string::npos && !value.empty();
  } else if (name == "hangup-after") {
    // Zero is refused here, unlike for fault-skip, and so is text such as "abc", for which atoi
    // gives 0.
    phone.hangUpAfterBlocks = std::atoi(value.c_str());
    return phone.hangUpAfterBlocks > 0;
  } else
    return false;
  return true;
}

std::unique_ptr<PhoneBehaviour> Make(const PhoneOptions& options, PtyTransport&) {
  LegacyPhoneOptions phone;
  for (const auto& [name, value] : options) {
    // The first bad option ends the setup; main turns the null result into exit code 2 before the
    // transport starts.
    if (!Apply(name, value, phone)) {
      std::fprintf(stderr, "zr-phonesim: bad option --%s %s\n", name.c_str(), value.c_str());
      return nullptr;
    }
  }
  return std::make_unique<LegacyPhone>(std::move(phone));
}

// Constructing this object at program start enters the phone in the list main searches. main also
// compares the name with "legacy" to register the port as a modem, so both must change together.
PhoneRegistrar reg({"legacy",
                    "the older ZR phone: normal software, bootloader (read, erase, write), NOR flash, restarts",
                    &Make});

}  // namespace
