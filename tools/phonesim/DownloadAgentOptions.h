#pragma once
// Command-line options of the download agent ("--drop-response 3" reaches
// the phone as {"drop-response", "3"}), shared by every phone that hands its
// line to the agent.
//
//   drop-response K     the K-th response is never sent
//   corrupt-crc K       the K-th response goes out with a wrong header CRC
//   seg-error S         the first write of segment S is answered RC_SEG_ERROR
//   other-setup-mode 1  the setup response names the other setup mode
//   command-request K   a 'D' frame goes out instead of the K-th response
//   stop-answering K    nothing is answered from the K-th response on
//   hang-up K           the line hangs up instead of the K-th response
//   come-back-ms N      after that hang-up the port returns N ms later
//                       (default: it stays away)
//   upgrade-errors N    the first N "AT+UPGRADE" are answered "ERROR"
//   boot-version TEXT   boot text of the setup response
//   stack-version TEXT  stack text of the setup response

#include <string>

#include "tools/phonesim/DownloadAgent.h"
#include "tools/phonesim/PortIo.h"

namespace zr::sim {

struct DownloadAgentSettings {
  DownloadAgentVersions versions = DefaultDownloadAgentVersions();
  DownloadFaults faults;
  Millis comeBackAfterHangUp = PortIo::kStayAway;
  int upgradeErrors = 0;  // "ERROR" to this many "AT+UPGRADE" first

  static DownloadAgentVersions DefaultDownloadAgentVersions();
};

enum class OptionResult { kApplied, kNotMine, kBadValue };

// Applies one option if it is one of the agent's.
[[nodiscard]] OptionResult ApplyDownloadAgentOption(const std::string& name, const std::string& value,
                                                    DownloadAgentSettings& settings);

}  // namespace zr::sim
