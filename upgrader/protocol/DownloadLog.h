#pragma once
// The download's lines in the upgrader's AT log, and their colours, so that
// the engine writes them exactly as support staff know them.

#include "upgrader/device/LogLine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::upgrader::download_log {

// Fixed lines (information lines; red or black as noted).
constexpr std::string_view kOverflow = "FAIL - cause OVERFLOW segment number\n";  // red
constexpr std::string_view kCompressError = "Compress error\n";                   // black
constexpr std::string_view kSetupModeDiffers = "setup response";                  // red
constexpr std::string_view kSetupComplete = "Setup complete(between MS and Downloader)\n";
constexpr std::string_view kBinaryReadComplete = "Binary file read complete\n";
constexpr std::string_view kFinishReceived = "Finish response received\n";
constexpr std::string_view kUpgradeComplete = "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n";
constexpr std::string_view kFinished = "FINISH!!!\n";

// "OK - WM_USER_PROG_PROC UPGRADE_PART occur[%d]\n" (black)
std::string WriteAccepted(std::uint32_t nextSegment);
// "WM_USER_PROG_SETUP 3 UPGRADE_PART occur[%d]\n" (black)
std::string SetupAccepted(std::uint32_t totalSegments);
// "reTransmission count = [%d], segment:%d" (black)
std::string Retransmission(std::uint32_t count, std::uint16_t segment);
// "reTransmission count Full = [%d], segment:%d" (red)
std::string RetransmissionFull(std::uint32_t count, std::uint16_t segment);
// "%s timer set\n" / "%s timer kill\n" with the timer's name (timer colour)
std::string TimerSet(std::string_view timerName);
std::string TimerKill(std::string_view timerName);

}  // namespace zr::upgrader::download_log
