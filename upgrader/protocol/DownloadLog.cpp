/*
 * Formats the download log lines that carry a number or a timer name, each into a new string from
 * its arguments alone, with no state between calls.
 */
#include "upgrader/protocol/DownloadLog.h"

namespace zr::upgrader::download_log {

std::string WriteAccepted(std::uint32_t nextSegment) {
  return "OK - WM_USER_PROG_PROC UPGRADE_PART occur[" + std::to_string(nextSegment) + "]\n";
}

std::string SetupAccepted(std::uint32_t totalSegments) {
  return "WM_USER_PROG_SETUP 3 UPGRADE_PART occur[" + std::to_string(totalSegments) + "]\n";
}

// This text and the next end without a line break, unlike the others; the log window appends one
// to text that has none.
std::string Retransmission(std::uint32_t count, std::uint16_t segment) {
  return "reTransmission count = [" + std::to_string(count) + "], segment:" + std::to_string(segment);
}

std::string RetransmissionFull(std::uint32_t count, std::uint16_t segment) {
  return "reTransmission count Full = [" + std::to_string(count) + "], segment:" + std::to_string(segment);
}

std::string TimerSet(std::string_view timerName) { return std::string(timerName) + " timer set\n"; }

std::string TimerKill(std::string_view timerName) { return std::string(timerName) + " timer kill\n"; }

}  // namespace zr::upgrader::download_log
