// A phone in download mode (see DownloadModePhone.h); the agent's faults are
// options (see DownloadAgentOptions.h).

#include <cstdio>

#include "tools/phonesim/DownloadModePhone.h"
#include "tools/phonesim/PhoneRegistry.h"

namespace {

using namespace zr::sim;

std::unique_ptr<PhoneBehaviour> Make(const PhoneOptions& options, PtyTransport&) {
  DownloadAgentSettings settings;
  for (const auto& [name, value] : options) {
    if (ApplyDownloadAgentOption(name, value, settings) != OptionResult::kApplied) {
      std::fprintf(stderr, "zr-phonesim: bad option --%s %s\n", name.c_str(), value.c_str());
      return nullptr;
    }
  }
  return std::make_unique<DownloadModePhone>(settings);
}

PhoneRegistrar reg({"download", "a phone in download mode: +UPAPP, +START, then frames (faults on request)", &Make});

}  // namespace
