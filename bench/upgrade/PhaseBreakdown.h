#pragma once
// Where the seconds of a whole paced upgrade go. The run is cut into its
// phases by the AT log's lines, and every gap between two lines goes to one
// of three accounts, by the line that ends it:
//   timers  the protocol's fixed waits: the pause before a port is opened
//           again (IDT_WAIT_COM_RESTORE), the connect and port-search
//           time-outs that run out;
//   phone   waiting for the phone: an answer or a response frame (its bytes
//           on the wire, the serial reader's pause, the phone's own work)
//           and the phone's reset after the download-mode command;
//   engine  everything else: the upgrader's own work between two lines.
// The three add up to the phase's time.

#include <chrono>
#include <string>
#include <vector>

#include "bench/upgrade/PacedLineBound.h"
#include "tests/support/UpgradeRig.h"

namespace zr::bench {

struct PhaseTime {
  std::string name;
  double elapsed = 0;
  double timers = 0;
  double phone = 0;
  double engine = 0;
};

namespace detail {

inline bool EndsFixedWait(const std::string& line) {
  for (const char* timer : {"IDT_WAIT_COM_RESTORE", "IDT_CONNECT_RESPONSE", "IDT_PORT_SEARCH"})
    if (line.find(std::string(timer) + " timer kill") != std::string::npos ||
        line.find(std::string(timer) + " timer expire") != std::string::npos)
      return true;
  return false;
}

inline void Account(PhaseTime& phase, const e2e::TimedLogLine& end, double gap) {
  if (end.kind == upgrader::LogKind::Received || end.text.find("mpu_reset detect") != std::string::npos)
    phase.phone += gap;
  else if (EndsFixedWait(end.text))
    phase.timers += gap;
  else
    phase.engine += gap;
}

inline std::chrono::steady_clock::time_point FirstTimeOf(const std::vector<e2e::TimedLogLine>& log,
                                                         const std::string& text,
                                                         std::chrono::steady_clock::time_point fallback) {
  for (const auto& line : log)
    if (line.text.find(text) != std::string::npos) return line.time;
  return fallback;
}

}  // namespace detail

// Port search (start to "port search complete"), AT dialogue (to the
// download-mode command), reset and reconnect (to the setup request),
// download (to the finish request) and finish (to the end of the run).
inline std::vector<PhaseTime> BreakDown(const std::vector<e2e::TimedLogLine>& log,
                                        std::chrono::steady_clock::time_point start,
                                        std::chrono::steady_clock::time_point end) {
  const std::pair<const char*, const char*> marks[] = {
      {"port search", "port search complete"},
      {"AT dialogue", "AT+MMI=\"USB_DOWNLOAD\""},
      {"reset and reconnect", "cmd['S'"},
      {"download", "cmd['F'"},
      {"finish", nullptr},
  };
  std::vector<PhaseTime> phases;
  auto from = start;
  for (const auto& [name, until] : marks) {
    const auto to = until ? std::max(from, detail::FirstTimeOf(log, until, end)) : end;
    PhaseTime phase;
    phase.name = name;
    phase.elapsed = Seconds(to - from);
    auto previous = from;
    for (const auto& line : log) {
      if (line.time <= from || line.time > to) continue;
      detail::Account(phase, line, Seconds(line.time - previous));
      previous = line.time;
    }
    phase.engine += Seconds(to - previous);  // after the last line: the run's end being noticed
    phases.push_back(phase);
    from = to;
  }
  return phases;
}

}  // namespace zr::bench
